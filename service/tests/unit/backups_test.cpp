// The backups' own pieces: tokens sealed at rest, and the names backups get.

#include "backups/backup_service.hpp"
#include "backups/token_box.hpp"
#include "base/error.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using penwold::backups::TokenBox;

// 64 hex digits make the 32 bytes of a key.
const std::string kHexKey(64, 'a');

// The random number keeps test runs apart that share the system's temporary folder. Removing the
// folder is up to the caller.
fs::path fresh_folder() {
    std::random_device random;
    fs::path dir = fs::temp_directory_path() / ("penwold-token-box-" + std::to_string(random()));
    fs::create_directories(dir);
    return dir;
}

TEST(TokenBox, OpensOnlyWhatItsOwnKeySealed) {
    TokenBox box = TokenBox::from_text(kHexKey);
    const std::string token = "sl.secret-access-token";
    const std::string sealed = box.seal(token);
    EXPECT_EQ(sealed.find(token), std::string::npos);
    EXPECT_NE(box.seal(token), sealed) << "each seal takes a fresh nonce";
    EXPECT_EQ(box.open(sealed), token);

    std::string tampered = sealed;
    // Puts in 'B' where there was an 'A' and 'A' anywhere else, so the character is sure to change
    // whatever the seal contained.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    TokenBox other = TokenBox::from_text(std::string(64, 'b'));
    // A changed character, a cut end, a bare prefix, text that was never sealed and a token sealed
    // with another key. All five give an empty optional and no exception.
    for (const std::string& bad :
         {tampered, sealed.substr(0, sealed.size() - 4), std::string("s1."), std::string("plain"), other.seal(token)})
        EXPECT_FALSE(box.open(bad).has_value()) << bad;
}

TEST(TokenBox, TakesAKeyAsHexOrBase64urlOnly) {
    // A newline at the end is accepted, as a key file often has one.
    EXPECT_NO_THROW(TokenBox::from_text(kHexKey + "\n"));
    EXPECT_NO_THROW(TokenBox::from_text(std::string(43, 'A'))); // 32 bytes in Base64url
    // Wrong in length or alphabet: 62 hex digits are 31 bytes, 'z' is no hex digit and 64 of them
    // as Base64url would be 48 bytes, and 44 Base64url characters are 33 bytes.
    for (const std::string& bad : {std::string(), std::string(62, 'a'), std::string(64, 'z'), std::string(44, 'A'),
                                   std::string("not a key at all")})
        EXPECT_THROW(TokenBox::from_text(bad), penwold::base::Error) << bad;
}

TEST(TokenBox, MakesItsKeyFileOnceAndPrivately) {
    const fs::path dir = fresh_folder();
    const fs::path file = dir / "dropbox-token-key";
    // The file does not exist yet, so from_file has to make both the key and the file.
    const std::string sealed = TokenBox::from_file(file).seal("kept");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds. What is left must be read and
    // write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The next start reads the same key.
    EXPECT_EQ(TokenBox::from_file(file).open(sealed), "kept");

    // The mode becomes 0640, and a key that the group can read is refused even though its content
    // is still good.
    fs::permissions(file, fs::perms::group_read, fs::perm_options::add);
    EXPECT_THROW(TokenBox::from_file(file), penwold::base::Error);
    fs::remove_all(dir);
}

TEST(BackupNames, AreNamedByTimeAndOnlyTheirShapeCounts) {
    using namespace std::chrono;
    const system_clock::time_point at =
            sys_days{year{2027} / 1 / 3} + hours{21} + minutes{4} + seconds{5} + milliseconds{120};
    struct Case {
        std::string project;
        std::string name;
    };
    // Characters that do not belong in a file name each become "_", so ": a/b?*" turns into "_
    // a_b__", while the accented letters stay. Blanks in front and dots at the end are dropped,
    // and an empty name becomes "Project".
    for (const Case& c : {Case{"Tide", "2027-01-03 21-04-05.120 Tide.zip"},
                          Case{"Été: a/b?*", "2027-01-03 21-04-05.120 Été_ a_b__.zip"},
                          Case{"  trailing dots...", "2027-01-03 21-04-05.120 trailing dots.zip"},
                          Case{"", "2027-01-03 21-04-05.120 Project.zip"}}) {
        EXPECT_EQ(penwold::backups::backup_file_name(c.project, at), c.name);
        EXPECT_TRUE(penwold::backups::is_backup_file_name(c.name)) << c.name;
    }
    // No time at all, a date without the time of day, another extension, nothing after the time,
    // and a letter where the year starts.
    for (const char* other : {"notes.zip", "2027-01-03 Tide.zip", "2027-01-03 21-04-05.120 Tide.txt",
                              "2027-01-03 21-04-05.120 .zip", "x027-01-03 21-04-05.120 Tide.zip"})
        EXPECT_FALSE(penwold::backups::is_backup_file_name(other)) << other;
}

} // namespace
