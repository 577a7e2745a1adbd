/*
 * Installs an update beside the running version and then switches to it. The layout is a root
 * holding `versions/<version>/bin/...` and a `current` symlink to one of those folders;
 * installation_root derives that root from the executable's path. install_archive unpacks into a
 * staging folder, checks that the program is there, flushes everything to disk, renames the folder
 * into place and finally swaps the link. That order matters: until the last rename `current` still
 * names the old version, so an interruption leaves a working installation.
 */
#include "updates/install.h"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace penwold::updates {

namespace fs = std::filesystem;

namespace {

// The version becomes a folder name, so separators are excluded and a leading dot is refused,
// which rules out ".." and names that look like staging folders. "1.4.0-beta+7" passes.
bool safe_version(std::string_view version) {
    if (version.empty() || version.size() > 64 || version[0] == '.') return false;
    for (char c : version)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
              c == '+'))
            return false;
    return true;
}

// Ten characters from 0-9 and a-z, to keep temporary names from colliding: 9 gives '9', 10 gives
// 'a' and 35 gives 'z'.
std::string random_suffix() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 35);
    std::string out;
    for (int i = 0; i < 10; ++i) {
        unsigned d = digit(device);
        out += static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    }
    return out;
}

// Best effort: a path that cannot be opened is skipped without a report. O_NOFOLLOW makes the open
// fail on a symlink instead of flushing its target.
void sync_path(const fs::path& path, int flags) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Flushing a folder puts its entries on disk, which is what makes a file creation or a rename
// inside it last through a power cut.
void sync_folder(const fs::path& folder) {
    sync_path(folder, O_DIRECTORY);
}

// Every file and folder under `root` on disk, the folders after what they hold.
void sync_tree(const fs::path& root) {
    std::error_code ec;
    std::vector<fs::path> folders{root};
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec))
            folders.push_back(it->path());
        else
            sync_path(it->path(), 0);
    }
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) sync_folder(*folder);
}

// A path inside the archive that stays inside its folder: relative, no "..",
// no empty or "." steps that hide one.
bool contained(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
    std::size_t at = 0;
    // Whole steps are compared, so "a/../b" is refused while "a..b" passes. The <= allows for a
    // name ending in a slash, whose last step is empty.
    while (at <= name.size()) {
        auto slash = name.find('/', at);
        std::string_view step = name.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        if (step == "..") return false;
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return true;
}

ErrorOr<void> unpack(std::string_view archive_bytes, const fs::path& into) {
    struct archive* in = archive_read_new();
    struct archive* out = archive_write_disk_new();
    archive_read_support_filter_gzip(in);
    archive_read_support_format_tar(in);
    // Every name is checked below and then made absolute under `into`, so
    // libarchive's own refusal of absolute paths cannot be on; its guards
    // against ".." and writing through links stay.
    archive_write_disk_set_options(out, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    // Each way out goes through here so both archive handles are freed. The error text is copied
    // into the result before the call, because archive_error_string points into memory the handles
    // own.
    auto done = [&](ErrorOr<void> result) {
        archive_read_free(in);
        archive_write_free(out);
        return result;
    };
    if (archive_read_open_memory(in, archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK)
        return done(Error("the update archive is damaged, or not a gzip'd tar archive"));
    struct archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(in, &entry)) == ARCHIVE_OK) {
        std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        while (name.rfind("./", 0) == 0) name.erase(0, 2);
        // An entry for the archive's top folder, "./", is empty once stripped; the staging folder
        // already stands for it.
        if (name.empty()) continue;
        if (!contained(name)) return done(Error("the update holds a path outside its folder: " + name));
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR)
            return done(Error("the update holds a link or a special file: " + name));
        // libarchive records a hard link apart from the file type, so such an entry can pass the
        // type check above as a regular file.
        if (archive_entry_hardlink(entry)) return done(Error("the update holds a link: " + name));
        const std::string target = (into / name).string();
        archive_entry_set_pathname(entry, target.c_str());
        if (archive_write_header(out, entry) != ARCHIVE_OK)
            return done(Error(std::string("the update could not be unpacked: ") + archive_error_string(out)));
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int r = ARCHIVE_OK;
        while ((r = archive_read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK)
            if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
                return done(Error(std::string("the update could not be unpacked: ") + archive_error_string(out)));
        // The block loop ends on anything but ARCHIVE_OK, and just ARCHIVE_EOF means the entry was
        // read whole. Even a libarchive warning fails the install.
        if (r != ARCHIVE_EOF)
            return done(Error(std::string("the update archive is damaged: ") + archive_error_string(in)));
        if (archive_write_finish_entry(out) != ARCHIVE_OK)
            return done(Error(std::string("the update could not be unpacked: ") + archive_error_string(out)));
    }
    if (status != ARCHIVE_EOF)
        return done(Error(std::string("the update archive is damaged: ") + archive_error_string(in)));
    return done({});
}

} // namespace

ErrorOr<fs::path> installation_root(const fs::path& executable) {
    std::error_code ec;
    // Resolving links first matters when the program was started through `current`:
    // root/current/bin/penwold becomes root/versions/1.4.0/bin/penwold, from which two steps up
    // give the version folder and two more the root.
    const fs::path exe = fs::canonical(executable, ec);
    if (ec) return Error("this program cannot find where it is installed");
    const fs::path version_folder = exe.parent_path().parent_path();
    const fs::path root = version_folder.parent_path().parent_path();
    if (exe.parent_path().filename() != "bin" || version_folder.parent_path().filename() != "versions" ||
        !fs::is_symlink(root / "current", ec))
        return Error("this copy of Penwold is not installed where it can update itself (" + exe.parent_path().string() +
                     "); update it the way it was installed");
    return root;
}

ErrorOr<fs::path> install_archive(const fs::path& root, std::string_view version, std::string_view archive) {
    if (!safe_version(version)) return Error("the update's version cannot name a folder");
    std::error_code ec;
    const fs::path versions = root / "versions";
    const fs::path target = versions / std::string(version);
    const fs::path current = root / "current";
    // Resolved before the link moves, so it goes on naming the old version for the clean-up at the
    // end. It is empty when `current` cannot be resolved.
    const fs::path running = fs::canonical(current, ec);
    // Without this check, reinstalling the current version would reach the remove_all of `target`
    // below and delete the program in use.
    if (!ec && fs::equivalent(running, target, ec))
        return Error("version " + std::string(version) + " is installed already");

    // Leftovers of an install that was cut short.
    for (const auto& entry : fs::directory_iterator(versions, ec))
        if (entry.path().filename().string().rfind(".incoming-", 0) == 0) fs::remove_all(entry.path(), ec);

    // Staging sits inside `versions` so the later rename stays within one folder, and its prefix
    // lets the next install find and remove it after an interruption.
    const fs::path staging = versions / (".incoming-" + std::string(version) + "-" + random_suffix());
    // create_directory also answers false for a folder that already exists, so unpacking always
    // starts in a new one.
    if (!fs::create_directory(staging, ec)) return Error("the update cannot be unpacked in " + versions.string());
    auto unpacked = unpack(archive, staging);
    if (unpacked.is_error()) {
        fs::remove_all(staging, ec);
        return unpacked.error();
    }
    struct stat program {};
    if (::stat((staging / "bin" / "penwold").c_str(), &program) != 0 || !S_ISREG(program.st_mode) ||
        !(program.st_mode & S_IXUSR)) {
        fs::remove_all(staging, ec);
        return Error("the update holds no bin/penwold program");
    }
    sync_tree(staging); // every unpacked byte is on disk before anything names it

    // A rename cannot replace a folder that has contents, so the old one has to go first.
    fs::remove_all(target, ec); // a version unpacked before but never made current
    fs::rename(staging, target, ec);
    if (ec) {
        fs::remove_all(staging, ec);
        return Error("the update could not be put in place: " + ec.message());
    }
    // The version folder's new name is flushed before `current` is pointed at it.
    sync_folder(versions);

    // A symlink cannot be created over an existing name, but a rename can replace one, so the link
    // is made under a temporary name first. Its target is relative, such as versions/1.4.0, and
    // keeps working if the root is moved.
    const fs::path link = root / (".current-" + random_suffix());
    fs::create_symlink(fs::path("versions") / std::string(version), link, ec);
    if (ec) return Error("the update could not be made current: " + ec.message());
    fs::rename(link, current, ec); // atomic: `current` names the old version or the new, never neither
    if (ec) {
        fs::remove(link, ec);
        return Error("the update could not be made current: " + ec.message());
    }
    sync_folder(root);

    // Keep the new version and the one it replaced.
    for (const auto& entry : fs::directory_iterator(versions, ec)) {
        // With 1.2 and 1.3 present and 1.3 running, installing 1.4 removes 1.2. A folder that
        // cannot be removed does not fail the install, as the switch is already done.
        std::error_code same;
        if (fs::equivalent(entry.path(), target, same) ||
            (!running.empty() && fs::equivalent(entry.path(), running, same)))
            continue;
        fs::remove_all(entry.path(), same);
    }
    // The path goes through `current` rather than the version folder, so it follows later switches
    // too.
    return current / "bin" / "penwold";
}

} // namespace penwold::updates
