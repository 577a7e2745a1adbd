// The vault on a GNOME Keyring that is locked after the token was stored, on
// a bus where the unlock prompt cannot be shown (no display). Run through
// run-with-keyring.sh.

#include "platform/linux/keychain_libsecret.hpp"
#include "vault/vault.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace penwold::vault {
namespace {

using platform::linux_gtk::LibsecretKeychain;

bool lock_login_keyring() {
    return std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                       "org.freedesktop.Secret.Service.Lock "
                       "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null") == 0;
}

TEST(VaultOnLockedKeyring, NeitherClearNorStoreClaimsSuccessWhileLocked) {
    if (!std::getenv("PENWOLD_KEYRING_SESSION")) GTEST_SKIP() << "needs run-with-keyring.sh";
    LibsecretKeychain keychain;
    Vault vault(keychain);
    ASSERT_FALSE(vault.store_refresh_token("production", "still-here").is_error());
    ASSERT_TRUE(lock_login_keyring());

    // The prompt cannot be answered, so the token stays and the sign-out
    // must say so rather than report it gone.
    auto cleared = vault.clear_refresh_token("production");
    ASSERT_TRUE(cleared.is_error());
    EXPECT_EQ(cleared.error().message().rfind("could not clear the keychain: the keyring is locked", 0), 0u)
            << cleared.error().message();
    EXPECT_EQ(keychain.remove(keychain_service, "production").status, KeychainStatus::Refused);

    auto stored = vault.store_refresh_token("production", "replacement");
    ASSERT_TRUE(stored.is_error());
    EXPECT_EQ(stored.error().message().rfind("could not write to the keychain: ", 0), 0u) << stored.error().message();

    // Locked reads are a signed-out writer, not an error.
    auto read = vault.read_refresh_token("production");
    ASSERT_FALSE(read.is_error()) << read.error().message();
    EXPECT_FALSE(read->has_value());
}

} // namespace
} // namespace penwold::vault
