// The vault where no Secret Service can be reached. Each case changes the
// process environment the way the host would find it at start-up; the probe
// must answer on its own, without libsecret, which would try to autolaunch a
// session bus.

#include "bad_utf8.h"
#include "platform/linux/keychain_libsecret.hpp"
#include "vault/vault.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace penwold::vault {
namespace {

using platform::linux_gtk::LibsecretKeychain;

// Sets or unsets environment variables for one scope.
class EnvironmentChange {
public:
    void set(const char* name, std::optional<std::string> value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        apply(name, value);
    }
    ~EnvironmentChange() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first.c_str(), it->second);
    }

private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(VaultWithoutSecretService, ReadsAsSignedOutAndRefusesToWrite) {
    auto empty_runtime = std::filesystem::temp_directory_path() / ("penwold-no-bus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty_runtime);

    struct Case {
        std::string name;
        std::optional<std::string> bus_address;
        std::string reason;
    };
    std::vector<Case> cases = {
            // The case that hangs libsecret: a display, and no bus.
            {"no bus at all", std::nullopt, "there is no session bus to find the Secret Service on"},
            {"a bus that would be autolaunched",
             "autolaunch:", "the session bus would have to be autolaunched to find the Secret Service"},
            {"a bus address nobody listens on", "unix:path=" + (empty_runtime / "missing-bus").string(),
             "the session bus cannot be reached: "},
    };
    // Under dbus-run-session, without a keyring: a bus with nobody on the
    // Secret Service's name (it may be activatable; it is never started).
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address && std::getenv("PENWOLD_BUS_WITHOUT_KEYRING"))
        cases.push_back({"a bus without the Secret Service", std::string(address),
                         "no Secret Service is running on the session bus"});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvironmentChange environment;
        environment.set("DBUS_SESSION_BUS_ADDRESS", c.bus_address);
        environment.set("XDG_RUNTIME_DIR", empty_runtime.string());
        environment.set("DISPLAY", ":93");

        LibsecretKeychain keychain;
        auto probe = keychain.probe();
        EXPECT_EQ(probe.status, KeychainStatus::Unavailable);
        EXPECT_EQ(probe.message.rfind(c.reason, 0), 0u) << probe.message;

        Vault vault(keychain);
        auto read = vault.read_refresh_token("production");
        ASSERT_FALSE(read.is_error()) << read.error().message();
        EXPECT_FALSE(read->has_value());

        // The store and clear errors carry the probe's reason: the check ran
        // and libsecret was never asked.
        auto stored = vault.store_refresh_token("production", "rt");
        ASSERT_TRUE(stored.is_error());
        EXPECT_EQ(stored.error().message(), "could not write to the keychain: " + probe.message);
        auto cleared = vault.clear_refresh_token("production");
        ASSERT_TRUE(cleared.is_error());
        EXPECT_EQ(cleared.error().message(), "could not clear the keychain: " + probe.message);
    }
    std::filesystem::remove_all(empty_runtime);
}

} // namespace
} // namespace penwold::vault

namespace penwold::vault {
namespace {

// The account name is checked before any bus is asked, so this holds with
// or without a Secret Service.
TEST(LibsecretAccountName, IsRefusedWhenNotUtf8Text) {
    LibsecretKeychain keychain;
    for (const auto& bad : fixtures::bad_utf8_sequences) {
        SCOPED_TRACE(bad.name);
        auto checked = keychain.check_account(std::string("production-") + bad.bytes);
        ASSERT_TRUE(checked.is_error());
        EXPECT_EQ(checked.error().message(), "the account name is not valid UTF-8 text");

        Vault vault(keychain);
        auto read = vault.read_refresh_token(std::string("production-") + bad.bytes);
        ASSERT_TRUE(read.is_error());
        EXPECT_EQ(read.error().message(), "the account name is not valid UTF-8 text");
    }
    EXPECT_FALSE(keychain.check_account("production-\xC3\xA9").is_error());
}

} // namespace
} // namespace penwold::vault
