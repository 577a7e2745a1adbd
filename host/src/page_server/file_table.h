#pragma once

// The interface's built files, compiled into the host. The table is generated
// at build time from interface/dist; nothing is read from disk at run time.

#include <cstddef>
#include <span>
#include <string_view>

namespace penwold::page_server {

struct BuiltFile {
    std::string_view path; // relative to the root, '/'-separated, e.g. "assets/app.css"
    std::span<const unsigned char> bytes;
};

// The sorted table of built files. Folders are not entries; a folder is any
// path that is a proper prefix of an entry followed by '/'.
class FileTable {
public:
    constexpr FileTable() = default;
    constexpr explicit FileTable(std::span<const BuiltFile> files) : files_(files) {}

    const BuiltFile* find(std::string_view path) const;
    std::span<const BuiltFile> files() const { return files_; }

private:
    std::span<const BuiltFile> files_;
};

// The table compiled from interface/dist.
const FileTable& embedded_files();

} // namespace penwold::page_server
