#pragma once

// The refresh token's home: one keychain item per environment ("production",
// "staging"), under the application's identifier. The vault never writes a
// secret anywhere but the keychain, and never logs one.

#include "base/error_or.h"
#include "vault/keychain.h"

#include <optional>
#include <string>
#include <string_view>

namespace penwold::vault {

inline constexpr std::string_view keychain_service = "com.halvorine.penwold.desktop";

inline constexpr std::string_view write_error_prefix = "could not write to the keychain: ";
inline constexpr std::string_view read_error_prefix = "could not read the keychain: ";
inline constexpr std::string_view clear_error_prefix = "could not clear the keychain: ";

class Vault {
public:
    explicit Vault(Keychain& keychain) : keychain_(keychain) {}

    ErrorOr<void> store_refresh_token(std::string_view instance, std::string_view token);

    // Nothing when no token is stored, and also when the keychain is locked,
    // refuses access or is not there at all: the writer is then signed out
    // rather than stuck on an error.
    ErrorOr<std::optional<std::string>> read_refresh_token(std::string_view instance);

    // Succeeds when there was nothing to clear.
    ErrorOr<void> clear_refresh_token(std::string_view instance);

private:
    Keychain& keychain_;
};

} // namespace penwold::vault
