/*
 * Turns ZIP bytes into a map of entry paths to contents, and a list of paths and contents back
 * into ZIP bytes, wholly in memory through libzip. Reading opens the bytes, then takes the entries
 * one by one: name, encryption, then inflation in chunks with the limits checked on each chunk.
 * The first failure throws, so a caller gets the whole map or nothing. Writing builds the archive
 * over a memory source and reads that source back after the close. The order of the cleanup calls
 * follows libzip's ownership rules, where a source changes hands only when a call succeeds.
 */
#include "transfer/zip_archive.hpp"

#include "base/error.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string_view>

namespace penwold::transfer {

namespace {

using base::Error;
using base::ErrorKind;

// Reports a fault in the uploaded bytes, as bad_input; trouble in setting up libzip's own objects
// is thrown as ErrorKind::internal instead.
[[noreturn]] void refuse(const std::string& why) {
    throw Error(ErrorKind::bad_input, "archive: " + why);
}

// Discarding closes the archive without writing anything back, which is all a read-only archive
// needs.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The reason a name may not stand in the archive, or empty when it may.
std::string bad_name(std::string_view name) {
    if (name.empty()) return "an entry has no name";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "an entry name holds a control character";
    if (name.find('\\') != std::string_view::npos) return "an entry name holds a backslash";
    if (name.front() == '/') return "an entry name is an absolute path";
    // The colon alone is enough, so "C:notes" is refused as well as "C:/notes".
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return "an entry name starts with a drive letter";
    // Walks the segments between slashes. "a/../b" stops at "..", and "a//b" at the empty middle
    // segment, but "a/b/" passes: its last segment is empty with end at the name's size, which is
    // how a folder entry looks.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view segment = name.substr(start, end - start);
        if (segment == ".." || segment == ".") return "an entry name leaves its folder";
        if (segment.empty() && end != name.size()) return "an entry name holds an empty segment";
        start = end + 1;
    }
    return {};
}

std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied into a string before zip_error_fini
    // releases it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

} // namespace

ZipEntries read_zip(std::string_view bytes, const ZipLimits& limits) {
    if (bytes.empty()) refuse("the file is empty");
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads straight from `bytes`, which must
    // therefore outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw Error(ErrorKind::internal, "could not read the upload");
    }
    // On success the archive takes over the source and frees it when discarded. On failure the
    // source is still the caller's, hence the zip_source_free below.
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        // The code has to be read before zip_error_fini clears the error.
        const int code = zip_error_code_zip(&error);
        zip_source_free(source);
        zip_error_fini(&error);
        // Without its closing directory a ZIP cut short looks like no ZIP.
        if (code == ZIP_ER_NOZIP) refuse("not a ZIP file, or one cut short");
        if (code == ZIP_ER_EXISTS) refuse("an entry name appears twice");
        refuse("not a readable ZIP file (" + zip_error_text(code) + "); it may be cut short");
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) refuse("not a readable ZIP file");
    // Folder entries count towards this limit too, since they are only skipped later in the loop.
    if (static_cast<std::uint64_t>(count) > limits.max_entries)
        refuse("more than " + std::to_string(limits.max_entries) + " entries");

    ZipEntries entries;
    std::set<std::string> names;
    std::size_t total = 0;
    std::array<char, 64 * 1024> buffer{};
    for (zip_int64_t i = 0; i < count; ++i) {
        // Asks for the name's bytes as stored, with no conversion of the character set, so the
        // checks see what the archive really holds.
        const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!raw) refuse("an entry cannot be read");
        std::string name = raw;
        if (auto why = bad_name(name); !why.empty()) refuse(why);
        if (!names.insert(name).second) refuse("the entry \"" + name + "\" appears twice");
        // back() needs a non-empty name, which bad_name has already made sure of. A folder's name
        // is still checked and still counts as taken.
        if (name.back() == '/') continue; // a folder

        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) refuse("an entry cannot be read");
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            refuse("the entry \"" + name + "\" is encrypted");
        // A missing compressed size becomes 0, and the ratio check below raises it to 1 so that
        // the limit does not turn into zero.
        const std::uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;

        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
        if (!file) refuse("the entry \"" + name + "\" cannot be opened (" + zip_strerror(archive.get()) + ")");
        std::string data;
        // The header's size only sizes the first allocation, never past the limits.
        if (st.valid & ZIP_STAT_SIZE)
            data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
                    st.size, std::min(limits.max_entry_bytes, limits.max_total_bytes - total))));
        for (;;) {
            const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
            // libzip also reports a failed checksum here, as a read error when the end of the
            // entry is reached.
            if (got < 0) refuse("the entry \"" + name + "\" is damaged (" + zip_file_strerror(file.get()) + ")");
            if (got == 0) break;
            const auto n = static_cast<std::size_t>(got);
            // Both size limits are tested before the append, so the kept data never grows past
            // them, not even by one chunk.
            if (data.size() + n > limits.max_entry_bytes)
                refuse("the entry \"" + name + "\" inflates past " + std::to_string(limits.max_entry_bytes) + " bytes");
            if (total + n > limits.max_total_bytes)
                refuse("the entries inflate past " + std::to_string(limits.max_total_bytes) + " bytes");
            data.append(buffer.data(), n);
            total += n;
            // With the default limits, an entry of 20,000 compressed bytes is refused once it
            // passes 2,000,000 inflated bytes. One of 5,000 may pass 500,000, because nothing is
            // compared until it exceeds the floor of 1,048,576.
            if (data.size() > limits.ratio_floor &&
                data.size() > limits.max_ratio * std::max<std::uint64_t>(compressed, 1))
                refuse("the entry \"" + name + "\" inflates more than " + std::to_string(limits.max_ratio) +
                       " times its size");
        }
        entries.emplace(std::move(name), std::move(data));
    }
    return entries;
}

std::string write_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) throw Error(ErrorKind::internal, "could not start an archive");
    // Takes a second reference. Closing the archive releases its own, and without this one the
    // finished bytes would go with it.
    zip_source_keep(target);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(target, &zip_source_free);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) throw Error(ErrorKind::internal, "could not start an archive");
    for (const auto& [name, data] : entries) {
        // The 0 leaves the data with the caller: libzip keeps only a pointer into `entries`.
        zip_source_t* part = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (!part) {
            zip_discard(archive);
            throw Error(ErrorKind::internal, "could not add to the archive");
        }
        const zip_int64_t index = zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A part belongs to the archive only once zip_file_add has succeeded, so a failed add
            // has to free it here.
            zip_source_free(part);
            zip_discard(archive);
            throw Error(ErrorKind::internal, "could not add to the archive");
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    }
    // The entries' buffers must live until here: the archive is written on close.
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        throw Error(ErrorKind::internal, "could not write the archive");
    }
    if (zip_source_open(target) != 0) throw Error(ErrorKind::internal, "could not read the archive back");
    // The size is found by seeking to the end and asking for the position, then the source is
    // rewound for the read.
    zip_source_seek(target, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    std::string out(static_cast<std::size_t>(size < 0 ? 0 : size), '\0');
    std::size_t at = 0;
    while (at < out.size()) {
        const zip_int64_t got = zip_source_read(target, out.data() + at, out.size() - at);
        if (got <= 0) break;
        at += static_cast<std::size_t>(got);
    }
    zip_source_close(target);
    // Cuts the string to the bytes really read, should the loop have ended early.
    out.resize(at);
    return out;
}

} // namespace penwold::transfer
