// Find and replace across documents, on the stored trees: the search never
// looks at a copy of the text, and a replacement edits the text nodes in
// place so marks, footnotes and page breaks around a match stay.
#include "store/sqlite/internal.hpp"

#include "manuscript/tree_search.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

namespace penwold::store {

using namespace detail;

namespace {

// A find over more documents than this per thread is shared out, up to kFindThreads threads.
constexpr std::size_t kFindDocumentsPerThread = 64;
constexpr std::size_t kFindThreads = 4;

// The stored tree, or null when it cannot be read (such a document has no matches).
nlohmann::json stored_tree(const std::string& text) {
    auto tree = nlohmann::json::parse(text, nullptr, false);
    return tree.is_object() ? tree : nlohmann::json();
}

} // namespace

std::vector<FoundDocument> SqliteWorkspaceStore::find_text(const std::string& owner_id, const std::string& project_id,
                                                           const std::vector<std::string>& ids,
                                                           const std::string& query, bool case_sensitive) {
    std::vector<std::pair<std::string, std::string>> stored; // id, tree text, in the order asked
    {
        auto db = pool_->acquire();
        ReadSnapshot snapshot(*db);
        require_live_project(*db, owner_id, project_id);
        if (query.empty()) return {};
        auto stmt = db->prepare("SELECT content_json FROM documents WHERE id = ?1 AND project_id = ?2"
                                " AND node_kind = 'document' AND deleted_at IS NULL");
        for (const auto& id : ids) {
            stmt.reset();
            stmt.bind(1, id).bind(2, project_id);
            if (stmt.step()) stored.emplace_back(id, stmt.text(0));
        }
    }
    // Reading a tree costs far more than reading its row: a long list is
    // searched by a few threads, each taking the next document in turn.
    std::vector<std::vector<manuscript::TreeMatch>> found(stored.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < stored.size(); i = next++)
            found[i] = manuscript::find_in_tree(stored_tree(stored[i].second), query, case_sensitive);
    };
    const std::size_t helpers =
            stored.size() < kFindDocumentsPerThread
                    ? 0
                    : std::min<std::size_t>({kFindThreads - 1, stored.size() / kFindDocumentsPerThread,
                                             std::max(1u, std::thread::hardware_concurrency()) - 1});
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
    work();
    for (auto& thread : threads) thread.join();

    std::vector<FoundDocument> out;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        auto& matches = found[i];
        if (matches.empty()) continue;
        FoundDocument document{stored[i].first, matches.size(), {}};
        if (matches.size() > kFindOccurrenceLimit) matches.resize(kFindOccurrenceLimit);
        document.occurrences = std::move(matches);
        out.push_back(std::move(document));
    }
    return out;
}

ReplaceOutcome SqliteWorkspaceStore::replace_text(const std::string& owner_id, const TextReplace& request) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    require_live_project(*db, owner_id, request.project_id);
    ReplaceOutcome outcome;
    if (request.query.empty()) return outcome;
    const TimePoint at = clock_();
    for (const auto& id : request.document_ids) {
        auto node = find_live_node(*db, owner_id, id);
        // Another project's, another account's or a trashed document is left alone.
        if (!node || node->project_id != request.project_id || node->node_kind != "document") continue;
        for (const auto& [expected_id, expected] : request.expected_updated_at) {
            if (expected_id != id) continue;
            auto stored = base::parse_timestamp(node->updated_at);
            if (!stored || *stored != expected)
                throw base::Error(base::ErrorKind::conflict, "a document changed since it was searched")
                        .at("documentIds");
        }
        Body body = current_body(*db, id);
        auto tree = stored_tree(body.content_json);
        const std::size_t count =
                manuscript::replace_in_tree(tree, request.query, request.replacement, request.case_sensitive);
        if (count == 0) continue;
        // The text as it stood, so the replace can be undone from the versions.
        keep_auto_version(*db, id, at, policy_.auto_limit);
        Body next{tree.dump(), manuscript::tree_plain_text(tree), std::nullopt};
        const auto figures = manuscript::text_figures(next.content_text);
        const std::string scan_state = scan_state_after(node->scan_state, next.content_text);
        const std::string version = write_body(*db, *node, next, figures, scan_state, std::nullopt, at);
        outcome.replaced_matches += count;
        outcome.documents.push_back(
                {id, std::move(next.content_json), std::move(next.content_text), node->title, version});
    }
    tx.commit();
    return outcome;
}

} // namespace penwold::store
