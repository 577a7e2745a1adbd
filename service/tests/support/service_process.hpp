#pragma once

// Starts build/bin/penwold-service as a child process for tests over real
// HTTP on loopback, and learns its port from the one line it prints
// ("listening on 127.0.0.1:PORT").

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace penwold::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class ServiceProcess {
public:
    struct Options {
        std::filesystem::path data_dir;           // required
        std::optional<std::string> public_origin; // --public-origin
        std::vector<std::string> extra_args;
        // Added to the environment; PENWOLD_SERVICE_* of the caller's own
        // environment are dropped so a developer's settings never leak in.
        // PENWOLD_SERVICE_PASSWORD_HASHING defaults to "minimal".
        std::map<std::string, std::string> env;
        // Where the service's log (its standard error) goes; empty: the
        // test's own standard error.
        std::filesystem::path log_file;
    };

    // The service binary the build produced.
    static std::filesystem::path binary();

    // Starts the service and waits for its "listening on" line. Throws
    // std::runtime_error when it exits or prints something else first.
    explicit ServiceProcess(Options options);
    // Stops it with SIGTERM when still running.
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    std::uint16_t port() const { return port_; }
    std::string host() const { return "127.0.0.1"; }
    // "127.0.0.1:PORT", what a client sends as Host.
    std::string authority() const { return host() + ":" + std::to_string(port_); }
    const Options& options() const { return options_; }

    void signal(int signal);
    // Waits for the process to end. The exit code, or 128 + the signal.
    int wait();
    bool running() const { return pid_ > 0; }

private:
    Options options_;
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::uint16_t port_ = 0;
};

// Runs the service binary with `args` and `stdin_text` to completion
// (for commands such as add-user). Returns the exit code and the output.
struct CommandResult {
    int exit_code = -1;
    std::string out;
};
CommandResult run_service_command(const std::vector<std::string>& args, const std::string& stdin_text,
                                  const std::map<std::string, std::string>& env = {});

} // namespace penwold::testing
