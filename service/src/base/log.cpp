/*
 * Writes each log line to standard error under one mutex, so lines from different threads do not
 * mix.
 */
#include "base/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace penwold::log {

namespace {
std::mutex mutex;
void write(const char* level, std::string_view line) {
    std::lock_guard lock(mutex);
    // The explicit length is needed because a string_view need not end in NUL.
    std::fprintf(stderr, "penwold-service %s %.*s\n", level, static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}
} // namespace

void info(std::string_view line) {
    write("info", line);
}
void warn(std::string_view line) {
    write("warn", line);
}
void error(std::string_view line) {
    write("error", line);
}

} // namespace penwold::log
