#pragma once

// The keychain on Linux: items of the Secret Service (GNOME Keyring, KWallet's
// bridge, KeePassXC...) through libsecret. Every operation first makes sure,
// quickly, that a Secret Service is on the session bus: libsecret alone would
// try to autolaunch a session bus when there is none, which can hang for tens
// of seconds. There is no fallback to a file, ever.

#include "vault/keychain.h"

#include <chrono>

namespace penwold::platform::linux_gtk {

class LibsecretKeychain final : public vault::Keychain {
public:
    // `probe_timeout` bounds the look for the Secret Service on the bus.
    explicit LibsecretKeychain(std::chrono::milliseconds probe_timeout = std::chrono::milliseconds(500));

    ErrorOr<void> check_account(std::string_view account) override;
    vault::KeychainOutcome probe() override;
    vault::KeychainOutcome write(std::string_view service, std::string_view account, std::string_view label,
                                 std::string_view secret) override;
    vault::KeychainRead read(std::string_view service, std::string_view account) override;
    vault::KeychainOutcome remove(std::string_view service, std::string_view account) override;

private:
    std::chrono::milliseconds probe_timeout_;
};

} // namespace penwold::platform::linux_gtk
