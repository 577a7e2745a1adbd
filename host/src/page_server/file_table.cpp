/*
 * Finds a built file by exact path, scanning linearly from the front.
 */
#include "page_server/file_table.h"

#include <algorithm>

namespace penwold::page_server {

const BuiltFile* FileTable::find(std::string_view path) const {
    auto it = std::find_if(files_.begin(), files_.end(), [&](const BuiltFile& file) { return file.path == path; });
    // Points into the viewed array, not at a copy.
    return it == files_.end() ? nullptr : &*it;
}

} // namespace penwold::page_server
