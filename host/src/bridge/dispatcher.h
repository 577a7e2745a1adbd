#pragma once

// Carries one invocation from the page to its command and back: permission
// check first, then exact-name lookup, argument decoding, and the body on the
// main thread (sync), the task pool (async) or a thread of its own (a long
// wait). The answer always comes back on the main thread.

#include "commands/permissions.h"
#include "commands/registry.h"
#include "commands/task_pool.h"
#include "platform/main_thread.h"

#include <functional>
#include <memory>
#include <string>

namespace penwold::bridge {

using Respond = std::function<void(commands::Result)>;

struct Invocation {
    std::string command;
    commands::Json arguments;
    std::string frame_key;
};

// Reads the page's message: {"cmd": "<name>", "args": {...}, "key": "..."}
// as JSON text.
ErrorOr<Invocation> parse_invocation(std::string_view message);

class Dispatcher {
public:
    // `frame_key` is the one the shim in the window's top frame sends (see
    // frame_key.h); a message without it comes from some other frame and is
    // refused before anything else.
    Dispatcher(const commands::Registry&, commands::PermissionSet, commands::TaskPool&, platform::MainThread&,
               std::shared_ptr<commands::PageSink>, std::string frame_key);

    // Called on the main thread.
    void dispatch(std::string_view message, const commands::Caller&, Respond);
    void dispatch(Invocation, const commands::Caller&, Respond);

private:
    const commands::Registry& registry_;
    commands::PermissionSet permissions_;
    commands::TaskPool& pool_;
    platform::MainThread& main_thread_;
    std::shared_ptr<commands::PageSink> page_;
    std::string frame_key_;
};

} // namespace penwold::bridge
