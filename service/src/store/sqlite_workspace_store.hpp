/*
 * Declares the SQLite implementation of the workspace store and the list of schema migrations it
 * depends on. Callers hold the store through the WorkspaceStore interface, so the signatures here
 * follow that contract and failures surface as the service's Error. The calls share one connection
 * pool, one clock and two sets of limits, all handed over at construction. Apart from those four
 * members the class declares no state of its own, so projects, nodes, versions and trash are not
 * cached in the object.
 */
#pragma once

#include "base/clock.hpp"
#include "base/random.hpp"
#include "store/pool.hpp"
#include "store/workspace_store.hpp"

#include <memory>

namespace penwold::store {

// The workspace schema, versions 1 to 99 (accounts use 100 and up).
std::vector<Migration> workspace_migrations();

class SqliteWorkspaceStore final : public WorkspaceStore {
public:
    // With both defaults, automatic versions come at most every 10 minutes, 50 kept per document,
    // and a project may hold 20000 live nodes nested 100 deep.
    SqliteWorkspaceStore(std::shared_ptr<Pool> pool, base::Clock clock, VersionPolicy versions = {},
                         TreeLimits limits = {});

    // The default for `with_content` repeats the interface's. C++ picks default arguments by the
    // static type of the caller's expression, so a different value here would make the same call
    // load bodies or not depending on the type it goes through.
    std::vector<ProjectRecord> projects(const std::string& owner_id, const std::optional<std::string>& project_id,
                                        bool with_content = true) override;
    std::string create_project(const NewProject& project) override;
    void update_project(const std::string& owner_id, const std::string& project_id,
                        const ProjectChanges& changes) override;
    ProjectRemoval remove_project(const std::string& owner_id, const std::string& project_id) override;
    void reorder_projects(const std::string& owner_id, const std::vector<std::string>& ids) override;
    // May write although it reads like a lookup: a missing brief is created.
    std::string ensure_brief(const std::string& owner_id, const std::string& project_id) override;
    ProjectPulse project_pulse(const std::string& owner_id, const std::string& project_id) override;

    DocumentRecord create_node(const std::string& owner_id, const std::string& project_id,
                               const NewNode& node) override;
    void update_node(const std::string& owner_id, const std::string& id, const NodeChanges& changes) override;
    void set_status(const std::string& owner_id, const std::vector<std::string>& ids,
                    const std::string& status) override;
    std::optional<std::string> set_synopsis(const std::string& owner_id, const std::string& id,
                                            const std::optional<std::string>& synopsis) override;
    void move_node(const std::string& owner_id, const std::string& id,
                   const std::optional<std::string>& parent_id) override;
    std::string reorder_nodes(const std::string& owner_id, const std::vector<std::string>& ids,
                              const std::optional<std::string>& target_id) override;
    DocumentRecord duplicate_node(const std::string& owner_id, const std::string& id) override;
    std::vector<std::string> trash_node(const std::string& owner_id, const std::string& id) override;

    // Listing can delete rows too, since items past kTrashRetention (24 * 30 = 720 hours) go
    // first.
    TrashListing trash(const std::string& owner_id) override;
    std::string restore(const std::string& owner_id, const std::string& kind, const std::string& id) override;
    std::string delete_trashed_node(const std::string& owner_id, const std::string& id) override;
    std::int64_t empty_trash(const std::string& owner_id) override;

    std::vector<DocumentContent> contents(const std::string& owner_id, const std::string& project_id,
                                          const std::vector<std::string>& ids) override;
    // A stale expected version comes back as a ContentConflict value, not as an exception, so
    // callers must check which alternative the result holds.
    SaveOutcome save_content(const std::string& owner_id, const std::string& id, const ContentSave& save) override;

    DocumentPulse document_pulse(const std::string& owner_id, const std::string& id) override;
    // `total` can exceed the listed occurrences: 70 matches give a total of 70 with 50 entries.
    std::vector<FoundDocument> find_text(const std::string& owner_id, const std::string& project_id,
                                         const std::vector<std::string>& ids, const std::string& query,
                                         bool case_sensitive) override;
    ReplaceOutcome replace_text(const std::string& owner_id, const TextReplace& request) override;

    VersionList versions(const std::string& owner_id, const std::string& document_id) override;
    VersionSummary create_version(const std::string& owner_id, const std::string& document_id,
                                  const std::string& summary) override;
    VersionRecord version(const std::string& owner_id, const std::string& version_id) override;
    RestoredContent restore_version(const std::string& owner_id, const std::string& version_id) override;

    std::optional<std::string> user_settings(const std::string& owner_id) override;
    void save_user_settings(const std::string& owner_id, const std::string& settings_json) override;

    std::string save_feedback(const NewFeedback& feedback) override;
    // Takes no owner id; the id returned by save_feedback is the only key.
    void record_feedback_delivery(const std::string& feedback_id, const std::optional<std::string>& error) override;
    std::optional<RememberedReply> remembered_reply(const std::string& owner_id, const std::string& route,
                                                    const std::string& key) override;
    void remember_reply(const std::string& owner_id, const std::string& route, const std::string& key,
                        const RememberedReply& reply) override;

private:
    std::string now() const;
    // Shared ownership keeps the pool alive for as long as this store exists, even if other
    // holders let go.
    std::shared_ptr<Pool> pool_;
    base::Clock clock_;
    VersionPolicy policy_;
    // A top-level node counts as depth 1, so with the default of 100 a node at depth 100 can take
    // no children.
    TreeLimits limits_;
};

} // namespace penwold::store
