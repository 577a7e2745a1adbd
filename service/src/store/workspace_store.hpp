#pragma once

// The workspace's storage seam. Handlers see only this interface; SQLite is
// the embedded engine, a shared database server can stand behind the same
// calls later.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace penwold::store {

struct DocumentRecord {
    std::string id;
    std::string project_id;
    std::optional<std::string> parent_id;
    std::string node_kind;                  // folder | document
    std::optional<std::string> system_role; // the five system folders only
    std::string title;
    std::string status;                     // draft | canon | material
    std::int64_t sort_order = 0;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> deleted_at;
    std::string scan_state;
    std::string content_json;
    std::string content_text;
    std::int64_t version_count = 0;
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
};

struct NewProject {
    std::string owner_id;
    std::string name;
    std::string kind;
    std::string brief; // plain text of the "Project Brief" document
};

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

class WorkspaceStore {
public:
    virtual ~WorkspaceStore() = default;

    // The owner's live projects in the owner's order; with `project_id`, at
    // most that one project, and only when the owner holds it.
    virtual std::vector<ProjectRecord> projects(const std::string& owner_id,
                                                const std::optional<std::string>& project_id) = 0;

    // Creates the project with its brief document and system folders in one
    // transaction; returns the project id once the transaction has committed.
    virtual std::string create_project(const NewProject& project) = 0;

    // The owner's synced settings as JSON text, when any were saved.
    virtual std::optional<std::string> user_settings(const std::string& owner_id) = 0;
};

} // namespace penwold::store
