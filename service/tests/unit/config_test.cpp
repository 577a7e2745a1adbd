/*
 * Checks how load_config builds a ServiceConfig from the shipped defaults, a JSON settings file,
 * environment variables and the command line, with later layers overriding earlier ones. Fixture
 * holds these sources in memory, so a test sets a few entries and then calls ok() for the settings
 * or error() for the message. The loader gets its environment and files through callbacks, which
 * keeps the tests independent of the machine they run on. Some tests pass the result on to
 * auth_config to see which settings reach the auth server.
 */
#include "base/error.hpp"
#include "config/service_config.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace penwold::config;
namespace base = penwold::base;

namespace {

// The lowest layer. The tests expect the port and the client ids written here wherever nothing
// overrides them.
const char* kDefaults = R"({
  "serviceOrigin": "http://127.0.0.1:5290",
  "productSiteOrigin": "http://127.0.0.1:5290",
  "avatarImageOrigins": [],
  "oauthClientIds": {"production": "PenwoldDesktop01", "staging": "PenwoldStaging01", "web": "PenwoldWebApp001"},
  "servicePort": 5290
})";

struct Fixture {
    // HOME is set because the data folder is derived from it when nothing else names one. A test
    // that erases it expects an error.
    std::map<std::string, std::string> env{{"HOME", "/home/writer"}};
    // Keyed by the full path the loader will ask for, after relative paths are resolved.
    std::map<std::string, std::string> files;
    CommandLine cli;

    // The callbacks hold this and read the maps at the time of the call, so a test may change env,
    // files or cli and load again with the same Fixture.
    ServiceConfig load() const {
        Sources s;
        s.defaults_json = kDefaults;
        s.command_line = cli;
        // An absent variable gives nullopt, while one set to "" is passed on as an empty string.
        // Telling the loader about both lets a test check that it treats them alike.
        s.env = [this](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        s.read_file = [this](const std::filesystem::path& p) -> std::optional<std::string> {
            auto it = files.find(p.string());
            // A file that is not in the map looks like one that does not exist.
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
        s.working_dir = "/work/dir";
        s.default_web_root = "/repo/interface/dist";
        return load_config(s);
    }
    // For settings that should load. An error is reported as a test failure, and the empty result
    // lets the test's other checks run on.
    ServiceConfig ok() const {
        try {
            return load();
        } catch (const base::Error& e) {
            ADD_FAILURE() << e.what();
            return {};
        }
    }
    // For settings that should be refused. Returns the message and also requires the kind
    // bad_input. If loading succeeds, the test fails here and gets an empty message.
    std::string error() const {
        try {
            load();
        } catch (const base::Error& e) {
            EXPECT_EQ(e.kind(), base::ErrorKind::bad_input);
            return e.what();
        }
        ADD_FAILURE() << "expected an error";
        return {};
    }
};

TEST(Config, ShippedDefaults) {
    Fixture f;
    auto c = f.ok();
    EXPECT_EQ(c.listen_host, "127.0.0.1");
    EXPECT_EQ(c.listen_port, 5290);
    // With no data folder given, the path is HOME plus .local/share/penwold. The signing key and
    // the database below are placed inside it.
    EXPECT_EQ(c.data_dir, "/home/writer/.local/share/penwold");
    EXPECT_FALSE(c.public_origin);
    EXPECT_EQ(c.web_root, "/repo/interface/dist");
    EXPECT_EQ(c.desktop_client_id, "PenwoldDesktop01");
    EXPECT_EQ(c.staging_client_id, "PenwoldStaging01");
    EXPECT_EQ(c.web_client_id, "PenwoldWebApp001");
    EXPECT_EQ(c.access_token_lifetime.count(), 3600);
    EXPECT_EQ(c.code_lifetime.count(), 60);
    EXPECT_EQ(c.signing_key_path(), "/home/writer/.local/share/penwold/signing-key");
    EXPECT_EQ(c.database_file(), "/home/writer/.local/share/penwold/penwold.sqlite3");

    // An absolute XDG_DATA_HOME takes the place of HOME/.local/share, and the penwold folder is
    // added to it as before.
    f.env["XDG_DATA_HOME"] = "/xdg/data";
    EXPECT_EQ(f.ok().data_dir, "/xdg/data/penwold");
    f.env["XDG_DATA_HOME"] = "relative/ignored"; // not absolute: the XDG rules say ignore it
    EXPECT_EQ(f.ok().data_dir, "/home/writer/.local/share/penwold");
}

TEST(Config, LayersWinInOrder) {
    // Each row sets the listen address in some layers; the last layer set wins.
    struct Case {
        const char* file;
        const char* env;
        const char* cli;
        std::uint16_t port;
    };
    // In the row with port 0 the command line must still win over the default 5290, so 0 counts as
    // a real value and not as "not set".
    const Case cases[] = {
            {nullptr, nullptr, nullptr, 5290},
            {"127.0.0.1:6001", nullptr, nullptr, 6001},
            {"127.0.0.1:6001", "127.0.0.1:6002", nullptr, 6002},
            {"127.0.0.1:6001", "127.0.0.1:6002", "127.0.0.1:6003", 6003},
            {nullptr, nullptr, "127.0.0.1:0", 0},
            {"127.0.0.1:6001", "", nullptr, 6001}, // an empty variable counts as unset
    };
    for (const auto& c : cases) {
        Fixture f;
        if (c.file) {
            f.files["/etc/penwold/service.json"] = std::string(R"({"listen": ")") + c.file + "\"}";
            f.cli.config_file = "/etc/penwold/service.json";
        }
        // Tests the pointer and not the text, so the row with "" really does set an empty
        // variable.
        if (c.env) f.env["PENWOLD_SERVICE_LISTEN"] = c.env;
        if (c.cli) f.cli.listen = c.cli;
        EXPECT_EQ(f.ok().listen_port, c.port) << (c.file ? c.file : "-") << " " << (c.env ? c.env : "-");
    }
}

TEST(Config, FileSettingsAndPaths) {
    Fixture f;
    f.env["PENWOLD_SERVICE_CONFIG"] = "conf/service.json"; // relative to the working folder
    // The key is the working folder joined with the relative path above. One lifetime is a number
    // and the other a string, and both forms have to be read.
    f.files["/work/dir/conf/service.json"] = R"({
        "data": "../state",
        "publicOrigin": "https://penwold.example/",
        "webRoot": "/srv/penwold/dist",
        "clients": {"desktop": "Desktop000000001", "web": "WebClient0000001"},
        "accessTokenLifetime": 600,
        "refreshTokenLifetime": "86400",
        "passwordHashing": "minimal",
        "avatarImageOrigins": ["https://img.example"]
    })";
    auto c = f.ok();
    EXPECT_EQ(c.data_dir, "/work/dir/state"); // relative to the file's folder
    // The slash at the end of the configured origin is dropped.
    EXPECT_EQ(c.public_origin, "https://penwold.example");
    EXPECT_EQ(c.web_root, "/srv/penwold/dist");
    EXPECT_EQ(c.desktop_client_id, "Desktop000000001");
    // The file names two of the three clients. The third keeps its default, so the client ids are
    // merged one by one and not replaced as a block.
    EXPECT_EQ(c.staging_client_id, "PenwoldStaging01");
    EXPECT_EQ(c.web_client_id, "WebClient0000001");
    EXPECT_EQ(c.access_token_lifetime.count(), 600);
    EXPECT_EQ(c.refresh_token_lifetime.count(), 86400);
    EXPECT_EQ(c.password_hashing, PasswordHashing::minimal);
    EXPECT_EQ(c.avatar_image_origins, std::vector<std::string>{"https://img.example"});

    // A relative path on the command line starts from the working folder: "here" becomes
    // /work/dir/here, not /work/dir/conf/here. The file's own "../state" was taken from
    // /work/dir/conf.
    f.cli.data = "here";
    EXPECT_EQ(f.ok().data_dir, "/work/dir/here");
}

TEST(Config, BadValuesNameTheirSource) {
    struct Case {
        const char* what;
        // Puts one mistake into an otherwise loadable Fixture.
        std::function<void(Fixture&)> set;
        // What the message has to contain so that the writer of the setting can find it: the
        // option, the variable, the file or the key.
        const char* mentions;
    };
    const Case cases[] = {
            {"listen without port", [](Fixture& f) { f.cli.listen = "127.0.0.1"; }, "--listen"},
            {"listen with a word for port", [](Fixture& f) { f.env["PENWOLD_SERVICE_LISTEN"] = "h:http"; },
             "PENWOLD_SERVICE_LISTEN"},
            {"origin with a path", [](Fixture& f) { f.cli.public_origin = "http://h/x"; }, "--public-origin"},
            {"short client id", [](Fixture& f) { f.env["PENWOLD_SERVICE_WEB_CLIENT_ID"] = "short"; },
             "PENWOLD_SERVICE_WEB_CLIENT_ID"},
            {"zero lifetime", [](Fixture& f) { f.env["PENWOLD_SERVICE_ACCESS_TOKEN_LIFETIME"] = "0"; },
             "PENWOLD_SERVICE_ACCESS_TOKEN_LIFETIME"},
            {"unknown hashing", [](Fixture& f) { f.env["PENWOLD_SERVICE_PASSWORD_HASHING"] = "fast"; },
             "PENWOLD_SERVICE_PASSWORD_HASHING"},
            {"missing file", [](Fixture& f) { f.cli.config_file = "/nope.json"; }, "/nope.json"},
            {"file not JSON",
             [](Fixture& f) {
                 f.files["/c.json"] = "{";
                 f.cli.config_file = "/c.json";
             },
             "not valid JSON"},
            {"misspelt key",
             [](Fixture& f) {
                 f.files["/c.json"] = R"({"listenn": "x"})";
                 f.cli.config_file = "/c.json";
             },
             "listenn"},
            {"unknown client",
             [](Fixture& f) {
                 f.files["/c.json"] = R"({"clients": {"mobile": "x"}})";
                 f.cli.config_file = "/c.json";
             },
             "mobile"},
            {"no home", [](Fixture& f) { f.env.erase("HOME"); }, "--data"},
    };
    for (const auto& c : cases) {
        // A new Fixture for each row, or one row's mistake would still be there in the next and
        // could be the one reported.
        Fixture f;
        c.set(f);
        EXPECT_NE(f.error().find(c.mentions), std::string::npos) << c.what;
    }
}

TEST(Config, AuthSettingsFollowTheServiceSettings) {
    Fixture f;
    f.cli.data = "/data";
    f.env["PENWOLD_SERVICE_CODE_LIFETIME"] = "30";
    // The origin is handed over separately from the settings, which name none here, and has to
    // come out unchanged.
    auto a = auth_config(f.ok(), "http://127.0.0.1:41000");
    EXPECT_EQ(a.public_origin, "http://127.0.0.1:41000");
    EXPECT_EQ(a.code_lifetime.count(), 30);
    EXPECT_EQ(a.signing_key_file, "/data/signing-key");
    // find_client returns a pointer, so this stops the test before the next line follows a null
    // one.
    ASSERT_NE(a.find_client("PenwoldDesktop01"), nullptr);
    EXPECT_EQ(a.find_client("PenwoldDesktop01")->kind, penwold::auth::ClientKind::desktop_loopback);
    ASSERT_NE(a.find_client("PenwoldWebApp001"), nullptr);
    EXPECT_EQ(a.find_client("PenwoldWebApp001")->kind, penwold::auth::ClientKind::web);
    // The origin is plain http, where a browser would in general not send back a cookie marked
    // secure.
    EXPECT_FALSE(a.secure_cookies());
}

TEST(Config, ListenParsing) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
            {"127.0.0.1:5290", true, "127.0.0.1", 5290},
            {"localhost:0", true, "127.0.0.1", 0},
            {"[::1]:8080", true, "::1", 8080},
            {"0.0.0.0:80", true, "0.0.0.0", 80},
            {"::1:8080", false, "", 0},
            {":8080", false, "", 0},
            {"host:65536", false, "", 0},
            {"host:-1", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host;
        // Starts at 1 so that the row expecting port 0 shows the function wrote it.
        std::uint16_t port = 1;
        EXPECT_EQ(parse_listen(c.text, host, port), c.ok) << c.text;
        // After a refusal host and port are not looked at, so these tests promise nothing about
        // their values in that case.
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

} // namespace

namespace {

TEST(Config, SmtpFromTheFileWithTheEnvironmentOnTop) {
    Fixture f;
    f.cli.config_file = "/etc/penwold.json";
    f.files["/etc/penwold.json"] = R"({"smtp": {"host": "smtp.example.com", "port": 465, "tls": "tls",
        "user": "penwold", "password": "from-file", "from": "penwold@example.com",
        "to": ["a@example.com", "b@example.com"]}, "autoVersionInterval": 0})";
    // The file also gives a password. The variable must win for this one key while the rest of the
    // smtp block still comes from the file.
    f.env["PENWOLD_SERVICE_SMTP_PASSWORD"] = "from-env";
    auto c = f.ok();
    EXPECT_EQ(c.smtp.host, "smtp.example.com");
    EXPECT_EQ(c.smtp.port, 465);
    EXPECT_EQ(c.smtp.tls, penwold::mail::TlsMode::tls);
    EXPECT_EQ(c.smtp.password, "from-env");
    EXPECT_EQ(c.smtp.to, (std::vector<std::string>{"a@example.com", "b@example.com"}));
    EXPECT_TRUE(c.smtp.configured());
    // An explicit 0 is kept and not mistaken for "not given", which would have led to the default
    // of 600 checked below.
    EXPECT_EQ(c.auto_version_interval.count(), 0);
    // Without any SMTP settings the service still loads, with mail simply not configured.
    EXPECT_FALSE(Fixture{}.ok().smtp.configured());
    EXPECT_EQ(Fixture{}.ok().auto_version_interval.count(), 600);
}

TEST(Config, SmtpSettingsThatCannotWorkStopTheStart) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* names; // the error names this
    };
    // The least that makes mail work: host, from and to. The rows built on it add one mistake or
    // combination, so the error can be traced to it.
    const std::map<std::string, std::string> base = {{"PENWOLD_SERVICE_SMTP_HOST", "smtp.example.com"},
                                                     {"PENWOLD_SERVICE_SMTP_FROM", "p@example.com"},
                                                     {"PENWOLD_SERVICE_SMTP_TO", "t@example.com"}};
    auto with = [&](std::map<std::string, std::string> extra) {
        auto env = base;
        // Assignment replaces an entry that is already there, which the rows that give a bad FROM
        // or TO depend on. Inserting would keep the good value.
        for (auto& [k, v] : extra) env[k] = v;
        return env;
    };
    // The first and last rows do without the common set: one has a host but no addresses, the
    // other concerns a setting outside SMTP. The TO row carries a line break, which in a mail
    // header would begin a further header line.
    const Case cases[] = {
            {{{"PENWOLD_SERVICE_SMTP_HOST", "smtp.example.com"}}, "from and to"},
            {with({{"PENWOLD_SERVICE_SMTP_TLS", "sometimes"}}), "PENWOLD_SERVICE_SMTP_TLS"},
            {with({{"PENWOLD_SERVICE_SMTP_PORT", "70000"}}), "PENWOLD_SERVICE_SMTP_PORT"},
            {with({{"PENWOLD_SERVICE_SMTP_FROM", "Penwold <p@example.com>"}}), "PENWOLD_SERVICE_SMTP_FROM"},
            {with({{"PENWOLD_SERVICE_SMTP_TO", "t@example.com\r\nBcc: x@evil.test"}}), "PENWOLD_SERVICE_SMTP_TO"},
            // A password in clear over the network.
            {with({{"PENWOLD_SERVICE_SMTP_TLS", "none"}, {"PENWOLD_SERVICE_SMTP_USER", "u"}}), "smtp.tls"},
            {{{"PENWOLD_SERVICE_AUTO_VERSION_INTERVAL", "-5"}}, "PENWOLD_SERVICE_AUTO_VERSION_INTERVAL"},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Added on top of the Fixture's own HOME, so the data folder is not what fails.
        for (auto& [k, v] : c.env) f.env[k] = v;
        EXPECT_NE(f.error().find(c.names), std::string::npos) << c.names;
    }
    // Without a login, or to a relay on this machine, no encryption is fine.
    Fixture local;
    for (auto& [k, v] : with({{"PENWOLD_SERVICE_SMTP_HOST", "127.0.0.1"},
                              {"PENWOLD_SERVICE_SMTP_TLS", "none"},
                              {"PENWOLD_SERVICE_SMTP_USER", "u"}}))
        local.env[k] = v;
    EXPECT_EQ(local.ok().smtp.tls, penwold::mail::TlsMode::none);
}

TEST(Config, SignInProtectionsFromTheFileAndTheEnvironmentReachTheAuthServer) {
    Fixture f;
    f.cli.config_file = "/etc/penwold.json";
    f.files["/etc/penwold.json"] = R"({"trustedProxies": ["10.0.0.1", "::1"], "refreshReuseGrace": 0,
        "accountCreationPerAddressPerHour": 3})";
    // Comes from the environment while the other three come from the file, so both sources have to
    // arrive together in the auth settings.
    f.env["PENWOLD_SERVICE_ACCOUNT_CREATION_PER_MINUTE"] = "0";
    auto a = penwold::config::auth_config(f.ok(), "http://127.0.0.1:5290");
    EXPECT_EQ(a.trusted_proxies, (std::vector<std::string>{"10.0.0.1", "::1"}));
    // Zero is a valid value here and for accounts per minute. Both must stay 0 and not turn into
    // the defaults of 5 and 30.
    EXPECT_EQ(a.refresh_reuse_grace.count(), 0);
    EXPECT_EQ(a.account_creation_per_address_per_hour, 3);
    EXPECT_EQ(a.account_creation_per_minute, 0);

    Fixture env;
    // In the environment a list is one string separated by commas, and the blank after the comma
    // is not part of the address.
    env.env["PENWOLD_SERVICE_TRUSTED_PROXIES"] = "10.0.0.1, 10.0.0.2";
    EXPECT_EQ(env.ok().trusted_proxies, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    // The defaults, read from a Fixture in which none of these settings is given.
    auto d = penwold::config::auth_config(Fixture{}.ok(), "http://127.0.0.1:5290");
    EXPECT_TRUE(d.trusted_proxies.empty());
    EXPECT_EQ(d.refresh_reuse_grace.count(), 5);
    EXPECT_EQ(d.account_creation_per_address_per_hour, 10);
    EXPECT_EQ(d.account_creation_per_minute, 30);

    // An empty item between two commas is an error rather than being skipped. The other two rows
    // are a negative number and a word.
    for (auto [name, value] : {std::pair{"PENWOLD_SERVICE_TRUSTED_PROXIES", "10.0.0.1,,10.0.0.2"},
                               std::pair{"PENWOLD_SERVICE_REFRESH_REUSE_GRACE", "-1"},
                               std::pair{"PENWOLD_SERVICE_ACCOUNT_CREATION_PER_MINUTE", "many"}}) {
        Fixture bad;
        bad.env[name] = value;
        EXPECT_NE(bad.error().find(name), std::string::npos) << name;
    }
}

} // namespace

TEST(Config, ArchiveLimitsFromTheFileWithTheEnvironmentOnTop) {
    Fixture f;
    // 32 MiB, or 33554432 bytes, when nothing is set.
    EXPECT_EQ(f.ok().archive_max_inflated_bytes, 32u * 1024 * 1024);
    // The file gives its numbers as strings, which are read like plain numbers.
    f.files["/c.json"] = R"({"archiveMaxUploadBytes": "1048576", "archiveMaxEntries": "10",
                             "archiveMaxEntryBytes": "2048", "archiveMaxInflatedBytes": "4096"})";
    f.cli.config_file = "/c.json";
    f.env["PENWOLD_SERVICE_ARCHIVE_MAX_RATIO"] = "20";
    // The file says 10 and this says 12, so the 12 below proves the order of the layers. The ratio
    // is set in the environment alone, and the other three limits in the file alone.
    f.env["PENWOLD_SERVICE_ARCHIVE_MAX_ENTRIES"] = "12";
    const ServiceConfig c = f.ok();
    EXPECT_EQ(c.archive_max_upload_bytes, 1048576u);
    EXPECT_EQ(c.archive_max_entries, 12u);
    EXPECT_EQ(c.archive_max_entry_bytes, 2048u);
    EXPECT_EQ(c.archive_max_inflated_bytes, 4096u);
    EXPECT_EQ(c.archive_max_ratio, 20u);
    // A limit has to be a positive whole number: 4294967296 is 2^32, one more than 32 bits can
    // hold, and "1e6" is not accepted as another way to write a million.
    for (const char* bad : {"0", "-1", "4294967296", "1e6"}) {
        // Overwrites the same variable on each turn while the other settings stay valid, so the
        // message has to be about this value.
        f.env["PENWOLD_SERVICE_ARCHIVE_MAX_INFLATED_BYTES"] = bad;
        EXPECT_NE(f.error().find("PENWOLD_SERVICE_ARCHIVE_MAX_INFLATED_BYTES"), std::string::npos) << bad;
    }
}
