#pragma once

// The composition root shared by the shipped binary and the test host.

#include "commands/events.h"
#include "commands/fonts.h"
#include "commands/registry.h"
#include "platform/engine.h"

#include <functional>

namespace penwold {

struct HostParts;

// Extra commands a test build registers; the shipped binary passes none.
using ExtraCommands = std::function<ErrorOr<void>(commands::Registry&, HostParts&)>;

struct HostParts {
    platform::Engine* engine{nullptr};
    commands::EventBus* events{nullptr};
    commands::FontPanel* font_panel{nullptr};
};

int host_main(int argc, char** argv, const ExtraCommands& extra_commands);

} // namespace penwold
