// The host as the desktop tests run it: the shipped program plus a few
// commands that let a test reach what a writer would reach by hand.

#include "host_main.h"

namespace penwold::testing {
ErrorOr<void> register_test_commands(commands::Registry&, HostParts&);
}

int main(int argc, char** argv) {
    return penwold::host_main(argc, argv, &penwold::testing::register_test_commands);
}
