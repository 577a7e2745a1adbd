// Updates: minisign signatures made by the real minisign tool, the release
// feed, the version order, and installing into version folders, also when the
// installer is killed half-way.

#include "temp_dir.h"
#include "updates/feed.h"
#include "updates/install.h"
#include "updates/minisign.h"
#include "updates/updater.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace penwold;
using namespace penwold::updates;
using penwold::testing::TempDir;

// A file that cannot be opened reads as an empty string, so a missing file shows up later as a
// failed comparison, not here.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream is closed at the end of its statement, so the whole text is on disk before
// a caller starts minisign or Python on it.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Returns the raw status of the shell, which callers compare only with 0. The text reaches the
// shell unescaped, so any quoting is up to the caller.
int run(const std::string& command) {
    return std::system(command.c_str());
}

// Packs three bytes into 24 bits and writes them as four 6-bit characters: the six bytes of
// "hello\n" become the eight characters aGVsbG8K. The casts to unsigned char matter where char is
// signed, since a byte above 127 would otherwise set all the higher bits of v.
std::string base64_of(const std::string& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as a sum because size() is unsigned: size() - 2 would wrap round for inputs shorter
    // than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += table[(v >> s) & 63];
    }
    // One or two bytes are left over. One byte gives two characters and "==", two give three
    // characters and "=". For "M" (0x4D), v is 0x4D0000, its top two groups are 19 and 16, and the
    // result is "TQ==".
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (i + 1 < bytes.size() ? (unsigned char)bytes[i + 1] << 8 : 0);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A release-signing key made by minisign, and signatures made with it.
struct SigningKey {
    // Holds the key pair, and also m and m.minisig from the latest call to sign, which the next
    // call overwrites.
    TempDir dir;
    std::string encoded_public; // as the settings hold it

    SigningKey() {
        // ADD_FAILURE does not stop the constructor, so the test goes on and fails further down as
        // well; this message is the one that gives the cause.
        if (run("command -v minisign >/dev/null") != 0)
            ADD_FAILURE() << "minisign is not installed (scripts/install-deps.sh installs it)";
        // -W makes a key without a password, so neither this command nor the signing stops to ask
        // for one.
        run("minisign -G -W -p " + (dir.path / "k.pub").string() + " -s " + (dir.path / "k.sec").string() +
            " >/dev/null 2>&1");
        // The whole public key file is encoded, its comment line included, so the key inside it
        // ends up in Base64 twice.
        encoded_public = base64_of(read_file(dir.path / "k.pub"));
    }
    // The Base64 of the signature file for `content`, with `trusted` as its trusted comment.
    std::string sign(const std::string& content, const std::string& trusted, bool legacy = false) const {
        // Every call signs the same file name, so calls on one key must follow one another and
        // never overlap.
        write_file(dir.path / "m", content);
        // Without this, a signing run that failed would hand back the signature of the previous
        // content as if it were new.
        fs::remove(dir.path / "m.minisig");
        // -l asks for the older signature form, made over the content itself and not over its
        // hash. The trusted comment stands between single quotes for the shell, so it must not
        // contain one.
        run("minisign -S -W " + std::string(legacy ? "-l " : "") + "-s " + (dir.path / "k.sec").string() + " -m " +
            (dir.path / "m").string() + " -t '" + trusted + "' >/dev/null 2>&1");
        return base64_of(read_file(dir.path / "m.minisig"));
    }
};

// The pair is generated on the first call and then shared by the tests of this process, which
// saves a minisign run for each test.
const SigningKey& release_key() {
    static SigningKey key;
    return key;
}
// A second, unrelated pair, for signatures that are well formed but come from the wrong signer.
const SigningKey& other_key() {
    static SigningKey key;
    return key;
}

// Runs the three steps in order and returns the message of the first that fails, or "ok". A bad
// key is therefore reported before the signature is even parsed.
std::string verify_text(const std::string& key, const std::string& signature, const std::string& message) {
    auto k = parse_public_key(key);
    if (k.is_error()) return k.error().message();
    auto s = parse_signature(signature);
    if (s.is_error()) return s.error().message();
    auto v = verify(k.value(), s.value(), message);
    return v.is_error() ? v.error().message() : "ok";
}

TEST(UpdateSignatures, WhatTheCheckAnswers) {
    const auto& key = release_key();
    const std::string archive = "the archive's bytes\n";
    const std::string good = key.sign(archive, "version:1.2.0 file:penwold.tar.gz");
    // Reads the file that the sign call above left behind. It has to happen before the legacy case
    // below signs again and replaces it.
    std::string altered_comment = read_file(key.dir.path / "m.minisig");
    // Both texts are 13 characters long, so only the version digits change. The signature over the
    // archive still fits; what no longer fits is the second signature, which covers the trusted
    // comment, and the table expects a message of its own for that.
    altered_comment.replace(altered_comment.find("version:1.2.0"), 13, "version:9.9.9");
    struct Case {
        const char* what;
        std::string key, signature, message, expected;
    };
    const Case cases[] = {
            {"a good signature (hashed first, minisign's default)", key.encoded_public, good, archive, "ok"},
            {"a good legacy signature", key.encoded_public, key.sign(archive, "version:1.2.0", true), archive, "ok"},
            {"other bytes", key.encoded_public, good, archive + "x", "the download does not match its signature"},
            {"a truncated download", key.encoded_public, good, archive.substr(0, 5),
             "the download does not match its signature"},
            {"another key", other_key().encoded_public, good, archive, "the release was signed with another key"},
            {"a trusted comment changed", key.encoded_public, base64_of(altered_comment), archive,
             "the signature's trusted comment was altered"},
            {"not Base64", key.encoded_public, "!!!", archive,
             "the release signature cannot be read: it is not Base64 text"},
            {"not a signature file", key.encoded_public, base64_of("hello\n"), archive,
             "the release signature is not a minisign signature file"},
            {"no key", "", good, archive, "the update key is not a minisign public key file"},
    };
    // Cases are compared by their exact message, so a check that fails for the wrong reason fails
    // the test too.
    for (const auto& c : cases) EXPECT_EQ(verify_text(c.key, c.signature, c.message), c.expected) << c.what;

    auto signature = parse_signature(good);
    ASSERT_FALSE(signature.is_error());
    EXPECT_EQ(trusted_field(signature.value(), "version").value_or(""), "1.2.0");
    EXPECT_EQ(trusted_field(signature.value(), "file").value_or(""), "penwold.tar.gz");
    // "vers" is only the beginning of "version": a field is found by its whole name, not by a
    // prefix.
    EXPECT_FALSE(trusted_field(signature.value(), "vers").has_value());
}

TEST(UpdateFeed, VersionsInTheirOrder) {
    struct Case {
        const char* a;
        const char* b;
        // -1, 0 or 1 as a stands before, level with or after b, and no value when one of the two
        // is not a full version.
        std::optional<int> order;
    };
    // Numbers compare as numbers: 1.2.0 is before 1.10.0 and beta.2 before beta.11, though plain
    // text order says the opposite. A pre-release comes before its release, a numeric label before
    // a word, and build data after "+" does not count. The last three have no order: a part is
    // missing, a number starts with 0, or the label after "-" is empty.
    const Case cases[] = {
            {"1.2.0", "1.10.0", -1},
            {"2.0.0", "1.99.99", 1},
            {"1.0.0", "1.0.0", 0},
            {"1.0.0-beta.2", "1.0.0", -1},
            {"1.0.0-beta.2", "1.0.0-beta.11", -1},
            {"1.0.0-alpha", "1.0.0-1", 1},
            {"1.0.0+build.7", "1.0.0", 0},
            {"1.0", "1.0.0", std::nullopt},
            {"01.0.0", "1.0.0", std::nullopt},
            {"1.0.0-", "1.0.0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateFeed, ANewerReleaseForThisPlatform) {
    const std::string feed =
            R"({"version":"v1.3.0","notes":"Find everywhere.\n\nMore.","pub_date":"2027-01-03T10:00:00Z",
        "platforms":{"linux-x86_64":{"url":"https://example.org/p.tar.gz","signature":"c2ln"}}})";
    // The feed says "v1.3.0" and the result "1.3.0": the leading v is dropped, so the version can
    // be compared and shown in one form.
    auto newer = read_feed(feed, "1.2.0", "linux-x86_64");
    ASSERT_FALSE(newer.is_error()) << newer.error().message();
    ASSERT_TRUE(newer.value().has_value());
    EXPECT_EQ(newer.value()->version, "1.3.0");
    EXPECT_EQ(newer.value()->notes, "Find everywhere.\n\nMore.");
    EXPECT_EQ(newer.value()->url, "https://example.org/p.tar.gz");

    // The same version and a later one both give a successful but empty result, so an older feed
    // never leads to a downgrade.
    for (const char* running : {"1.3.0", "1.4.0"}) {
        auto same = read_feed(feed, running, "linux-x86_64");
        ASSERT_FALSE(same.is_error());
        EXPECT_FALSE(same.value().has_value()) << "running " << running;
    }
    // A newer release that lacks this platform is an error, not an empty result, so the user is
    // not told that all is up to date.
    auto elsewhere = read_feed(feed, "1.2.0", "linux-aarch64");
    ASSERT_TRUE(elsewhere.is_error());
    EXPECT_EQ(elsewhere.error().message(),
              "the platform linux-aarch64 was not found in the response `platforms` object");
    // Valid JSON is not enough: the feed must be an object, and its version must be a real
    // version.
    EXPECT_TRUE(read_feed("[1]", "1.0.0", "linux-x86_64").is_error());
    EXPECT_TRUE(read_feed(R"({"version":"soon"})", "1.0.0", "linux-x86_64").is_error());
    // The version is compared before the platform is looked up. Otherwise the empty platforms
    // object would give the same error as the missing platform above.
    EXPECT_FALSE(read_feed(R"({"version":"0.1.0","platforms":{}})", "0.1.0", "linux-x86_64").value().has_value())
            << "an empty feed offers nothing";
}

// ---- installing

// An installation of `version` under `root`, as a release unpacks it.
void make_installation(const fs::path& root, const std::string& version) {
    // The program is a script whose text names its version, so tests can tell which version is
    // current by reading it, without running it.
    write_file(root / "versions" / version / "bin" / "penwold", "#!/bin/sh\necho " + version + "\n");
    fs::permissions(root / "versions" / version / "bin" / "penwold", fs::perms::owner_all);
    // The target is relative to the folder of the link. Creating the link throws if current
    // already exists, so root has to be fresh.
    fs::create_directory_symlink(fs::path("versions") / version, root / "current");
}

// A gzip'd tar made by Python's tarfile from (name, content, kind) entries.
std::string make_archive(const fs::path& work, const std::string& entries_python) {
    // The archive and its script have fixed names in work and are replaced by each call. Earlier
    // results stay usable because the bytes are returned as a string.
    const fs::path out = work / "a.tar.gz";
    // The names go into the archive just as given, so a test can build entries such as
    // ../../escaped that an ordinary packing tool may rewrite. A file's size must be set by hand,
    // because addfile copies only that many bytes.
    const std::string script = "import io,tarfile,sys\n"
                               "t=tarfile.open(sys.argv[1],'w:gz')\n"
                               "for name,data,kind in " +
                               entries_python +
                               ":\n"
                               "  i=tarfile.TarInfo(name); i.mode=0o755\n"
                               "  if kind=='dir': i.type=tarfile.DIRTYPE; t.addfile(i)\n"
                               "  elif kind=='link': i.type=tarfile.SYMTYPE; i.linkname=data; t.addfile(i)\n"
                               "  else: b=data.encode(); i.size=len(b); t.addfile(i,io.BytesIO(b))\n"
                               "t.close()\n";
    write_file(work / "make.py", script);
    EXPECT_EQ(run("python3 " + (work / "make.py").string() + " " + out.string()), 0);
    return read_file(out);
}

// The doubled backslashes leave \n for Python to turn into a line break, so the program has
// exactly the text that make_installation writes for the same version. The padding only makes
// notes.txt, and with it the unpacking, larger.
std::string release_archive(const fs::path& work, const std::string& version, std::size_t padding = 0) {
    return make_archive(work, "[('bin/penwold', '#!/bin/sh\\necho " + version +
                                      "\\n', 'file'), ('share/penwold/notes.txt', '" + std::string(padding, 'x') +
                                      "', 'file')]");
}

// Returns the whole script, not just the number. It reads through the current link, so a link that
// leads nowhere gives an empty string.
std::string running_version(const fs::path& root) {
    return read_file(root / "current" / "bin" / "penwold");
}

TEST(UpdateInstall, ANewVersionBecomesCurrentAndTheOneBeforeIsKept) {
    TempDir dir;
    const fs::path root = dir.path / "penwold";
    make_installation(root, "1.0.0");
    // The program is named through the current link, and the root is still found. The canonical
    // form is compared because the temporary folder may itself be reached through a link.
    ASSERT_EQ(installation_root(root / "current" / "bin" / "penwold").value(), fs::canonical(root));

    auto installed = install_archive(root, "1.1.0", release_archive(dir.path, "1.1.0"));
    ASSERT_FALSE(installed.is_error()) << installed.error().message();
    EXPECT_EQ(running_version(root), "#!/bin/sh\necho 1.1.0\n");
    EXPECT_TRUE(fs::exists(root / "versions" / "1.0.0")) << "the version it replaced stays";
    // Compares the text stored in the link, not the folder it leads to: an absolute link would
    // reach the same folder and still fail here.
    EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions") / "1.1.0") << "a relative link";

    // After the third version, 1.2.0 is current, 1.1.0 is kept as the one before it, and 1.0.0 is
    // removed.
    ASSERT_FALSE(install_archive(root, "1.2.0", release_archive(dir.path, "1.2.0")).is_error());
    EXPECT_FALSE(fs::exists(root / "versions" / "1.0.0")) << "older ones go";
    EXPECT_TRUE(fs::exists(root / "versions" / "1.1.0"));
    EXPECT_EQ(install_archive(root, "1.2.0", release_archive(dir.path, "1.2.0")).error().message(),
              "version 1.2.0 is installed already");
}

TEST(UpdateInstall, BadArchivesChangeNothing) {
    TempDir dir;
    const fs::path root = dir.path / "penwold";
    make_installation(root, "1.0.0");
    const std::string good = release_archive(dir.path, "2.0.0");
    struct Case {
        const char* what;
        std::string version;
        std::string archive;
        std::string expected;
    };
    // Each archive has one defect, except in the last case, where the archive is good and the
    // version itself would climb out of the versions folder.
    const Case cases[] = {
            {"a path that climbs out", "2.0.0",
             make_archive(dir.path, "[('bin/penwold','x','file'),('../../escaped','x','file')]"),
             "the update holds a path outside its folder: ../../escaped"},
            {"an absolute path", "2.0.0", make_archive(dir.path, "[('/tmp/penwold-escaped','x','file')]"),
             "the update holds a path outside its folder: /tmp/penwold-escaped"},
            {"a link", "2.0.0", make_archive(dir.path, "[('bin/penwold','/bin/sh','link')]"),
             "the update holds a link or a special file: bin/penwold"},
            {"no program", "2.0.0", make_archive(dir.path, "[('README','x','file')]"),
             "the update holds no bin/penwold program"},
            {"a truncated download", "2.0.0", good.substr(0, good.size() / 2), "the update archive is damaged"},
            {"not an archive", "2.0.0", "hello", "the update archive is damaged, or not a gzip'd tar archive"},
            {"a version that names another folder", "../../x", good, "the update's version cannot name a folder"},
    };
    // The cases share one installation. That works because each install must fail and leave 1.0.0
    // as it was for the next case.
    for (const auto& c : cases) {
        auto result = install_archive(root, c.version, c.archive);
        ASSERT_TRUE(result.is_error()) << c.what;
        // Only the beginning is compared, so a message may go on with details after the expected
        // words.
        EXPECT_EQ(result.error().message().substr(0, c.expected.size()), c.expected) << c.what;
        EXPECT_EQ(running_version(root), "#!/bin/sh\necho 1.0.0\n") << c.what;
        // Lists everything in versions, so a leftover working folder under any other name is
        // noticed too.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(root / "versions")) left.push_back(entry.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"1.0.0"}) << c.what << ": nothing half-unpacked is left";
    }
    EXPECT_FALSE(fs::exists(dir.path / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/penwold-escaped"));
}

TEST(UpdateInstall, KilledAtAnyMomentTheNextStartFindsAWholeVersion) {
    TempDir dir;
    const fs::path root = dir.path / "penwold";
    make_installation(root, "1.0.0");
    // A few megabytes, so that a kill lands in every step of the install.
    const std::string archive = release_archive(dir.path, "1.1.0", 4 << 20);
    // Index 0 counts the rounds that ended on 1.0.0, index 1 those that ended on 1.1.0.
    int outcomes[2] = {0, 0};
    // The delay grows by 2.5 ms a round, from 0 to 57.5 ms, which moves the kill step by step
    // through the install.
    for (int round = 0; round < 24; ++round) {
        // The round before left 1.1.0 installed, and make_installation cannot create current over
        // an existing link.
        fs::remove_all(root);
        make_installation(root, "1.0.0");
        pid_t child = fork();
        if (child == 0) {
            auto done = install_archive(root, "1.1.0", archive);
            // _exit skips destructors and exit handlers. With a normal exit, the child could clean
            // up objects it shares with the test, such as the temporary folders the parent still
            // uses.
            _exit(done.is_error() ? 1 : 0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(round * 2500));
        // If the child has already finished, its process id stays reserved until waitpid, so the
        // signal cannot reach some other process.
        kill(child, SIGKILL);
        int status = 0;
        // Waiting comes before reading, so that nothing is still writing when the state is judged.
        waitpid(child, &status, 0);
        const std::string now = running_version(root);
        // Either whole version is right; an empty or mixed text would mean that the switch can be
        // seen half done.
        ASSERT_TRUE(now == "#!/bin/sh\necho 1.0.0\n" || now == "#!/bin/sh\necho 1.1.0\n")
                << "round " << round << ": " << now;
        // The comparison serves as the index: false is 0, true is 1.
        outcomes[now.find("1.1.0") != std::string::npos] += 1;
        // And the next install finishes the job.
        auto again = install_archive(root, "1.1.0", archive);
        // If the kill came after the switch, the second install may answer that 1.1.0 is installed
        // already, so success is demanded only when 1.0.0 was still current.
        if (now.find("1.0.0") != std::string::npos) ASSERT_FALSE(again.is_error()) << again.error().message();
        EXPECT_EQ(running_version(root), "#!/bin/sh\necho 1.1.0\n");
    }
    // Nothing is demanded of outcomes[1], since an install slower than the longest delay never
    // gets to the switch.
    EXPECT_GT(outcomes[0], 0) << "some kills came before the switch";
}

// ---- the updater, with the feed and the archive served by a function

struct Served {
    // From address to reply body; an address that is not in the map is answered like a missing
    // file.
    std::map<std::string, std::string> files;
    Fetch fetch() {
        // The function keeps a pointer to this object, so a Served must outlive the Updater that
        // uses it. A body of exactly limit bytes still passes.
        return [this](const std::string& url, std::size_t limit, const auto&) -> ErrorOr<std::string> {
            auto it = files.find(url);
            if (it == files.end()) return Error("the release server answered 404");
            if (it->second.size() > limit) return Error("the download is larger than an update may be");
            return it->second;
        };
    }
};

std::string feed_for(const std::string& version, const std::string& signature) {
    // The release is listed under platform_key(), so the feed fits whichever machine runs the
    // test. The archive address is fixed, and tests that download must serve that same address.
    return nlohmann::json{
            {"version", version},
            {"notes", "Notes"},
            {"pub_date", "2027-01-03T10:00:00Z"},
            {"platforms", {{platform_key(), {{"url", "https://releases.test/p.tar.gz"}, {"signature", signature}}}}}}
            .dump();
}

TEST(Updater, ChecksInstallsAndRefusesWhatItMust) {
    TempDir dir;
    const fs::path root = dir.path / "penwold";
    make_installation(root, "1.0.0");
    const std::string archive = release_archive(dir.path, "1.1.0");
    const auto& key = release_key();
    struct Case {
        const char* what;
        std::string feed_version;
        std::string signature;
        std::string served_archive;
        std::string expected; // "ok" or the install's error
    };
    // The first two signatures fit the archive and the key, so only the version in the trusted
    // comment gives them away. The good release must stay last: it changes the shared
    // installation, which the cases before it expect to find at 1.0.0.
    const Case cases[] = {
            {"an old release signed correctly, offered as new", "1.1.0", key.sign(archive, "version:0.9.0"), archive,
             "the signature is for version 0.9.0, not 1.1.0 as the feed says"},
            {"a signature without a version", "1.1.0", key.sign(archive, "timestamp:1"), archive,
             "the signature is for version (none), not 1.1.0 as the feed says"},
            {"another key", "1.1.0", other_key().sign(archive, "version:1.1.0"), archive,
             "the release was signed with another key"},
            {"a download that is not what was signed", "1.1.0", key.sign(archive, "version:1.1.0"),
             archive.substr(0, archive.size() - 10), "the download does not match its signature"},
            {"a good release", "1.1.0", key.sign(archive, "version:1.1.0"), archive, "ok"},
    };
    for (const auto& c : cases) {
        Served served;
        served.files["https://releases.test/latest.json"] = feed_for(c.feed_version, c.signature);
        served.files["https://releases.test/p.tar.gz"] = c.served_archive;
        Updater updater({"https://releases.test/latest.json", key.encoded_public, "1.0.0",
                         root / "current" / "bin" / "penwold"},
                        served.fetch());
        // The check succeeds even for the bad cases: it only reads the feed, and the signature is
        // judged at install time.
        auto record = updater.check();
        ASSERT_FALSE(record.is_error()) << c.what << ": " << record.error().message();
        ASSERT_FALSE(record.value().is_null()) << c.what;
        EXPECT_EQ(record.value()["version"], c.feed_version);
        EXPECT_EQ(record.value()["currentVersion"], "1.0.0");
        EXPECT_EQ(record.value()["body"], "Notes");
        // The rid from the check's record names the update to install.
        auto installed = updater.download_and_install(record.value()["rid"].get<std::int64_t>(), {});
        EXPECT_EQ(installed.is_error() ? installed.error().message() : "ok", c.expected) << c.what;
        if (c.expected != "ok") {
            EXPECT_EQ(running_version(root), "#!/bin/sh\necho 1.0.0\n") << c.what;
            EXPECT_FALSE(updater.restart_target().has_value());
        } else {
            EXPECT_EQ(running_version(root), "#!/bin/sh\necho 1.1.0\n");
            // The path goes through the current link, so although it is the path the updater was
            // given, it now leads to 1.1.0.
            EXPECT_EQ(updater.restart_target(), root / "current" / "bin" / "penwold");
        }
    }
}

TEST(Updater, NothingToCheckOrNothingNewer) {
    Served served;
    served.files["https://releases.test/latest.json"] = R"({"version":"1.0.0","platforms":{}})";
    Updater without_key({"https://releases.test/latest.json", "", "1.0.0", "/proc/self/exe"}, served.fetch());
    EXPECT_TRUE(without_key.check().value().is_null()) << "no key: updates are off";
    Updater same({"https://releases.test/latest.json", release_key().encoded_public, "1.0.0", "/proc/self/exe"},
                 served.fetch());
    EXPECT_TRUE(same.check().value().is_null());
    Updater unreachable({"https://releases.test/missing.json", release_key().encoded_public, "1.0.0", "/proc/self/exe"},
                        served.fetch());
    EXPECT_TRUE(unreachable.check().is_error());
    // The check failed, so no rid was handed out and 7 names nothing.
    EXPECT_EQ(unreachable.download_and_install(7, {}).error().message(), "no such update; check for updates again");
}

TEST(Updater, ACopyOutsideAnInstallationSaysSoBeforeDownloading) {
    TempDir dir;
    write_file(dir.path / "build" / "bin" / "penwold", "x");
    Served served;
    const std::string archive = "archive";
    // The archive is not served. If the updater tried to download it, the error would be the 404
    // and not the one expected below.
    served.files["https://releases.test/latest.json"] = feed_for("1.1.0", release_key().sign(archive, "version:1.1.0"));
    Updater updater({"https://releases.test/latest.json", release_key().encoded_public, "1.0.0",
                     dir.path / "build" / "bin" / "penwold"},
                    served.fetch());
    auto record = updater.check();
    ASSERT_FALSE(record.is_error());
    auto installed = updater.download_and_install(record.value()["rid"].get<std::int64_t>(), {});
    ASSERT_TRUE(installed.is_error());
    EXPECT_NE(installed.error().message().find("is not installed where it can update itself"), std::string::npos);
}

} // namespace
