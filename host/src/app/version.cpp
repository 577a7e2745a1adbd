/*
 * Returns the PENWOLD_VERSION macro as the program's version string.
 */
#include "app/build_info.h"

namespace penwold::app {

std::string_view version() {
    return PENWOLD_VERSION;
}

} // namespace penwold::app
