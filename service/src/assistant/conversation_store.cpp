/*
 * Keeps assistant conversations in SQLite as thread rows with ordered message rows, plus an FTS5
 * index that triggers fill and empty as message rows come and go. Each method takes its own
 * connection from the shared pool, so the database is the only state that passes between calls.
 * Threads are looked up by id together with their owner, and a mismatch looks the same as a
 * missing thread. A save replaces the whole message list, and a branch copies a prefix of it into
 * a new thread. Search goes from the index back through messages to threads.
 */
#include "assistant/conversation_store.hpp"

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/random.hpp"

#include <chrono>
#include <map>

namespace penwold::assistant {

// The search table has external content: it holds the index alone and reads the text back from
// assistant_messages by rowid, which is seq. The two triggers therefore keep it in step, and the
// delete trigger must hand FTS5 the old text so that the right entries are taken out. There is no
// trigger for UPDATE, so code that changes a message's text should delete the row and insert it
// again, as save_messages does.
std::vector<store::Migration> conversation_migrations() {
    return {
            {200, "assistant: conversation threads, messages, message search", R"sql(
CREATE TABLE assistant_threads (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  title TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX assistant_threads_by_project ON assistant_threads(owner_id, project_id, updated_at);
CREATE TABLE assistant_messages (
  seq INTEGER PRIMARY KEY,
  thread_id TEXT NOT NULL REFERENCES assistant_threads(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  message_id TEXT NOT NULL,
  role TEXT NOT NULL,
  message_json TEXT NOT NULL,
  text TEXT NOT NULL,
  UNIQUE (thread_id, position)
);
CREATE VIRTUAL TABLE assistant_message_search USING fts5(
  text, content='assistant_messages', content_rowid='seq', tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER assistant_messages_indexed AFTER INSERT ON assistant_messages BEGIN
  INSERT INTO assistant_message_search(rowid, text) VALUES (new.seq, new.text);
END;
CREATE TRIGGER assistant_messages_unindexed AFTER DELETE ON assistant_messages BEGIN
  INSERT INTO assistant_message_search(assistant_message_search, rowid, text) VALUES ('delete', old.seq, old.text);
END;
)sql"},
    };
}

namespace {

// Stored as text and used in ORDER BY updated_at, so the format has to sort in time order.
std::string now() {
    return base::format_timestamp(std::chrono::system_clock::now());
}

// Each word of the writer's query as an FTS5 string (quotes doubled), so
// the query's own characters never act as FTS5 syntax.
std::string match_expression(const std::string& query) {
    std::string out, word;
    // Closes the pending word. Runs of whitespace call this with an empty word, which adds
    // nothing. The query say "hi" NOT becomes "say" """hi""" "NOT", and FTS5 requires each of the
    // strings set side by side, so NOT is searched for as a word.
    const auto flush = [&] {
        if (word.empty()) return;
        std::string quoted = "\"";
        for (char c : word) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += "\"";
        if (!out.empty()) out += ' ';
        out += quoted;
        word.clear();
    };
    for (char c : query) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            flush();
        else
            word += c;
    }
    // The last word has no whitespace after it to close it.
    flush();
    return out;
}

// Numbers the messages from 0 in list order. The thread row must exist and have no messages yet,
// since (thread_id, position) is unique. Opens no transaction of its own, so the caller holds one
// to make the list appear as a whole.
void insert_messages(store::Database& db, const std::string& thread_id, const std::vector<StoredMessage>& messages) {
    auto insert =
            db.prepare("INSERT INTO assistant_messages (thread_id, position, message_id, role, message_json, text) "
                       "VALUES (?, ?, ?, ?, ?, ?)");
    std::int64_t position = 0;
    for (const auto& m : messages) {
        insert.bind(1, thread_id).bind(2, position++).bind(3, m.id).bind(4, m.role).bind(5, m.json).bind(6, m.text);
        insert.run();
        insert.reset();
    }
}

} // namespace

ConversationStore::ConversationStore(std::shared_ptr<store::Pool> pool) : pool_(std::move(pool)) {}

// The count is a subquery rather than a join, so a thread without messages is still listed, with
// 0. Threads with equal timestamps are ordered by rowid, the newer row first.
std::vector<ThreadSummary> ConversationStore::threads(const std::string& owner, const std::string& project) {
    auto db = pool_->acquire();
    auto q = db->prepare(
            "SELECT t.id, t.title, t.updated_at, (SELECT count(*) FROM assistant_messages m WHERE m.thread_id = t.id) "
            "FROM assistant_threads t WHERE t.owner_id = ? AND t.project_id = ? ORDER BY t.updated_at DESC, t.rowid "
            "DESC");
    q.bind(1, owner).bind(2, project);
    std::vector<ThreadSummary> out;
    while (q.step()) out.push_back({q.text(0), q.text(1), q.text(2), q.integer(3)});
    return out;
}

bool ConversationStore::holds(const std::string& owner, const std::string& project, const std::string& thread_id) {
    auto db = pool_->acquire();
    auto q = db->prepare("SELECT 1 FROM assistant_threads WHERE id = ? AND owner_id = ? AND project_id = ?");
    q.bind(1, thread_id).bind(2, owner).bind(3, project);
    return q.step();
}

std::optional<LoadedThread> ConversationStore::load(const std::string& owner, const std::string& project,
                                                    const std::optional<std::string>& thread_id) {
    auto db = pool_->acquire();
    auto q = thread_id ? db->prepare("SELECT id, title FROM assistant_threads WHERE id = ? AND owner_id = ? AND "
                                     "project_id = ?")
                       : db->prepare("SELECT id, title FROM assistant_threads WHERE owner_id = ? AND project_id = ? "
                                     "ORDER BY updated_at DESC, rowid DESC LIMIT 1");
    // The placeholders differ between the two statements: with an id they are 1 id, 2 owner, 3
    // project, and without one 1 owner, 2 project.
    int i = 1;
    if (thread_id) q.bind(i++, *thread_id);
    q.bind(i++, owner).bind(i++, project);
    if (!q.step()) return std::nullopt;
    LoadedThread thread{q.text(0), q.text(1), {}};
    // Needs no owner condition, because the thread id comes from a row already matched on owner
    // and project.
    auto m = db->prepare("SELECT message_id, role, message_json, text FROM assistant_messages "
                         "WHERE thread_id = ? ORDER BY position");
    m.bind(1, thread.id);
    while (m.step()) thread.messages.push_back({m.text(0), m.text(1), m.text(2), m.text(3)});
    return thread;
}

// Starts a thread without messages, with both timestamps equal. The project id is stored as given,
// with no check here that it exists.
std::string ConversationStore::create(const std::string& owner, const std::string& project, const std::string& title) {
    auto db = pool_->acquire();
    const std::string id = base::random_id();
    const std::string at = now();
    auto q = db->prepare("INSERT INTO assistant_threads (id, owner_id, project_id, title, created_at, updated_at) "
                         "VALUES (?, ?, ?, ?, ?, ?)");
    q.bind(1, id).bind(2, owner).bind(3, project).bind(4, title).bind(5, at).bind(6, at);
    q.run();
    return id;
}

void ConversationStore::save_messages(const std::string& owner, const std::string& thread_id,
                                      const std::vector<StoredMessage>& messages) {
    auto db = pool_->acquire();
    store::Database::Transaction tx(*db);
    // Moves the thread up in the recency order and checks the owner at the same time: an unknown
    // id or another owner changes no row, and the throw comes before a message is deleted.
    auto touch = db->prepare("UPDATE assistant_threads SET updated_at = ? WHERE id = ? AND owner_id = ?");
    touch.bind(1, now()).bind(2, thread_id).bind(3, owner);
    touch.run();
    if (db->changes() == 0) throw base::Error(base::ErrorKind::not_found, "no such conversation");
    // The old rows must go before the insert, as the new positions start at 0 again and would
    // collide with them.
    auto clear = db->prepare("DELETE FROM assistant_messages WHERE thread_id = ?");
    clear.bind(1, thread_id);
    clear.run();
    insert_messages(*db, thread_id, messages);
    tx.commit();
}

// Also renews updated_at, so a renamed thread becomes the one load() returns when no id is given.
void ConversationStore::rename(const std::string& owner, const std::string& thread_id, const std::string& title) {
    auto db = pool_->acquire();
    auto q = db->prepare("UPDATE assistant_threads SET title = ?, updated_at = ? WHERE id = ? AND owner_id = ?");
    q.bind(1, title).bind(2, now()).bind(3, thread_id).bind(4, owner);
    q.run();
    if (db->changes() == 0) throw base::Error(base::ErrorKind::not_found, "no such conversation");
}

void ConversationStore::remove(const std::string& owner, const std::string& thread_id) {
    auto db = pool_->acquire();
    store::Database::Transaction tx(*db);
    auto check = db->prepare("SELECT 1 FROM assistant_threads WHERE id = ? AND owner_id = ?");
    check.bind(1, thread_id).bind(2, owner);
    if (!check.step()) throw base::Error(base::ErrorKind::not_found, "no such conversation");
    // Ends the read before the deletes and the commit on the same connection.
    check.reset();
    // The messages go first so their search rows go with them.
    auto messages = db->prepare("DELETE FROM assistant_messages WHERE thread_id = ?");
    messages.bind(1, thread_id);
    messages.run();
    auto thread = db->prepare("DELETE FROM assistant_threads WHERE id = ?");
    thread.bind(1, thread_id);
    thread.run();
    tx.commit();
}

// Reads the source thread, cuts it after `upto`, and writes the copy in the same transaction. Both
// nullopt returns come before the first write.
std::optional<std::string> ConversationStore::branch(const std::string& owner, const std::string& thread_id,
                                                     const std::string& upto) {
    auto db = pool_->acquire();
    store::Database::Transaction tx(*db);
    auto t = db->prepare("SELECT project_id, title FROM assistant_threads WHERE id = ? AND owner_id = ?");
    t.bind(1, thread_id).bind(2, owner);
    if (!t.step()) return std::nullopt;
    const std::string project = t.text(0);
    const std::string title = t.text(1);
    t.reset();
    auto m = db->prepare("SELECT message_id, role, message_json, text FROM assistant_messages "
                         "WHERE thread_id = ? ORDER BY position");
    m.bind(1, thread_id);
    std::vector<StoredMessage> kept;
    bool found = false;
    // With messages a, b, c and `upto` b, this keeps a and b and never reads c.
    while (m.step()) {
        kept.push_back({m.text(0), m.text(1), m.text(2), m.text(3)});
        if (kept.back().id == upto) {
            found = true;
            break;
        }
    }
    m.reset();
    if (!found) return std::nullopt;
    const std::string id = base::random_id();
    const std::string at = now();
    auto insert = db->prepare("INSERT INTO assistant_threads (id, owner_id, project_id, title, created_at, updated_at) "
                              "VALUES (?, ?, ?, ?, ?, ?)");
    // The copy stays in the source's project and is stamped with the current time, so it sorts as
    // recent. Its row goes in before the messages because they reference it.
    insert.bind(1, id).bind(2, owner).bind(3, project).bind(4, title + " (branch)").bind(5, at).bind(6, at);
    insert.run();
    insert_messages(*db, id, kept);
    tx.commit();
    return id;
}

std::vector<SearchHit> ConversationStore::search(const std::string& owner, const std::string& project,
                                                 const std::string& query) {
    const std::string expression = match_expression(query);
    // A query of whitespace alone has no words to match, so it ends here without taking a
    // connection.
    if (expression.empty()) return {};
    auto db = pool_->acquire();
    // The index covers the messages of every owner, so the conditions on the joined thread are
    // what limit the hits. The snippet is taken from column 0, at most 12 tokens long, with no
    // marks around the matches.
    auto q = db->prepare("SELECT t.id, t.title, t.updated_at, m.message_id, "
                         "snippet(assistant_message_search, 0, '', '', '…', 12) "
                         "FROM assistant_message_search s "
                         "JOIN assistant_messages m ON m.seq = s.rowid "
                         "JOIN assistant_threads t ON t.id = m.thread_id "
                         "WHERE assistant_message_search MATCH ? AND t.owner_id = ? AND t.project_id = ? "
                         "ORDER BY t.updated_at DESC, t.id, m.position");
    q.bind(1, expression).bind(2, owner).bind(3, project);
    std::vector<SearchHit> out;
    // Maps a thread id to its place in `out`. An index stays valid while the vector grows, which a
    // pointer would not.
    std::map<std::string, std::size_t> at;
    while (q.step()) {
        const std::string thread = q.text(0);
        auto it = at.find(thread);
        if (it == at.end()) {
            at.emplace(thread, out.size());
            // Rows of one thread arrive by position, so its first row is the earliest match and
            // supplies the snippet and message id. Matches at positions 2 and 5 give one hit that
            // points to position 2 with a count of 2.
            out.push_back({thread, q.text(1), q.text(4), q.text(2), 1, q.text(3)});
        } else {
            ++out[it->second].match_count;
        }
    }
    return out;
}

} // namespace penwold::assistant
