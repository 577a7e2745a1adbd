/*
 * Finds a command by its exact name, giving null for an unknown one.
 */
#include "commands/registry.h"

namespace penwold::commands {

const Registry::Entry* Registry::find(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

} // namespace penwold::commands
