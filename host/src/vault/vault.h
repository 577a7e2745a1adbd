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

// The writer's AI provider keys: one item per account and provider, under a
// service of their own so that they never meet the refresh token's items.
inline constexpr std::string_view ai_key_service = "com.halvorine.penwold.desktop.ai-key";

// The providers a key may be stored for, with the names a writer knows them by.
struct KeyProvider {
    std::string_view id;
    std::string_view display_name;
};
inline constexpr KeyProvider key_providers[] = {
        {"openai", "OpenAI"},
        {"anthropic", "Anthropic"},
        {"gemini", "Google Gemini"},
        {"deepseek", "DeepSeek"},
        {"groq", "Groq"},
        {"xai", "xAI"},
        {"moonshot", "Moonshot"},
        {"tavily", "Tavily"},
        {"brave", "Brave Search"},
        {"exa", "Exa"},
        {"perplexity", "Perplexity"},
};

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

    // A provider key of one account; the same rules as the refresh token
    // (a locked or absent keychain reads as no key). An unknown provider or
    // an empty account is refused before the keychain is touched.
    ErrorOr<void> store_provider_key(std::string_view account, std::string_view provider, std::string_view key);
    ErrorOr<std::optional<std::string>> read_provider_key(std::string_view account, std::string_view provider);
    ErrorOr<void> clear_provider_key(std::string_view account, std::string_view provider);

private:
    ErrorOr<void> store(std::string_view service, std::string_view account, std::string_view label,
                        std::string_view secret);
    ErrorOr<std::optional<std::string>> read(std::string_view service, std::string_view account);
    ErrorOr<void> clear(std::string_view service, std::string_view account);

    Keychain& keychain_;
};

} // namespace penwold::vault
