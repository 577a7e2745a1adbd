/*
 * Passes the command line to host_main, whose result becomes the exit status.
 */
#include "host_main.h"

int main(int argc, char** argv) {
    return penwold::host_main(argc, argv, {});
}
