/*
 * Builds a ZIP archive in a memory buffer through libzip and returns it as a string. The
 * constructor opens the archive, add registers entries, and finish writes them all and reads the
 * buffer back. Calls must come in that order, with nothing added after finish.
 */
#include "export/zip_writer.hpp"

#include "base/error.hpp"

#include <zip.h>

namespace penwold::exporting {

namespace {
[[noreturn]] void fail(const std::string& what) {
    throw base::Error(base::ErrorKind::internal, "could not write the archive: " + what);
}
} // namespace

ZipWriter::ZipWriter() {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!source) fail(zip_error_strerror(&error));
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    if (!archive) {
        // A failed open leaves the source with the caller, and the destructor does not run when a
        // constructor throws.
        zip_source_free(source);
        fail(zip_error_strerror(&error));
    }
    // zip_close drops the archive's own reference to the source; this extra one keeps the buffer
    // readable in finish.
    zip_source_keep(source);
    source_ = source;
    archive_ = archive;
}

ZipWriter::~ZipWriter() {
    if (archive_) zip_discard(static_cast<zip_t*>(archive_));
    if (source_) zip_source_free(static_cast<zip_source_t*>(source_));
}

void ZipWriter::add(const std::string& name, std::string bytes, bool stored) {
    auto* archive = static_cast<zip_t*>(archive_);
    // libzip does not copy the bytes and reads them only at zip_close. A deque leaves its elements
    // in place as it grows, so pointers handed over earlier stay valid.
    held_.push_back(std::move(bytes));
    const std::string& data = held_.back();
    zip_source_t* entry = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (!entry) fail(zip_strerror(archive));
    // On success the archive owns `entry`. Adding a name again replaces the earlier entry.
    const zip_int64_t index = zip_file_add(archive, name.c_str(), entry, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(entry);
        fail(zip_strerror(archive));
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    // A fixed time instead of the clock's, so the stamp does not depend on when the export runs.
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 315532800 + 86400 * 365 * 30, 0);
}

std::string ZipWriter::finish() {
    auto* archive = static_cast<zip_t*>(archive_);
    if (zip_close(archive) != 0) fail(zip_strerror(archive));
    // zip_close has freed the archive, so the destructor must not discard it. After a failed close
    // the pointer stays set and the destructor does.
    archive_ = nullptr;
    held_.clear();
    auto* source = static_cast<zip_source_t*>(source_);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source, &stat) != 0 || zip_source_open(source) != 0) fail("reading back");
    std::string out(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t read = zip_source_read(source, out.data(), stat.size);
    zip_source_close(source);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) fail("reading back");
    return out;
}

} // namespace penwold::exporting
