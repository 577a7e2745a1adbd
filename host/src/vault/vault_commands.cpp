/*
 * Exposes the vault to the page as six commands: store, read and clear for the refresh token, and
 * the same three for provider keys. Each handler passes its strings to the matching Vault method
 * and turns the result into a reply, null where there is no value to give. The handlers check
 * nothing themselves, so the rules on accounts and providers stay in the vault. They hold the
 * vault by reference, so it must outlive their use by the registry.
 */
#include "vault/vault_commands.h"

namespace penwold::vault {

ErrorOr<void> register_vault_commands(commands::Registry& registry, Vault& vault) {
    using commands::Json;
    using commands::Reply;
    using commands::Result;

    TRY((registry.add<std::string, std::string>(
            "store_refresh_token", commands::Kind::Sync, {"instance", "token"},
            [&vault](const commands::Context&, std::string instance, std::string token) -> Result {
                // An error leaves the handler here and becomes the command's result.
                TRY(vault.store_refresh_token(instance, token));
                return Reply::null();
            })));
    TRY(registry.add<std::string>("read_refresh_token", commands::Kind::Sync, {"instance"},
                                  [&vault](const commands::Context&, std::string instance) -> Result {
                                      auto token = TRY(vault.read_refresh_token(instance));
                                      // Tests whether there is a value, not whether it is empty:
                                      // an empty string would still go out as a string.
                                      if (!token) return Reply::null();
                                      return Reply(Json(std::move(*token)));
                                  }));
    TRY(registry.add<std::string>("clear_refresh_token", commands::Kind::Sync, {"instance"},
                                  [&vault](const commands::Context&, std::string instance) -> Result {
                                      TRY(vault.clear_refresh_token(instance));
                                      return Reply::null();
                                  }));

    // The names stand in the order of the handler's parameters. All three are strings, so swapping
    // two would still compile and would file a key under the wrong name.
    TRY((registry.add<std::string, std::string, std::string>(
            "store_ai_key", commands::Kind::Sync, {"account", "provider", "key"},
            [&vault](const commands::Context&, std::string account, std::string provider, std::string key) -> Result {
                TRY(vault.store_provider_key(account, provider, key));
                return Reply::null();
            })));
    TRY((registry.add<std::string, std::string>(
            "read_ai_key", commands::Kind::Sync, {"account", "provider"},
            [&vault](const commands::Context&, std::string account, std::string provider) -> Result {
                auto key = TRY(vault.read_provider_key(account, provider));
                if (!key) return Reply::null();
                return Reply(Json(std::move(*key)));
            })));
    TRY((registry.add<std::string, std::string>(
            "clear_ai_key", commands::Kind::Sync, {"account", "provider"},
            [&vault](const commands::Context&, std::string account, std::string provider) -> Result {
                TRY(vault.clear_provider_key(account, provider));
                return Reply::null();
            })));
    // Reached only when all six were added; a failure returns at once and does not take back the
    // earlier ones.
    return {};
}

} // namespace penwold::vault
