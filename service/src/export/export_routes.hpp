#pragma once

// The export routes: the project's export in every format but the archive
// (GET with the format in the query, POST of a multipart form for the EPUB
// with its cover) and the change of the project's publishing details.

#include "api/context.hpp"
#include "store/workspace_store.hpp"

#include <memory>
#include <string>

namespace penwold::exporting {

struct ExportSettings {
    // Where libhyphen's dictionaries are (hyph_<lang>_<REGION>.dic).
    std::string hyphenation_folder = "/usr/share/hyphen";
    // How many document bodies are read from the store at a time.
    std::size_t batch = 16;
};

inline constexpr std::size_t kCoverLimit = 3145728;

void add_export_routes(api::ApiRouter& router, std::shared_ptr<store::WorkspaceStore> store,
                       ExportSettings settings = {});

} // namespace penwold::exporting
