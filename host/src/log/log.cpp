/*
 * Builds the host's spdlog logger and writes lines through it. initialise installs it as spdlog's
 * default logger, and the other functions look it up there, so no state is kept here. Until
 * initialise succeeds, lines go to whatever default logger spdlog already has.
 */
#include "log/log.h"

#include <cstdlib>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace penwold::log {

// A relative or empty XDG_STATE_HOME is ignored: with HOME=/home/user the result is
// /home/user/.local/state/penwold.
std::filesystem::path default_directory() {
    if (const char* state = std::getenv("XDG_STATE_HOME");
        state && *state && std::filesystem::path(state).is_absolute())
        return std::filesystem::path(state) / "penwold";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state" / "penwold";
}

ErrorOr<void> initialise(const std::filesystem::path& directory, std::string_view product_name, Console console) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) return Error("could not create the log folder " + directory.string() + ": " + ec.message());
    // spdlog reports a file it cannot open by throwing; callers here expect an Error.
    try {
        std::vector<spdlog::sink_ptr> sinks;
        if (console == Console::Write) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
        // max_files 0: a rotation truncates the one file instead of renaming it,
        // so there is never more than the current file.
        auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                (directory / (std::string(product_name) + ".log")).string(), max_file_bytes, 0);
        sinks.push_back(file);
        auto logger = std::make_shared<spdlog::logger>(std::string(product_name), sinks.begin(), sinks.end());
        logger->set_level(spdlog::level::info);
        // Trace and debug lines are dropped by the level above; the rest are flushed one by one,
        // so they survive an abrupt _exit.
        logger->flush_on(spdlog::level::info);
        // Installed last, so a failure above leaves the previous logger in place.
        spdlog::set_default_logger(logger);
    } catch (const spdlog::spdlog_ex& exception) {
        return Error(std::string("could not open the log file: ") + exception.what());
    }
    return {};
}

void write(Level level, std::string_view message) {
    auto logger = spdlog::default_logger_raw();
    if (!logger) return;
    switch (level) {
    case Level::Trace:
        // The message is an argument, not the format, so braces in it are printed as they are.
        logger->trace("{}", message);
        break;
    case Level::Debug:
        logger->debug("{}", message);
        break;
    case Level::Info:
        logger->info("{}", message);
        break;
    case Level::Warn:
        logger->warn("{}", message);
        break;
    case Level::Error:
        logger->error("{}", message);
        break;
    }
}

void flush() {
    if (auto logger = spdlog::default_logger_raw()) logger->flush();
}

// The logger stays installed, so lines written after this still reach it.
void shutdown() {
    flush();
}

} // namespace penwold::log
