#pragma once

// The system keychain as the vault sees it: generic secret items named by a
// service and an account. One implementation per platform (libsecret on
// Linux). Implementations report what happened; the vault decides what the
// page is told.

#include "base/error_or.h"

#include <string>
#include <string_view>

namespace penwold::vault {

enum class KeychainStatus {
    Done,
    // No item for this service and account.
    Missing,
    // The keychain is locked, or the user or the system refused access.
    Refused,
    // No keychain to talk to at all (on Linux: no Secret Service on the
    // session bus, or no session bus).
    Unavailable,
    Failed,
};

struct KeychainOutcome {
    KeychainStatus status{KeychainStatus::Done};
    // What went wrong, in the keychain's own words; empty for Done.
    std::string message;
};

struct KeychainRead {
    KeychainOutcome outcome;
    // The secret's bytes exactly as stored, when the outcome is Done.
    std::string secret;
};

class Keychain {
public:
    virtual ~Keychain() = default;

    // Refuses an account name the keychain cannot take, before any access.
    virtual ErrorOr<void> check_account(std::string_view account) = 0;

    // A quick look (well under a second) at whether the keychain can be
    // reached at all. A keychain that answers Unavailable here is never
    // called for the operations below.
    virtual KeychainOutcome probe() = 0;

    // Creates the item or replaces its secret. `label` is the name a keyring
    // manager shows for the item.
    virtual KeychainOutcome write(std::string_view service, std::string_view account, std::string_view label,
                                  std::string_view secret) = 0;
    virtual KeychainRead read(std::string_view service, std::string_view account) = 0;
    virtual KeychainOutcome remove(std::string_view service, std::string_view account) = 0;
};

} // namespace penwold::vault
