#pragma once

// A ZIP file built in memory with libzip, entries in the order added.

#include <deque>
#include <string>
#include <string_view>

namespace penwold::exporting {

class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // `stored`: without compression (an EPUB's mimetype must be).
    void add(const std::string& name, std::string bytes, bool stored = false);
    // The finished archive; the writer is spent afterwards.
    std::string finish();

private:
    void* source_ = nullptr;
    void* archive_ = nullptr;
    std::deque<std::string> held_; // entry bytes, alive until the archive is written
};

} // namespace penwold::exporting
