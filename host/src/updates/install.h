#pragma once

// An updatable installation: a folder holding one folder per version and a
// `current` link to the one that runs,
//
//   <root>/versions/1.2.0/bin/penwold
//   <root>/versions/1.3.0/bin/penwold
//   <root>/current -> versions/1.3.0
//
// A new version is unpacked beside the others under a temporary name, moved
// to its own name, and only then does `current` change, by renaming a new
// link over it. Killed at any step, the next start finds `current` naming a
// whole version: the old one, or the new one. The version before the current
// one is kept; older ones go.

#include "base/error_or.h"

#include <filesystem>
#include <string_view>

namespace penwold::updates {

// The installation's root when `executable` is <root>/versions/<v>/bin/<name>
// and <root>/current is a link; an error saying why this copy cannot update
// itself otherwise (a build folder, a package from the system's manager).
ErrorOr<std::filesystem::path> installation_root(const std::filesystem::path& executable);

// Unpacks the gzip'd tar `archive` as version `version` and makes it
// current. The archive must hold bin/penwold; entries that would leave the
// folder, links and special files are refused before anything is current.
// Answers the new program's path.
ErrorOr<std::filesystem::path> install_archive(const std::filesystem::path& root, std::string_view version,
                                               std::string_view archive);

} // namespace penwold::updates
