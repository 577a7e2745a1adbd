#pragma once

// The product's own project archive (docs/archive-format.md): a project's
// record, tree, documents and story-bible cards as one ZIP, written from the
// store and read back into a new project.

#include "store/workspace_store.hpp"
#include "transfer/zip_archive.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::transfer {

inline constexpr int kArchiveFormatVersion = 1;
inline constexpr const char* kArchiveFormatName = "penwold-project-archive";

// What an export takes: the whole project, or the given documents (with
// their ancestors, so the tree stays whole, and their descendants when
// `include_children`).
struct ArchiveScope {
    std::vector<std::string> document_ids; // empty: the whole project
    bool include_children = true;
};

// The archive's bytes for the writer's project. Throws not_found for a
// project the writer does not hold.
std::string export_project_archive(store::WorkspaceStore& store, const std::string& owner_id,
                                   const std::string& project_id, const ArchiveScope& scope);

struct ArchiveLimits {
    ZipLimits zip;
    store::TreeLimits tree;
    std::size_t max_upload_bytes = 16 * 1024 * 1024; // the archive file itself
};

// The new project an archive describes, for `owner_id`. Throws bad_input
// (its message names what is wrong) for anything that is not the layout.
store::NewProject read_project_archive(std::string_view bytes, const std::string& owner_id,
                                       const ArchiveLimits& limits);

// The nodes in tree order: each parent before its children, siblings in
// their order (the store lists them by position among siblings). Nodes
// whose parent is missing are left out.
std::vector<const store::DocumentRecord*> in_tree_order(const std::vector<store::DocumentRecord>& nodes);

// Whether the entries (after a common top folder is set aside) hold a
// project record: what tells a project archive from a folder of files.
bool looks_like_project_archive(const ZipEntries& entries);

} // namespace penwold::transfer
