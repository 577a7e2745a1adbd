// Reading uploaded archives: every defence against a hostile ZIP (on the
// generated fixtures of fixtures/import/files), the archive layout's own
// refusals, and the multipart form an upload comes in.

#include "http/multipart.hpp"
#include "transfer/project_archive.hpp"
#include "transfer/zip_archive.hpp"

#include "base/error.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace penwold;

namespace {

// Reads a fixture in binary mode, because any newline translation would damage an archive. A file
// that cannot be opened fails the test by name and yields an empty string.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(PENWOLD_FIXTURES_DIR) + "/import/files/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The refusal's message, or "" when the call went through.
template <class F>
std::string refusal(F&& call) {
    // Catches base::Error alone, so another exception type escapes and GoogleTest reports it as a
    // failure. As "" stands for "accepted", a search for a reason in it finds nothing and the
    // calling test fails.
    try {
        call();
    } catch (const base::Error& e) {
        EXPECT_EQ(e.kind(), base::ErrorKind::bad_input) << e.what();
        return e.what();
    }
    return "";
}

TEST(ZipDefences, EveryHostileArchiveIsRefusedSayingWhy) {
    struct Case {
        const char* file;
        const char* reason;
    };
    const std::vector<Case> cases = {
            {"bomb.zip", "inflates past"},
            {"bomb-lying.zip", "inflates past"}, // its header claims 10 bytes
            {"traversal.zip", "leaves its folder"},
            {"absolute.zip", "absolute path"},
            {"drive.zip", "backslash"},
            {"backslash.zip", "backslash"},
            {"many.zip", "more than 5000 entries"},
            {"duplicate.zip", "appears twice"},
            {"truncated.zip", "cut short"},
            {"latin1.txt", "not a ZIP file"},
    };
    for (const auto& c : cases) {
        const std::string bytes = fixture(c.file);
        // Default limits: these archives have to be refused by the settings a caller gets without
        // choosing any.
        const std::string why = refusal([&] { transfer::read_zip(bytes, transfer::ZipLimits{}); });
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.file << ": " << why;
    }
}

TEST(ZipDefences, LimitsHoldOnInflatedBytesWhateverTheHeadersSay) {
    // Small text that compresses well: the per-entry, total and ratio limits
    // each trip on their own.
    const std::string text(3 * 1024 * 1024, 'a');
    const std::string archive = transfer::write_zip({{"a.txt", text}, {"b.txt", text}});
    struct Case {
        transfer::ZipLimits limits;
        const char* reason;
    };
    // Three sets with one tight limit each, and one that should let the archive through.
    transfer::ZipLimits entry, total, ratio, roomy;
    // One text is 3 MiB, over this 2 MiB limit, so the first entry already trips it.
    entry.max_entry_bytes = 2 * 1024 * 1024;
    // Each text fits by itself, but the two come to 6 MiB, which is over 5 MiB. The refusal
    // therefore comes during the second entry.
    total.max_total_bytes = 5 * 1024 * 1024;
    // A run of one letter deflates to far less than a fiftieth of its size, so the ratio trips
    // while the sizes are still allowed.
    ratio.max_ratio = 50;
    // Such a text would break an ordinary ratio limit as well, so the ratio is lifted out of the
    // way here. Otherwise it could trip first and hide the limit under test.
    entry.max_ratio = total.max_ratio = roomy.max_ratio = 100000;
    const std::vector<Case> cases = {
            {entry, "\"a.txt\" inflates past 2097152 bytes"},
            {total, "the entries inflate past 5242880 bytes"},
            {ratio, "inflates more than 50 times"},
    };
    for (const auto& c : cases) {
        const std::string why = refusal([&] { transfer::read_zip(archive, c.limits); });
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // The same archive is read in full under roomy limits, which shows that the limits caused the
    // refusals above and not a fault in the archive.
    auto entries = transfer::read_zip(archive, roomy);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries["b.txt"], text);
}

TEST(ZipDefences, NamesThatLeaveTheirFolderAreRefused) {
    for (const char* name : {"a/../b.txt", "./a.txt", "a//b.txt", "d:evil.txt", "a\tb.txt"}) {
        // The archive is written outside refusal(), so only an error from reading counts.
        // write_zip puts such names in as given.
        const std::string archive = transfer::write_zip({{name, "x"}});
        EXPECT_NE(refusal([&] { transfer::read_zip(archive, {}); }), "") << name;
    }
    // Directory entries are left out; dots inside a name are fine.
    auto entries = transfer::read_zip(transfer::write_zip({{"book/", ""}, {"book/v1..2.txt", "x"}}), {});
    // "book/" is gone and just the file remains. The two dots in "v1..2.txt" are part of a longer
    // name and not a ".." step, so they must pass.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, "book/v1..2.txt");
}

TEST(ArchiveLayout, WhatIsNotTheLayoutIsRefused) {
    struct Case {
        const char* file;
        const char* reason;
    };
    // These files get past the ZIP reader or fail in it, as "leaves its folder" does, and the
    // reason tells which check spoke. A case that is refused for another reason fails the test.
    const std::vector<Case> cases = {
            {"project-archive.zip", "has no project"},
            {"archive-version-2.zip", "format version 2 is not supported"},
            {"archive-stray-entry.zip", "leaves its folder"},
            {"archive-extra-entry.zip", "notes/extra.md is not part of the layout"},
            {"archive-missing-document.zip", "documents/d1.txt is missing"},
            {"archive-child-first.zip", "its parent does not come before it"},
            {"archive-bad-json.zip", "project.json is not JSON"},
            {"folder.zip", "holds no project.json"},
    };
    for (const auto& c : cases) {
        const std::string bytes = fixture(c.file);
        const std::string why = refusal([&] { transfer::read_project_archive(bytes, "u1", {}); });
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.file << ": " << why;
    }
}

TEST(ArchiveLayout, AnArchiveUnderOneTopFolderReadsLikeOneWithout) {
    // The archive is taken apart and packed again with "Salt/" before each name, so project.json
    // becomes Salt/project.json. Both forms then have to give the same project.
    const std::string plain = fixture("archive-salt.zip");
    auto entries = transfer::read_zip(plain, {});
    std::vector<std::pair<std::string, std::string>> nested;
    for (const auto& [name, data] : entries) nested.emplace_back("Salt/" + name, data);
    for (const std::string& bytes : {plain, transfer::write_zip(nested)}) {
        auto project = transfer::read_project_archive(bytes, "u1", {});
        EXPECT_EQ(project.name, "Salt");
        // Stops the test before nodes[1] is read out of range.
        ASSERT_EQ(project.nodes.size(), 2u);
        EXPECT_EQ(project.nodes[0].node_kind, "folder");
        // A parent is given as an index into nodes. The folder is at 0 and its document at 1, in
        // keeping with the rule that a parent comes before its children.
        EXPECT_EQ(project.nodes[1].parent, std::optional<std::size_t>(0));
        EXPECT_EQ(project.nodes[1].status, "canon");
        EXPECT_EQ(project.nodes[1].content_text, "Mara lands.");
        EXPECT_EQ(project.nodes[1].synopsis, std::optional<std::string>("Mara lands."));
    }
}

TEST(ArchiveLayout, TreeLimitsOfAProjectHold) {
    transfer::ArchiveLimits limits;
    // The archive holds a document inside a folder, which is already one level too many for a
    // depth of 1.
    limits.tree.max_depth = 1;
    EXPECT_NE(refusal([&] {
                  transfer::read_project_archive(fixture("archive-salt.zip"), "u1", limits);
              }).find("nests deeper than 1"),
              std::string::npos);
    // Back to the defaults first. With the depth still at 1, that limit could refuse the archive
    // before the node count is reached.
    limits = {};
    limits.tree.max_nodes = 1;
    EXPECT_NE(refusal([&] {
                  transfer::read_project_archive(fixture("archive-salt.zip"), "u1", limits);
              }).find("more than 1 nodes"),
              std::string::npos);
}

TEST(Multipart, PartsAreReadWithTheirNamesAndBytes) {
    // The quoted boundary contains a semicolon, the character that also separates parameters.
    // Splitting without regard to quotes would give "xy" instead of "xy;z".
    auto boundary = http::multipart_boundary("multipart/form-data; charset=utf-8; boundary=\"xy;z\"");
    ASSERT_TRUE(boundary);
    EXPECT_EQ(*boundary, "xy;z");
    EXPECT_FALSE(http::multipart_boundary("application/json"));
    // The right type without a boundary is no use either, since there is nothing to split the body
    // by.
    EXPECT_FALSE(http::multipart_boundary("multipart/form-data"));

    // The length is passed because the data holds a NUL, where a plain literal would end. It also
    // contains CR LF and "--xy;", which is the delimiter without its final "z", so a match on less
    // than the whole delimiter would cut the part short.
    const std::string bytes("PK\0\r\n--xy;", 10); // a part's bytes may hold CR LF and dashes
    // The closing "\r\n--xy;z--\r\n" is 12 characters, which is what the cut-off case further down
    // removes. The filename has a semicolon inside its quotes, like the boundary.
    const std::string body = "--xy;z\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n"
                             "--xy;z\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a;b.zip\"\r\n"
                             "Content-Type: application/zip\r\n\r\n" +
                             bytes + "\r\n--xy;z--\r\n";
    auto parts = http::parse_multipart(body, "xy;z");
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].name, "note");
    EXPECT_EQ((*parts)[0].body, "hi");
    EXPECT_EQ((*parts)[1].name, "file");
    EXPECT_EQ((*parts)[1].filename, std::optional<std::string>("a;b.zip"));
    EXPECT_EQ((*parts)[1].content_type, "application/zip");
    // Compares all ten bytes: the line break before the delimiter belongs to the delimiter and not
    // to the part.
    EXPECT_EQ((*parts)[1].body, bytes);

    // Cut short: no closing boundary, or a part's headers never end.
    EXPECT_FALSE(http::parse_multipart(body.substr(0, body.size() - 12), "xy;z"));
    // Here the input ends inside a header line, with no blank line to begin the part's body.
    EXPECT_FALSE(http::parse_multipart("--xy;z\r\nContent-Disposition: form-data", "xy;z"));
    EXPECT_FALSE(http::parse_multipart("no boundary here", "xy;z"));
}

} // namespace
