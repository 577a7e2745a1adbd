#pragma once

#include "base/error_or.h"
#include "commands/registry.h"
#include "vault/vault.h"

namespace penwold::vault {

// Adds `store_refresh_token`, `read_refresh_token` and `clear_refresh_token`,
// and the provider-key commands `store_ai_key`, `read_ai_key` and
// `clear_ai_key` (all on the main thread), to the command table. `vault` must outlive the
// registry's use.
ErrorOr<void> register_vault_commands(commands::Registry&, Vault& vault);

} // namespace penwold::vault
