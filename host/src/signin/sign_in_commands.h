#pragma once

#include "base/error_or.h"
#include "commands/registry.h"
#include "signin/loopback_sign_in.h"

namespace penwold::signin {

// Adds `begin_sign_in` (main thread) and `await_sign_in` (task pool) to the
// command table. The bodies keep a handle of their own, so a task still
// queued when `sign_in` goes away finds a closed sign-in, not freed memory.
ErrorOr<void> register_sign_in_commands(commands::Registry&, LoopbackSignIn& sign_in);

} // namespace penwold::signin
