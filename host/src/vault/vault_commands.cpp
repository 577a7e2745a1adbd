#include "vault/vault_commands.h"

namespace penwold::vault {

ErrorOr<void> register_vault_commands(commands::Registry& registry, Vault& vault) {
    using commands::Json;
    using commands::Reply;
    using commands::Result;

    TRY((registry.add<std::string, std::string>(
            "store_refresh_token", commands::Kind::Sync, {"instance", "token"},
            [&vault](const commands::Context&, std::string instance, std::string token) -> Result {
                TRY(vault.store_refresh_token(instance, token));
                return Reply::null();
            })));
    TRY(registry.add<std::string>("read_refresh_token", commands::Kind::Sync, {"instance"},
                                  [&vault](const commands::Context&, std::string instance) -> Result {
                                      auto token = TRY(vault.read_refresh_token(instance));
                                      if (!token) return Reply::null();
                                      return Reply(Json(std::move(*token)));
                                  }));
    TRY(registry.add<std::string>("clear_refresh_token", commands::Kind::Sync, {"instance"},
                                  [&vault](const commands::Context&, std::string instance) -> Result {
                                      TRY(vault.clear_refresh_token(instance));
                                      return Reply::null();
                                  }));
    return {};
}

} // namespace penwold::vault
