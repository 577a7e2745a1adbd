// save_export: the proposed name, the answer of the panel and the atomic
// write, with a scripted panel in place of the system's.

#include "temp_dir.h"

#include "commands/platform_commands.h"
#include "commands/save_export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace penwold;
using namespace penwold::commands;

namespace {

const Caller main_page{"main", "http://127.0.0.1:5274/"};

// Opened in binary so the bytes come back unchanged. A file that cannot be opened reads as an
// empty string.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Notes each proposed name and hands back whatever answer holds at that moment. A path means the
// user chose a place, an empty optional means cancelled, and an Error means the panel itself
// failed.
struct ScriptedPanel final : SavePanel {
    ErrorOr<std::optional<std::filesystem::path>> choose(const std::string& name) override {
        proposed.push_back(name);
        return answer;
    }
    // Starts as a success holding no path, so a test that never sets it plays a user who cancels.
    ErrorOr<std::optional<std::filesystem::path>> answer = std::optional<std::filesystem::path>();
    std::vector<std::string> proposed;
};

class SaveExport : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformServices services;
        // The command gets a pointer to the fixture's panel, so an answer set later in a test body
        // still reaches it.
        services.save_panel = &panel;
        ASSERT_FALSE(register_platform_commands(registry, services).is_error());
    }
    // Runs the command the way the page does, through the registry: decode checks and binds the
    // arguments, then the bound command is called. A decoding error comes back as a Result too, so
    // tests handle both kinds of failure alike.
    Result save(const std::string& name, const std::string& bytes) {
        Json list = Json::array();
        // Going through unsigned char keeps high bytes positive: '\xff' is sent as 255, not as -1.
        for (unsigned char c : bytes) list.push_back(static_cast<unsigned>(c));
        auto bound = registry.find("save_export")
                             ->decode(Json{{"name", name}, {"bytes", list}}, Context{main_page, nullptr});
        return bound.is_error() ? Result(bound.release_error()) : bound.value()();
    }
    ScriptedPanel panel;
    Registry registry;
    penwold::testing::TempDir dir;
};

// Both slash and backslash separate pieces, so "a/b\\c.md" gives "c.md". If the last piece is
// empty or blank, as in "dir/", the default name is used. The name with a zero byte is built with
// its length, 11, or it would end at "Spr"; the zero byte is dropped and the rest kept.
TEST(ExportName, OnlyTheLastPieceIsProposed) {
    const struct {
        std::string given;
        std::string proposed;
    } cases[] = {
            {"Spring.epub", "Spring.epub"},
            {"../../etc/Spring.pdf", "Spring.pdf"},
            {"folder\\sub\\Spring.docx", "Spring.docx"},
            {"a/b\\c.md", "c.md"},
            {"   ", "penwold-export"},
            {"", "penwold-export"},
            {"dir/", "penwold-export"},
            {std::string("Spr\0ing.pdf", 11), "Spring.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_export_name(c.given), c.proposed) << c.given;
}

TEST_F(SaveExport, WritesTheBytesWhereThePanelSaysAndRepliesWithThePath) {
    const auto target = dir.path / "Spring.epub";
    panel.answer = std::optional<std::filesystem::path>(target);
    // The length 6 keeps the zero byte and the 0xff after it, so the test covers content that is
    // not text.
    auto reply = save("../Spring.epub", std::string("PK\x03\x04\0\xff", 6));
    ASSERT_FALSE(reply.is_error()) << reply.error().message();
    EXPECT_EQ(reply.value().json(), Json(target.string()));
    EXPECT_EQ(panel.proposed, std::vector<std::string>{"Spring.epub"});
    EXPECT_EQ(read(target), std::string("PK\x03\x04\0\xff", 6));
    // Nothing but the file is left in the folder (no temporary file).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()), 1);
}

TEST_F(SaveExport, ReplacesAnExistingFileWhole) {
    const auto target = dir.path / "book.md";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // save runs. It is longer than "new", so writing over it without truncating would leave a tail
    // behind.
    std::ofstream(target) << "a much longer text that was there before";
    panel.answer = std::optional<std::filesystem::path>(target);
    ASSERT_FALSE(save("book.md", "new").is_error());
    EXPECT_EQ(read(target), "new");
}

TEST_F(SaveExport, CancellingRepliesNullAndWritesNothing) {
    auto reply = save("book.md", "text");
    ASSERT_FALSE(reply.is_error());
    EXPECT_TRUE(reply.value().json().is_null());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// Covers two sources of failure: the write, whose message must contain the system's text for a
// missing folder, and the panel, whose own error must arrive word for word.
TEST_F(SaveExport, FailuresReplyWithTheSystemsText) {
    panel.answer = std::optional<std::filesystem::path>(dir.path / "missing-folder" / "book.md");
    auto reply = save("book.md", "text");
    ASSERT_TRUE(reply.is_error());
    EXPECT_NE(reply.error().message().find("No such file or directory"), std::string::npos) << reply.error().message();

    panel.answer = Error("the chosen location is not a file on this computer");
    reply = save("book.md", "text");
    ASSERT_TRUE(reply.is_error());
    EXPECT_EQ(reply.error().message(), "the chosen location is not a file on this computer");
}

TEST_F(SaveExport, AFolderWithoutWritePermissionGivesThePermissionError) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder; the permission case needs an ordinary account";
    const auto locked = dir.path / "locked";
    std::filesystem::create_directory(locked);
    // 0555 lets the folder be read and entered, but no file can be created in it.
    chmod(locked.c_str(), 0555);
    panel.answer = std::optional<std::filesystem::path>(locked / "book.md");
    auto reply = save("book.md", "text");
    // Restored before the assertions, since a failing ASSERT_TRUE leaves the test at once and the
    // folder would stay locked.
    chmod(locked.c_str(), 0755);
    ASSERT_TRUE(reply.is_error());
    EXPECT_NE(reply.error().message().find("Permission denied"), std::string::npos) << reply.error().message();
}

} // namespace
