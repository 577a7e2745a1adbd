#pragma once

// The host log: Info and above, to standard output and to one rotating file
// that never grows past its limit and keeps no archives.

#include "base/error_or.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace penwold::log {

inline constexpr std::size_t max_file_bytes = 2'000'000;

enum class Level { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

enum class Console { Write, Silent };

// $XDG_STATE_HOME/penwold, else ~/.local/state/penwold.
std::filesystem::path default_directory();

// Installs the process-wide logger writing to <directory>/<product>.log.
// Lines below Info are dropped.
ErrorOr<void> initialise(const std::filesystem::path& directory, std::string_view product_name, Console);

void write(Level, std::string_view message);
inline void info(std::string_view message) {
    write(Level::Info, message);
}
inline void warn(std::string_view message) {
    write(Level::Warn, message);
}
inline void error(std::string_view message) {
    write(Level::Error, message);
}

void flush();
void shutdown();

} // namespace penwold::log
