#pragma once

// Saved conversations: one thread per conversation of a project, its
// messages as the interface sent and the service streamed them (JSON), and
// a full-text index over their text (SQLite FTS5). Every call names the
// owner; another account's thread is not found.

#include "store/database.hpp"
#include "store/pool.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penwold::assistant {

struct ThreadSummary {
    std::string id;
    std::string title;
    std::string updated_at;
    std::int64_t message_count = 0;
};

struct StoredMessage {
    std::string id;
    std::string role;
    std::string json; // the ChatMessage as JSON text
    std::string text; // its text parts, for the search
};

struct LoadedThread {
    std::string id;
    std::string title;
    std::vector<StoredMessage> messages;
};

struct SearchHit {
    std::string thread_id;
    std::string title;
    std::string snippet;
    std::string updated_at;
    std::int64_t match_count = 0;
    std::string match_message_id;
};

std::vector<store::Migration> conversation_migrations();

class ConversationStore {
public:
    explicit ConversationStore(std::shared_ptr<store::Pool> pool);

    std::vector<ThreadSummary> threads(const std::string& owner, const std::string& project);
    // The thread, or the project's most recent one without an id.
    std::optional<LoadedThread> load(const std::string& owner, const std::string& project,
                                     const std::optional<std::string>& thread_id);
    // Whether the owner holds the thread in that project.
    bool holds(const std::string& owner, const std::string& project, const std::string& thread_id);
    std::string create(const std::string& owner, const std::string& project, const std::string& title);
    // Replaces the thread's messages (one transaction).
    void save_messages(const std::string& owner, const std::string& thread_id,
                       const std::vector<StoredMessage>& messages);
    void rename(const std::string& owner, const std::string& thread_id, const std::string& title);
    void remove(const std::string& owner, const std::string& thread_id);
    // A new thread with the messages up to and including `upto`; nullopt
    // when the thread or the message is not there.
    std::optional<std::string> branch(const std::string& owner, const std::string& thread_id,
                                      const std::string& upto_message_id);
    // Threads of the project whose messages match every word of `query`.
    std::vector<SearchHit> search(const std::string& owner, const std::string& project, const std::string& query);

private:
    std::shared_ptr<store::Pool> pool_;
};

} // namespace penwold::assistant
