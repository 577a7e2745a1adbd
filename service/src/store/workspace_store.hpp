#pragma once

// The workspace's storage seam. Handlers see only this interface; SQLite is
// the embedded engine, a shared database server can stand behind the same
// calls later.
//
// Every call that names a record takes the owner's account id and treats a
// record of another owner exactly like a missing one (not_found), so nobody
// learns whether someone else's identifier exists.

#include "base/error.hpp"
#include "manuscript/text_stats.hpp"
#include "manuscript/tree_search.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace penwold::store {

// The store fails with the service's Error (base/error.hpp): `not_found`
// when the record does not exist, is in the trash or belongs to someone else;
// `bad_input` with the request field at fault (`.at(field)`) when the request
// names records that exist but asks for something the tree does not allow (a
// move into a descendant, renaming a system folder...).

struct DocumentRecord {
    std::string id;
    std::string project_id;
    std::optional<std::string> parent_id;
    std::string node_kind;                  // folder | document
    std::optional<std::string> system_role; // the five system folders only
    std::string title;
    std::string status; // draft | canon | material
    std::int64_t sort_order = 0;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> deleted_at;
    std::string scan_state;
    std::string content_json; // empty when loaded without content
    std::string content_text;
    std::int64_t version_count = 0;
    manuscript::TextFigures figures; // of content_text, stored with it
};

// A character or location card. Fields a kind does not have stay empty.
struct CardRecord {
    std::string id;
    std::string name;
    std::string aliases_json = "[]";
    std::string summary;
    std::string characteristics;  // characters only
    std::string role = "unknown"; // characters only
    std::string pov = "unknown";  // characters only
    std::string status = "to_verify";
    std::string evidence_json = "[]";
    std::string source_documents_json = "[]";
    std::optional<std::string> profile_document_id;
    std::int64_t sort_order = 0;
};

struct ProjectRecord {
    std::string id;
    std::string owner_id;
    std::string name;
    std::string kind;
    std::string language;
    bool is_sample = false;
    std::string publishing_json;
    std::int64_t sort_order = 0;
    std::string created_at;
    std::string updated_at;
    std::vector<DocumentRecord> documents; // live nodes, in tree order
    std::vector<CardRecord> characters;
    std::vector<CardRecord> locations;
};

// Extra nodes and cards a new project starts with (the sample project).
struct SeedNode {
    // Index of the parent among the seed nodes; none for the top level.
    std::optional<std::size_t> parent;
    // Set instead of `parent` for a profile document: the role of the system
    // folder it goes into.
    std::optional<std::string> system_folder;
    std::string node_kind = "document";
    std::string title;
    std::string status = "draft";
    std::string content_json; // empty for folders
    std::string content_text;
    std::optional<std::string> synopsis;
};

struct SeedCard {
    std::string kind; // character | location
    CardRecord card;  // id and sort order are assigned
    // Index of its profile document among the seed nodes.
    std::optional<std::size_t> profile;
};

struct NewProject {
    std::string owner_id;
    std::string name;
    std::string kind;
    std::string brief; // plain text of the "Project Brief" document
    // Used instead of `brief` when set: the brief's tree and its plain text.
    std::optional<std::pair<std::string, std::string>> brief_document;
    bool is_sample = false;
    std::vector<SeedNode> nodes;
    std::vector<SeedCard> cards;
    std::string language = "auto";
    std::string publishing_json = "{}";
};

struct ProjectChanges {
    std::optional<std::string> name;
    std::optional<std::string> language;
    std::optional<std::string> kind;
    std::optional<std::string> publishing_json; // the publishing details, as JSON text
};

enum class ProjectRemoval { trashed, deleted };

struct ProjectPulse {
    std::optional<std::string> revision; // latest change in the project
    std::int64_t rows = 0;               // live nodes
};

struct NewNode {
    std::optional<std::string> parent_id;
    std::string node_kind; // document | folder
    std::string title;
};

struct NodeChanges {
    std::optional<std::string> title;
    std::optional<std::string> status;
};

struct TrashedProject {
    std::string id;
    std::string name;
    std::string deleted_at;
};

struct TrashedNode {
    std::string id;
    std::string title;
    std::string node_kind;
    std::string project_id;
    std::string project_name;
    std::int64_t items_inside = 0; // nodes that went to the trash with it
    std::string deleted_at;
};

struct TrashListing {
    std::vector<TrashedProject> projects;
    std::vector<TrashedNode> documents;
};

// Find and replace across documents.
struct FoundDocument {
    std::string document_id;
    std::size_t total = 0;                          // every match in the document
    std::vector<manuscript::TreeMatch> occurrences; // the first kFindOccurrenceLimit
};
inline constexpr std::size_t kFindOccurrenceLimit = 50;

struct TextReplace {
    std::string project_id;
    std::vector<std::string> document_ids;
    std::string query;
    std::string replacement;
    bool case_sensitive = false;
    // The version each document was searched at (milliseconds since the
    // epoch); a document that changed since makes the whole replace a conflict.
    std::vector<std::pair<std::string, std::int64_t>> expected_updated_at;
};

struct ReplacedDocument {
    std::string id;
    std::string content_json;
    std::string content_text;
    std::string title;
    std::string updated_at;
};

struct ReplaceOutcome {
    std::vector<ReplacedDocument> documents;
    std::size_t replaced_matches = 0;
};

struct DocumentContent {
    std::string id;
    std::string content_json;
    std::string content_text;
    std::optional<std::string> synopsis;
    std::string updated_at;
};

struct ContentSave {
    std::string content_json;
    std::string content_text;
    // The version the writer edited, in milliseconds since the epoch; none
    // saves unconditionally.
    std::optional<std::int64_t> expected_updated_at;
    // Who writes, when it is not the writer's own workspace (a connected
    // client); kept so a later conflict can name it.
    std::optional<std::string> written_by;
};

struct SavedContent {
    std::string updated_at;
    std::string title;
    std::string scan_state;
    std::string content_text;
    manuscript::TextFigures figures; // of content_text
    // True when the save also kept the text as it stood before as an
    // automatic version.
    bool auto_version_created = false;
};

struct ContentConflict {
    std::optional<std::string> written_by;
    std::string updated_at; // the version the service holds
};

using SaveOutcome = std::variant<SavedContent, ContentConflict>;

// ---- versions of a document's text

// Kinds the store writes: "auto" (kept by a save, see docs/versions.md),
// "manual" (made by the writer), "restore" (the text as it stood before a
// restore). "agent" is reserved for the copy kept before a connector edit.
inline constexpr const char* kAutoVersion = "auto";
inline constexpr const char* kManualVersion = "manual";
inline constexpr const char* kRestoreVersion = "restore";

struct VersionSummary {
    std::string id;
    std::string kind;
    std::string summary;
    std::string created_at;
    std::int64_t word_count = 0;
};

struct VersionRecord : VersionSummary {
    std::string document_id;
    std::string content_json;
    std::string content_text;
};

struct VersionList {
    std::vector<VersionSummary> versions; // newest first
    std::int64_t version_count = 0;
};

// The body after a restore, with the version's text in place.
struct RestoredContent {
    SavedContent saved;
    std::string document_id;
    std::string content_json;
    std::string backup_version_id; // the version that holds the text from before
    std::int64_t version_count = 0;
};

// When saves keep automatic versions (docs/versions.md).
struct VersionPolicy {
    // A save keeps one when the document's newest version is older than this.
    std::chrono::milliseconds auto_interval{std::chrono::minutes(10)};
    // Automatic versions kept per document; the oldest go first.
    std::int64_t auto_limit = 50;
};

// How large a project's tree may grow: nodes nest at most `max_depth` deep
// (a top-level node is at depth 1) and a project holds at most `max_nodes`
// live nodes. Beyond them a create, move, reorder or duplicate is refused.
struct TreeLimits {
    std::size_t max_depth = 100;
    std::size_t max_nodes = 20000;
};

struct DocumentPulse {
    std::string document_id;
    std::string updated_at;
};

// ---- feedback

struct NewFeedback {
    std::string owner_id;
    std::string type; // bug | idea | confusing | other
    std::string message;
    std::string context_json; // a JSON object as text
};

// Items stay this long in the trash before they are deleted for good.
inline constexpr std::chrono::hours kTrashRetention{24 * 30};

// The five system folders, in the order they are created.
struct SystemFolder {
    const char* role;
    const char* title;
};
inline constexpr SystemFolder kSystemFolders[] = {
        {"characters", "Characters"}, {"locations", "Locations"}, {"periods", "Periods"},
        {"charter", "Charter"},       {"sources", "Sources"},
};
inline constexpr const char* kBriefTitle = "Project Brief";
inline constexpr const char* kSketchTitle = "Story Sketch";

// The first answer to a create that carried an idempotency key.
struct RememberedReply {
    int status = 0;
    std::string body; // JSON text
};

class WorkspaceStore {
public:
    virtual ~WorkspaceStore() = default;

    // ---- projects

    // The owner's live projects in the owner's order; with `project_id`, at
    // most that one project, and only when the owner holds it. Without
    // content, the documents' bodies are left empty (and not read).
    virtual std::vector<ProjectRecord>
    projects(const std::string& owner_id, const std::optional<std::string>& project_id, bool with_content = true) = 0;

    // Creates the project with its brief document, system folders and seed
    // nodes in one transaction; returns the project id once it committed.
    virtual std::string create_project(const NewProject& project) = 0;

    virtual void update_project(const std::string& owner_id, const std::string& project_id,
                                const ProjectChanges& changes) = 0;

    // Trashes a live project; removes the sample, or a project already in
    // the trash, for good.
    virtual ProjectRemoval remove_project(const std::string& owner_id, const std::string& project_id) = 0;

    // The given live projects first, in the given order, then the others.
    virtual void reorder_projects(const std::string& owner_id, const std::vector<std::string>& ids) = 0;

    // The top-level brief document (created when missing).
    virtual std::string ensure_brief(const std::string& owner_id, const std::string& project_id) = 0;

    virtual ProjectPulse project_pulse(const std::string& owner_id, const std::string& project_id) = 0;

    // ---- the tree

    // A new node at the end of its parent.
    virtual DocumentRecord create_node(const std::string& owner_id, const std::string& project_id,
                                       const NewNode& node) = 0;
    virtual void update_node(const std::string& owner_id, const std::string& id, const NodeChanges& changes) = 0;
    virtual void set_status(const std::string& owner_id, const std::vector<std::string>& ids,
                            const std::string& status) = 0;
    // The stored synopsis (none when cleared).
    virtual std::optional<std::string> set_synopsis(const std::string& owner_id, const std::string& id,
                                                    const std::optional<std::string>& synopsis) = 0;

    // Moves the node to the end of `parent_id` (none: the top level).
    virtual void move_node(const std::string& owner_id, const std::string& id,
                           const std::optional<std::string>& parent_id) = 0;
    // Moves the nodes right before `target_id`, under the target's parent,
    // keeping their tree order; without a target, to the end of the first
    // node's parent. Nodes inside another moved node follow their ancestor.
    // Returns the first moved id.
    virtual std::string reorder_nodes(const std::string& owner_id, const std::vector<std::string>& ids,
                                      const std::optional<std::string>& target_id) = 0;
    // A copy right after the original (a folder with its whole subtree).
    virtual DocumentRecord duplicate_node(const std::string& owner_id, const std::string& id) = 0;

    // Sends the node and its live descendants to the trash; their ids.
    virtual std::vector<std::string> trash_node(const std::string& owner_id, const std::string& id) = 0;

    // ---- the trash (each call first deletes what expired)

    virtual TrashListing trash(const std::string& owner_id) = 0;
    // kind: "document" or "project". Returns the restored id.
    virtual std::string restore(const std::string& owner_id, const std::string& kind, const std::string& id) = 0;
    // Deletes a trashed node (with what went to the trash with it) for good.
    virtual std::string delete_trashed_node(const std::string& owner_id, const std::string& id) = 0;
    // Deletes everything in the owner's trash; the number of listed items removed.
    virtual std::int64_t empty_trash(const std::string& owner_id) = 0;

    // ---- content

    // The bodies of the given live documents of the project, in the order
    // asked; ids the project does not hold are left out.
    virtual std::vector<DocumentContent> contents(const std::string& owner_id, const std::string& project_id,
                                                  const std::vector<std::string>& ids) = 0;
    // Stores the body when the expected version matches, with the figures
    // and, when the version policy says so, an automatic version of the text
    // from before: all in one transaction.
    virtual SaveOutcome save_content(const std::string& owner_id, const std::string& id, const ContentSave& save) = 0;
    virtual DocumentPulse document_pulse(const std::string& owner_id, const std::string& id) = 0;
    // Searches the stored trees of the owner's live documents among `ids` in the project.
    virtual std::vector<FoundDocument> find_text(const std::string& owner_id, const std::string& project_id,
                                                 const std::vector<std::string>& ids, const std::string& query,
                                                 bool case_sensitive) = 0;
    // Replaces inside the stored trees in one transaction: each changed
    // document keeps an automatic version of its text first; a document
    // changed since its expected version fails the whole replace (conflict).
    virtual ReplaceOutcome replace_text(const std::string& owner_id, const TextReplace& request) = 0;

    // ---- versions

    virtual VersionList versions(const std::string& owner_id, const std::string& document_id) = 0;
    // Keeps the document's current text as a version of kind "manual".
    virtual VersionSummary create_version(const std::string& owner_id, const std::string& document_id,
                                          const std::string& summary) = 0;
    virtual VersionRecord version(const std::string& owner_id, const std::string& version_id) = 0;
    // Keeps the current text as a "restore" version, then makes the
    // version's text the body (a new updatedAt), in one transaction.
    virtual RestoredContent restore_version(const std::string& owner_id, const std::string& version_id) = 0;

    // ---- settings

    // The owner's synced settings as JSON text, when any were saved.
    virtual std::optional<std::string> user_settings(const std::string& owner_id) = 0;
    // Replaces the owner's settings (JSON text of an object).
    virtual void save_user_settings(const std::string& owner_id, const std::string& settings_json) = 0;

    // ---- feedback

    // Keeps the feedback; its id.
    virtual std::string save_feedback(const NewFeedback& feedback) = 0;
    // Records the outcome of mailing it (an error text when it failed).
    virtual void record_feedback_delivery(const std::string& feedback_id, const std::optional<std::string>& error) = 0;

    // ---- idempotency keys

    // The reply kept for the owner's key on that route, when a create with it
    // already succeeded.
    virtual std::optional<RememberedReply> remembered_reply(const std::string& owner_id, const std::string& route,
                                                            const std::string& key) = 0;
    // Keeps the reply of a successful create under the owner's key; a reply
    // already kept for it stays (the first one wins).
    virtual void remember_reply(const std::string& owner_id, const std::string& route, const std::string& key,
                                const RememberedReply& reply) = 0;
};

} // namespace penwold::store
