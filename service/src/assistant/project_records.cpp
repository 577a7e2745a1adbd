/*
 * Stores and reads three per-project tables: checklist items, usage events and reader thread ids.
 * Each method borrows a connection from the shared pool for the length of its call, binds values
 * by position and hands back JSON or plain ids that a route can send on. Inserts stamp rows
 * through now(), and the listings sort on that text, with rowid deciding ties. The migrations here
 * must have run before any method is called, and reader_threads() also needs the assistant_threads
 * table, which they do not create.
 */
#include "assistant/project_records.hpp"

#include "base/clock.hpp"
#include "base/random.hpp"

#include <chrono>
#include <map>

namespace penwold::assistant {

using nlohmann::json;

std::vector<store::Migration> project_record_migrations() {
    // The checklist state relies on its column default, as the insert never names it. Both indexes
    // start with owner_id and project_id, which the reads filter on, and end with created_at,
    // which the listings sort by. A reader thread is keyed by project and thread, so it appears at
    // most once in a project.
    return {
            {201, "assistant: checklist items, usage events, reader threads", R"sql(
CREATE TABLE assistant_checklist_items (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  document_id TEXT,
  title TEXT NOT NULL,
  description TEXT NOT NULL,
  category TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL
);
CREATE INDEX assistant_checklist_by_project ON assistant_checklist_items(owner_id, project_id, created_at);
CREATE TABLE assistant_usage_events (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  feature TEXT NOT NULL,
  provider TEXT NOT NULL,
  model TEXT NOT NULL,
  input_tokens INTEGER NOT NULL,
  output_tokens INTEGER NOT NULL,
  cost_usd REAL NOT NULL,
  created_at TEXT NOT NULL,
  metadata_json TEXT NOT NULL
);
CREATE INDEX assistant_usage_by_project ON assistant_usage_events(owner_id, project_id, created_at);
CREATE TABLE assistant_reader_threads (
  owner_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  thread_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (project_id, thread_id)
);
)sql"},
    };
}

namespace {

// Gives every created_at the same format. The queries order these values as text, so a different
// format here would sort wrongly against rows already stored.
std::string now() {
    return base::format_timestamp(std::chrono::system_clock::now());
}

} // namespace

ProjectRecords::ProjectRecords(std::shared_ptr<store::Pool> pool) : pool_(std::move(pool)) {}

// The reply is built from the arguments, not read back. The literal "open" must therefore stay
// equal to the column default, and createdAt, which checklist() does return, is absent.
json ProjectRecords::add_checklist_item(const std::string& owner, const std::string& project,
                                        const NewChecklistItem& item) {
    auto db = pool_->acquire();
    const std::string id = base::random_id();
    auto q = db->prepare("INSERT INTO assistant_checklist_items (id, owner_id, project_id, document_id, title, "
                         "description, category, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, id).bind(2, owner).bind(3, project).bind(4, item.document_id);
    q.bind(5, item.title).bind(6, item.description).bind(7, item.category).bind(8, now());
    q.run();
    return {{"id", id},
            {"documentId", item.document_id ? json(*item.document_id) : json(nullptr)},
            {"title", item.title},
            {"description", item.description},
            {"category", item.category},
            {"state", "open"}};
}

json ProjectRecords::checklist(const std::string& owner, const std::string& project) {
    auto db = pool_->acquire();
    auto q = db->prepare("SELECT id, document_id, title, description, category, state, created_at FROM "
                         "assistant_checklist_items WHERE owner_id = ? AND project_id = ? ORDER BY created_at, rowid");
    q.bind(1, owner).bind(2, project);
    // Starts as an array so that a project without items yields [] and not null.
    json out = json::array();
    while (q.step()) {
        // Columns are counted from 0 while bind() positions are counted from 1, so a change to the
        // SELECT list shifts every index in this loop.
        auto doc = q.optional_text(1);
        out.push_back({{"id", q.text(0)},
                       {"documentId", doc ? json(*doc) : json(nullptr)},
                       {"title", q.text(2)},
                       {"description", q.text(3)},
                       {"category", q.text(4)},
                       {"state", q.text(5)},
                       {"createdAt", q.text(6)}});
    }
    return out;
}

// Appends a row under a fresh random id, with no check for duplicates: recording the same provider
// call twice counts it twice in the totals.
void ProjectRecords::record_usage(const std::string& owner, const std::string& project, const UsageEvent& e) {
    auto db = pool_->acquire();
    auto q = db->prepare("INSERT INTO assistant_usage_events (id, owner_id, project_id, feature, provider, model, "
                         "input_tokens, output_tokens, cost_usd, created_at, metadata_json) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, base::random_id()).bind(2, owner).bind(3, project).bind(4, e.feature).bind(5, e.provider);
    q.bind(6, e.model).bind(7, e.input_tokens).bind(8, e.output_tokens).bind(9, e.cost_usd).bind(10, now());
    // Kept as JSON text and parsed again in usage(). dump() throws on strings that are not valid
    // UTF-8, in which case no row is written.
    q.bind(11, e.metadata.dump());
    q.run();
}

// Runs two queries: sums per provider over all stored events, then the newest events in detail.
// The totals can thus exceed what the listed events add up to.
json ProjectRecords::usage(const std::string& owner, const std::string& project,
                           const std::vector<std::string>& provider_ids) {
    auto db = pool_->acquire();
    json by_provider = json::object();
    // Gives each requested provider an entry up front, so one without events still shows zeros.
    for (const auto& id : provider_ids)
        by_provider[id] = {{"totalTokens", 0}, {"estimatedCostUsd", 0.0}, {"balance", nullptr}};
    // With GROUP BY, a project without events returns no rows at all, so no NULL sum is read and
    // the totals stay at zero.
    auto sums = db->prepare("SELECT provider, count(*), sum(input_tokens), sum(output_tokens), sum(cost_usd) FROM "
                            "assistant_usage_events WHERE owner_id = ? AND project_id = ? GROUP BY provider");
    sums.bind(1, owner).bind(2, project);
    std::int64_t requests = 0, input = 0, output = 0;
    double cost = 0;
    while (sums.step()) {
        // Two events of one provider with 100 in, 20 out and 300 in, 50 out arrive as in = 400 and
        // out = 70, making its totalTokens 470.
        const std::int64_t in = sums.integer(2), out = sums.integer(3);
        requests += sums.integer(1);
        input += in;
        output += out;
        cost += sums.real(4);
        // A provider that has events but is not in provider_ids gets its entry created here.
        auto& entry = by_provider[sums.text(0)];
        entry["totalTokens"] = in + out;
        entry["estimatedCostUsd"] = sums.real(4);
        // Such a late entry lacks the balance key, so it is added to give all entries the same
        // shape.
        if (!entry.contains("balance")) entry["balance"] = nullptr;
    }
    json events = json::array();
    auto recent = db->prepare("SELECT id, feature, provider, model, input_tokens, output_tokens, cost_usd, "
                              "created_at, metadata_json FROM assistant_usage_events WHERE owner_id = ? AND "
                              "project_id = ? ORDER BY created_at DESC, rowid DESC LIMIT 30");
    recent.bind(1, owner).bind(2, project);
    while (recent.step()) {
        // Parses without exceptions: malformed text gives a discarded value, which fails
        // is_object() and is reported as {}, so one bad row does not fail the whole report.
        json metadata = json::parse(recent.text(8), nullptr, false);
        events.push_back({{"id", recent.text(0)},
                          {"feature", recent.text(1)},
                          {"provider", recent.text(2)},
                          {"model", recent.text(3)},
                          {"totalTokens", recent.integer(4) + recent.integer(5)},
                          {"inputTokens", recent.integer(4)},
                          {"outputTokens", recent.integer(5)},
                          {"estimatedCostUsd", recent.real(6)},
                          {"createdAt", recent.text(7)},
                          {"metadata", metadata.is_object() ? metadata : json::object()}});
    }
    return {{"totals",
             {{"requests", requests},
              {"totalTokens", input + output},
              {"inputTokens", input},
              {"outputTokens", output},
              {"estimatedCostUsd", cost}}},
            {"byProvider", by_provider},
            {"recentEvents", events}};
}

// The inner join leaves out entries whose thread is no longer in assistant_threads.
std::vector<std::string> ProjectRecords::reader_threads(const std::string& owner, const std::string& project) {
    auto db = pool_->acquire();
    auto q = db->prepare("SELECT r.thread_id FROM assistant_reader_threads r JOIN assistant_threads t ON "
                         "t.id = r.thread_id WHERE r.owner_id = ? AND r.project_id = ? "
                         "ORDER BY r.created_at DESC, r.rowid DESC");
    q.bind(1, owner).bind(2, project);
    std::vector<std::string> out;
    while (q.step()) out.push_back(q.text(0));
    return out;
}

// Repeating the call for a thread already listed in the project changes nothing: OR IGNORE keeps
// the first row and its created_at, so the thread does not move to the top.
void ProjectRecords::add_reader_thread(const std::string& owner, const std::string& project,
                                       const std::string& thread_id) {
    auto db = pool_->acquire();
    auto q = db->prepare("INSERT OR IGNORE INTO assistant_reader_threads (owner_id, project_id, thread_id, "
                         "created_at) VALUES (?, ?, ?, ?)");
    q.bind(1, owner).bind(2, project).bind(3, thread_id).bind(4, now());
    q.run();
}

} // namespace penwold::assistant
