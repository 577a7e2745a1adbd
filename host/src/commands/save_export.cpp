/*
 * Saves an export the page sends as a name and bytes. The name is first reduced to a bare file
 * name, the panel then turns it into a path or a cancellation, and only a chosen path reaches the
 * file writer. The writer fills a temporary file beside the target and renames it into place as
 * its last step. The path is converted to valid UTF-8 just for the log and the reply; the write
 * uses it unchanged.
 */
#include "commands/save_export.h"

#include "log/log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace penwold::commands {

namespace {

Error system_error(const std::string& what, int code) {
    return Error(what + ": " + std::strerror(code));
}

// Also true for empty text, which is how clean_export_name comes to its fallback name.
bool only_white_space(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
    return true;
}

// Invalid UTF-8 in a path becomes U+FFFD, so that the reply is valid JSON text.
std::string utf8_text(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        const auto b = static_cast<unsigned char>(raw[i]);
        // The top bits of the lead byte give the sequence length: 0xE2 shifted right by 4 is 0xE,
        // so 3 bytes. A stray continuation byte such as 0x80 fits no pattern and gets 0.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0 && i + len <= raw.size();
        for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(raw[i + k]) & 0xC0) == 0x80;
        // 0xC0 and 0xC1 could only begin an overlong form of an ASCII character, which UTF-8
        // forbids.
        if (ok && len == 2 && b < 0xC2) ok = false;
        if (ok) {
            out.append(raw, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Skips just the bad lead byte, so a valid character after a broken sequence is kept:
            // 0xE2 followed by "A" gives U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

} // namespace

// Cuts at both kinds of slash on every platform: "a/b\c.pdf" gives "c.pdf", while "docs/" leaves
// nothing and gives "penwold-export".
std::string clean_export_name(std::string_view name) {
    const auto cut = name.find_last_of("/\\");
    std::string last(cut == std::string_view::npos ? name : name.substr(cut + 1));
    std::string out;
    for (char c : last)
        if (c != '\0') out += c;
    return only_white_space(out) ? "penwold-export" : out;
}

ErrorOr<void> write_file_atomically(const std::filesystem::path& path, const Bytes& bytes) {
    // The temporary file must share the target's folder because rename cannot move a file across
    // file systems. A bare file name has no parent, so the current folder stands in.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temp = (folder / ("." + path.filename().string() + ".penwold-XXXXXX")).string();
    // mkstemp replaces the XXXXXX in place, so from here on temp holds the real name that the
    // later unlink and rename calls need.
    const int fd = mkstemp(temp.data());
    if (fd < 0) return system_error("cannot write \"" + path.string() + "\"", errno);
    // A new file gets the usual permissions (mkstemp makes it private).
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask);
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may accept fewer bytes than asked, so the loop continues from the count reached so
        // far. An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because close and unlink may overwrite errno.
            const int code = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return system_error("cannot write \"" + path.string() + "\"", code);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return system_error("cannot write \"" + path.string() + "\"", code);
    }
    // Runs only after the data has been flushed. The rename replaces an existing target in one
    // step, so a reader sees either the old file or the complete new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return system_error("cannot write \"" + path.string() + "\"", code);
    }
    return {};
}

// Async because choose waits for the writer and must not run on the main thread. A null panel
// still registers the command, which then answers with an error.
ErrorOr<void> register_save_export(Registry& registry, SavePanel* panel) {
    return registry.add<std::string, Bytes>("save_export", Kind::Async, {"name", "bytes"},
                                            [panel](const Context&, std::string name, Bytes bytes) -> Result {
                                                if (!panel) return Error("saving exports is not available");
                                                const auto chosen = TRY(panel->choose(clean_export_name(name)));
                                                // An empty choice means the writer cancelled, which
                                                // is reported as null and not as an error.
                                                if (!chosen) return Reply::null();
                                                TRY(write_file_atomically(*chosen, bytes));
                                                const std::string path = utf8_text(chosen->string());
                                                log::info("[export] wrote " + std::to_string(bytes.size()) +
                                                          " bytes to " + path);
                                                return Reply(Json(path));
                                            });
}

} // namespace penwold::commands
