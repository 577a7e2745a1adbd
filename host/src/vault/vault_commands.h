#pragma once

#include "base/error_or.h"
#include "commands/registry.h"
#include "vault/vault.h"

namespace penwold::vault {

// Adds `store_refresh_token`, `read_refresh_token` and `clear_refresh_token`
// (all on the main thread) to the command table. `vault` must outlive the
// registry's use.
ErrorOr<void> register_vault_commands(commands::Registry&, Vault& vault);

} // namespace penwold::vault
