/*
 * Gives a test a randomly named directory under the system's temporary path while a TempDir object
 * lives, then deletes it with everything in it.
 */
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace penwold::testing {

struct TempDir {
    TempDir() {
        std::random_device random;
        path = std::filesystem::temp_directory_path() /
               ("penwold-host-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

} // namespace penwold::testing
