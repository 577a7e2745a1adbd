/*
 * Exposes the sign-in as two commands that call a handle and wrap its answer in JSON: the port as
 * a number, the redirect's query as a string. An error from the handle leaves the body through
 * `TRY` as the command's own error.
 */
#include "signin/sign_in_commands.h"

namespace penwold::signin {

ErrorOr<void> register_sign_in_commands(commands::Registry& registry, LoopbackSignIn& sign_in) {
    TRY(registry.add<>("begin_sign_in", commands::Kind::Sync, {},
                       [handle = sign_in.handle()](const commands::Context&) -> commands::Result {
                           auto port = TRY(handle.begin_sign_in());
                           return commands::Reply(commands::Json(port));
                       }));
    TRY(registry.add<>("await_sign_in", commands::Kind::Waiting, {},
                       [handle = sign_in.handle()](const commands::Context&) -> commands::Result {
                           auto query = TRY(handle.await_sign_in());
                           return commands::Reply(commands::Json(std::move(query)));
                       }));
    return {};
}

} // namespace penwold::signin
