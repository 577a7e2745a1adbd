// Backups to Dropbox over HTTP: the service against a fake Dropbox that
// speaks Dropbox's own request and reply shapes.

#include "writer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

using namespace penwold::testing;
using nlohmann::json;
namespace fs = std::filesystem;

const std::string kAppKey = "fake-app-key";
const std::string kAppSecret = "fake-app-secret-never-logged";

class FakeDropbox {
public:
    FakeDropbox() {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execlp("python3", "python3", PENWOLD_FAKE_DROPBOX, kAppKey.c_str(), kAppSecret.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        char line[64] = {};
        if (!fgets(line, sizeof line, f) || std::sscanf(line, "port %hu", &port_) != 1)
            throw std::runtime_error("the fake Dropbox did not start");
        fclose(f);
    }
    ~FakeDropbox() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::uint16_t port() const { return port_; }
    json state() const { return http_get(port_, "/_fake/state").json(); }
    void control(const json& body) const { http_post_json(port_, "/_fake/control", body); }
    // The names of the files an account holds in a folder.
    std::vector<std::string> files(const std::string& account, const std::string& folder) const {
        std::vector<std::string> names;
        json all = state()["files"];
        if (!all.contains(account)) return names;
        for (const auto& f : all[account])
            if (f["path_lower"].get<std::string>().rfind(folder + "/", 0) == 0) names.push_back(f["name"]);
        return names;
    }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

void point_at(ServiceProcess::Options& o, const FakeDropbox& fake, const fs::path& log) {
    o.log_file = log;
    o.env["PENWOLD_SERVICE_DROPBOX_APP_KEY"] = kAppKey;
    o.env["PENWOLD_SERVICE_DROPBOX_APP_SECRET"] = kAppSecret;
    o.env["PENWOLD_SERVICE_DROPBOX_AUTHORIZE_URL"] = fake.base() + "/oauth2/authorize";
    o.env["PENWOLD_SERVICE_DROPBOX_TOKEN_URL"] = fake.base() + "/oauth2/token";
    o.env["PENWOLD_SERVICE_DROPBOX_API_URL"] = fake.base();
    o.env["PENWOLD_SERVICE_DROPBOX_CONTENT_URL"] = fake.base();
    o.env["PENWOLD_SERVICE_DROPBOX_UPLOAD_CHUNK_BYTES"] = "8192";
}

struct Harness {
    FakeDropbox fake;
    TempFolder logs;
    TwoWriters writers{[this](ServiceProcess::Options& o) {
        point_at(o, fake, logs.path() / "service.log");
        o.env["PENWOLD_SERVICE_DROPBOX_SWEEP_INTERVAL"] = "0";
    }};
    Writer alice = writers.as_alice();
    Writer bob = writers.as_bob();

    Writer another(const std::string& email) const {
        return {writers.service->port(), create_test_account(*writers.service, email).access_token};
    }
};

Harness& shared() {
    static Harness h;
    return h;
}

std::string target_of(const std::string& url) {
    auto scheme = url.find("://");
    auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

std::string query_value(const std::string& url, const std::string& name) {
    auto at = url.find(name + "=");
    if (at == std::string::npos) return "";
    auto end = url.find('&', at);
    return url.substr(at + name.size() + 1, end == std::string::npos ? std::string::npos : end - at - name.size() - 1);
}

// The whole flow as a browser walks it: the service's Dropbox address, the
// (fake) authorisation, the callback. The callback's target, for replays.
std::string connect(const Harness& h, const Writer& w, const std::string& account) {
    HttpReply begun = w.send(Verb::post, "/api/v1/dropbox/connect", json::object());
    EXPECT_EQ(begun.status, 200) << begun.body;
    const std::string url = begun.json()["url"];
    HttpReply allowed = http_get(h.fake.port(), target_of(url) + "&auto=1&fake_account=" + account);
    EXPECT_EQ(allowed.status, 302);
    const std::string callback = target_of(allowed.header("location").value_or(""));
    // Begun without the workspace's browser session (as the desktop app
    // does): the callback's page says where to go back.
    HttpReply back = http_get(w.port, callback);
    EXPECT_EQ(back.status, 200) << back.body;
    EXPECT_NE(back.body.find("Dropbox is connected"), std::string::npos) << back.body;
    return callback;
}

json body_for(const std::string& text) {
    return {{"contentJson",
             {{"type", "doc"},
              {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}}},
            {"contentText", text}};
}

// Words that do not compress much, so the archive outgrows one upload chunk.
std::string noisy_text(std::size_t words) {
    std::mt19937 random(7);
    std::string out;
    for (std::size_t i = 0; i < words; ++i) {
        for (int n = 3 + static_cast<int>(random() % 6); n > 0; --n) out += static_cast<char>('a' + random() % 26);
        out += ' ';
    }
    return out;
}

std::string large_project(const Writer& w, const std::string& name) {
    const std::string project = w.project(name);
    const std::string doc = w.node(project, "Chapter");
    w.ok(Verb::put, "/api/v1/documents/" + doc + "/content", body_for(noisy_text(6000)));
    return project;
}

// Dropbox compares paths in lower case; the fake keys files that way.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> upload_paths(const json& state) {
    std::vector<std::string> out;
    for (const auto& r : state["requests"])
        if (r["path"].get<std::string>().find("/2/files/upload") == 0) out.push_back(r["path"]);
    return out;
}

TEST(DropboxBackups, ConnectsWithPkceAndAStateUsedOnce) {
    auto& h = shared();
    Writer carol = h.another("carol@penwold.test");
    json before = carol.ok(Verb::get, "/api/v1/dropbox/status");
    EXPECT_EQ(before["configured"], true);
    EXPECT_EQ(before["connected"], false);
    EXPECT_EQ(before["autoBackupEnabled"], true);
    EXPECT_EQ(before["backupRetentionLimit"], 30);
    EXPECT_FALSE(before.contains("lastBackupAt"));

    const std::string callback = connect(h, carol, "carol@dropbox.test");
    json after = carol.ok(Verb::get, "/api/v1/dropbox/status");
    EXPECT_EQ(after["connected"], true);
    EXPECT_EQ(after["accountEmail"], "carol@dropbox.test");

    // The code exchange carried the verifier (the fake checks it against the
    // S256 challenge) and the same redirect address.
    json exchange;
    const json seen = h.fake.state();
    for (const auto& r : seen["requests"])
        if (r["path"] == "/oauth2/token") exchange = r["form"];
    EXPECT_EQ(exchange["grant_type"], "authorization_code");
    EXPECT_GE(exchange["code_verifier"].get<std::string>().size(), 43u);
    EXPECT_EQ(target_of(exchange["redirect_uri"]), "/api/dropbox/callback");

    // The same callback again: its state was used.
    EXPECT_EQ(http_get(carol.port, callback).status, 400);
    // A state never handed out, and Dropbox's refusal.
    EXPECT_EQ(http_get(carol.port, "/api/dropbox/callback?code=x&state=made-up").status, 400);
    HttpReply denied = http_get(carol.port, "/api/dropbox/callback?error=access_denied&state=x");
    EXPECT_NE(denied.body.find("did not allow"), std::string::npos);
    // The link without a browser session asks to sign in first.
    EXPECT_EQ(http_get(carol.port, "/api/dropbox/connect").status, 401);
}

TEST(DropboxBackups, ABackupIsListedAndOnlyTheChosenNumberIsKept) {
    auto& h = shared();
    Writer dan = h.another("dan@penwold.test");
    connect(h, dan, "dan@dropbox.test");
    const std::string project = dan.project("Tide «Été»");
    dan.ok(Verb::post, "/api/v1/dropbox/settings", json{{"backupRetentionLimit", 2}});

    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        HttpReply made = dan.send(Verb::post, "/api/v1/dropbox/backup", json{{"projectId", project}});
        ASSERT_EQ(made.status, 200) << made.body;
        EXPECT_EQ(made.json()["ok"], true);
        paths.push_back(made.json()["path"]);
        EXPECT_EQ(paths.back().rfind("/" + project + "/", 0), 0u) << paths.back();
        EXPECT_NE(paths.back().find("Tide «Été».zip"), std::string::npos) << paths.back();
    }
    auto names = h.fake.files("dan@dropbox.test", "/" + lower(project));
    ASSERT_EQ(names.size(), 2u);
    // The two newest stay.
    EXPECT_EQ("/" + project + "/" + names[0], paths[1]);
    EXPECT_EQ("/" + project + "/" + names[1], paths[2]);

    json status = dan.ok(Verb::get, "/api/v1/dropbox/status");
    EXPECT_EQ(status["backupRetentionLimit"], 2);
    EXPECT_TRUE(status.contains("lastBackupAt"));
}

TEST(DropboxBackups, AnUploadCutHalfWayFailsAndTheNextDailyRunRetries) {
    auto& h = shared();
    struct Case {
        const char* what;
        bool large; // an upload session (start, append, finish) instead of one upload
    };
    for (const Case& c : {Case{"one upload", false}, Case{"an upload session", true}}) {
        SCOPED_TRACE(c.what);
        Writer w = h.another(std::string("cut-") + (c.large ? "large" : "small") + "@penwold.test");
        const std::string account = std::string("cut-") + (c.large ? "large" : "small") + "@dropbox.test";
        connect(h, w, account);
        const std::string project = c.large ? large_project(w, "Long") : w.project("Short");
        const std::size_t seen = upload_paths(h.fake.state()).size();

        h.fake.control({{"cut", "upload"}});
        HttpReply failed = w.send(Verb::post, "/api/v1/dropbox/backup", json{{"projectId", project}});
        EXPECT_EQ(failed.json()["ok"], false);
        EXPECT_FALSE(failed.json()["error"].get<std::string>().empty());
        EXPECT_TRUE(h.fake.files(account, "/" + lower(project)).empty());
        EXPECT_FALSE(w.ok(Verb::get, "/api/v1/dropbox/status").contains("lastBackupAt"));
        auto used = upload_paths(h.fake.state());
        EXPECT_EQ(used.size() > seen && used[seen] == "/2/files/upload_session/start", c.large);

        // The next daily run makes it, once.
        HttpReply retried = w.send(Verb::post, "/api/v1/dropbox/auto-backup", json{{"projectId", project}});
        EXPECT_EQ(retried.status, 200) << retried.body;
        EXPECT_EQ(retried.json()["ok"], true);
        EXPECT_EQ(h.fake.files(account, "/" + lower(project)).size(), 1u);
        EXPECT_TRUE(w.ok(Verb::get, "/api/v1/dropbox/status").contains("lastBackupAt"));
        HttpReply again = w.send(Verb::post, "/api/v1/dropbox/auto-backup", json{{"projectId", project}});
        EXPECT_EQ(again.json().value("skipped", false), true);
        EXPECT_EQ(h.fake.files(account, "/" + lower(project)).size(), 1u);
    }
}

TEST(DropboxBackups, TheDailyBackupFollowsTheWritersSetting) {
    auto& h = shared();
    Writer w = h.another("daily@penwold.test");
    const std::string project = w.project("Daily");
    // Not connected: nothing to do, and no error.
    EXPECT_EQ(w.send(Verb::post, "/api/v1/dropbox/auto-backup", json{{"projectId", project}}).json()["skipped"], true);
    connect(h, w, "daily@dropbox.test");
    w.ok(Verb::post, "/api/v1/dropbox/settings", json{{"autoBackupEnabled", false}});
    EXPECT_EQ(w.ok(Verb::get, "/api/v1/dropbox/status")["autoBackupEnabled"], false);
    EXPECT_EQ(w.send(Verb::post, "/api/v1/dropbox/auto-backup", json{{"projectId", project}}).json()["skipped"], true);
    EXPECT_TRUE(h.fake.files("daily@dropbox.test", "/" + lower(project)).empty());

    struct Bad {
        json body;
        const char* field;
    };
    for (const Bad& bad : {Bad{{{"backupRetentionLimit", 0}}, "backupRetentionLimit"},
                           Bad{{{"backupRetentionLimit", -3}}, "backupRetentionLimit"},
                           Bad{{{"backupRetentionLimit", 501}}, "backupRetentionLimit"},
                           Bad{{{"backupRetentionLimit", "ten"}}, "backupRetentionLimit"},
                           Bad{{{"autoBackupEnabled", "yes"}}, "autoBackupEnabled"}, Bad{json::object(), "body"}}) {
        HttpReply r = w.send(Verb::post, "/api/v1/dropbox/settings", bad.body);
        EXPECT_EQ(r.status, 400) << bad.body.dump();
        EXPECT_NE(r.body.find(bad.field), std::string::npos) << r.body;
    }
    EXPECT_EQ(w.ok(Verb::post, "/api/v1/dropbox/settings", json{{"backupRetentionLimit", 2.6}})["backupRetentionLimit"],
              3);
}

TEST(DropboxBackups, AnotherAccountsBackupsStayOutOfSight) {
    auto& h = shared();
    connect(h, h.alice, "alice@dropbox.test");
    connect(h, h.bob, "bob@dropbox.test");
    const std::string project = h.alice.project("Alice's");
    ASSERT_EQ(h.alice.send(Verb::post, "/api/v1/dropbox/backup", json{{"projectId", project}}).status, 200);

    EXPECT_FALSE(h.bob.ok(Verb::get, "/api/v1/dropbox/status").contains("lastBackupAt"));
    for (const char* route : {"/api/v1/dropbox/backup", "/api/v1/dropbox/auto-backup"})
        EXPECT_EQ(h.bob.send(Verb::post, route, json{{"projectId", project}}).status, 404) << route;
    EXPECT_TRUE(h.fake.files("bob@dropbox.test", "/" + lower(project)).empty());
    EXPECT_EQ(h.fake.files("alice@dropbox.test", "/" + lower(project)).size(), 1u);
}

TEST(DropboxBackups, DisconnectRevokesTheToken) {
    auto& h = shared();
    Writer w = h.another("leaving@penwold.test");
    connect(h, w, "leaving@dropbox.test");
    const std::string project = w.project("Kept");
    ASSERT_EQ(w.send(Verb::post, "/api/v1/dropbox/backup", json{{"projectId", project}}).status, 200);
    const std::size_t revoked = h.fake.state()["revoked"].size();

    json after = w.ok(Verb::post, "/api/v1/dropbox/disconnect", json::object());
    EXPECT_EQ(after["connected"], false);
    EXPECT_FALSE(after.contains("accountEmail"));
    json state = h.fake.state();
    ASSERT_EQ(state["revoked"].size(), revoked + 1);
    // What was revoked is a token the fake handed out.
    const auto& issued = state["issued"];
    EXPECT_NE(std::find(issued.begin(), issued.end(), state["revoked"].back()), issued.end());
    // The backup stays in Dropbox; a new one needs a new connection.
    EXPECT_EQ(h.fake.files("leaving@dropbox.test", "/" + lower(project)).size(), 1u);
    HttpReply refused = w.send(Verb::post, "/api/v1/dropbox/backup", json{{"projectId", project}});
    EXPECT_EQ(refused.json()["ok"], false);
    EXPECT_EQ(refused.json()["error"], "Dropbox is not connected.");
}

TEST(DropboxBackups, AnExpiredAccessTokenIsRenewed) {
    auto& h = shared();
    Writer w = h.another("renew@penwold.test");
    connect(h, w, "renew@dropbox.test");
    const std::string project = w.project("Renewed");
    h.fake.control({{"expire", true}});
    HttpReply made = w.send(Verb::post, "/api/v1/dropbox/backup", json{{"projectId", project}});
    EXPECT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(h.fake.files("renew@dropbox.test", "/" + lower(project)).size(), 1u);
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DropboxBackups, TokensAreNeitherStoredInClearNorLogged) {
    auto& h = shared();
    Writer w = h.another("secret@penwold.test");
    connect(h, w, "secret@dropbox.test");
    const std::string project = w.project("Secret");
    h.fake.control({{"expire", true}}); // a renewed token too
    ASSERT_EQ(w.send(Verb::post, "/api/v1/dropbox/backup", json{{"projectId", project}}).status, 200);
    json issued = h.fake.state()["issued"];
    ASSERT_FALSE(issued.empty());
    std::string stored;
    for (const auto& entry : fs::directory_iterator(h.writers.data.path()))
        if (entry.path().filename().string().rfind("penwold.sqlite3", 0) == 0) stored += file_text(entry.path());
    ASSERT_FALSE(stored.empty());
    const std::string log = file_text(h.logs.path() / "service.log");
    for (const auto& token : issued) {
        const std::string t = token;
        EXPECT_EQ(stored.find(t), std::string::npos) << "a token is in the database in clear";
        EXPECT_EQ(log.find(t), std::string::npos) << "a token is in the log";
    }
    EXPECT_EQ(log.find(kAppSecret), std::string::npos);
    // The key was made on first start, private to the service.
    fs::perms perms = fs::status(h.writers.data.path() / "dropbox-token-key").permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST(DropboxBackupsSweep, TheServiceMakesTheDailyBackupsDueOnItsOwn) {
    FakeDropbox fake;
    TempFolder logs;
    TwoWriters writers{[&](ServiceProcess::Options& o) {
        point_at(o, fake, logs.path() / "service.log");
        o.env["PENWOLD_SERVICE_DROPBOX_SWEEP_INTERVAL"] = "1";
    }};
    Writer alice = writers.as_alice();
    HttpReply begun = alice.send(Verb::post, "/api/v1/dropbox/connect", json::object());
    const std::string url = begun.json()["url"];
    HttpReply allowed = http_get(fake.port(), target_of(url) + "&auto=1&fake_account=sweep@dropbox.test");
    ASSERT_EQ(http_get(alice.port, target_of(allowed.header("location").value_or(""))).status, 200);
    const std::string project = alice.project("Swept");
    // The sweep runs every second; give it a generous while.
    std::vector<std::string> names;
    for (int i = 0; i < 100 && names.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        names = fake.files("sweep@dropbox.test", "/" + lower(project));
    }
    ASSERT_EQ(names.size(), 1u);
    // Once made, it is not made again that day.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(fake.files("sweep@dropbox.test", "/" + lower(project)).size(), 1u);
}

} // namespace
