/*
 * Starts the service binary by fork and exec, either as a long-running server or as a single
 * command run to its end. Both ways share spawn(), which connects the child's stdin and stdout to
 * pipes, and child_environment(), which builds its variables. ServiceProcess blocks in its
 * constructor until the port is known, and pid_ then tells whether the child is still to be
 * reaped: wait() resets it to -1, which turns later signals and waits into no-ops.
 */
#include "service_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace penwold::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "penwold-service-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path ServiceProcess::binary() {
    return PENWOLD_SERVICE_BINARY;
}

namespace {

// Later layers replace earlier ones: the inherited variables, then the hashing default, then
// `extra`. A test can therefore override the default, and each name appears once in the result.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string name = entry.substr(0, eq);
        if (name.rfind("PENWOLD_SERVICE_", 0) == 0) continue;
        env[name] = entry.substr(eq + 1);
    }
    env["PENWOLD_SERVICE_PASSWORD_HASHING"] = "minimal";
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// fork + exec with stdin and stdout as pipes; stderr is inherited so the
// service's log shows in the test output, unless it goes to `log_file`.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int& stdin_fd, int& stdout_fd,
            const fs::path& log_file = {}) {
    int in[2];
    int out[2];
    // Close-on-exec keeps these descriptors out of other children the test starts; a stray copy of
    // a write end would hold back end of file. The copies dup2 makes in the child do not carry the
    // flag, so they survive exec.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The pointers refer into `args` and `env`, which must stay unchanged until exec. Building the
    // arrays before the fork spares the child any allocation for them.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (!log_file.empty()) {
            int log = open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (log >= 0) dup2(log, 2);
        }
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and buffered output copied
        // from the test program.
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_fd = in[1];
    stdout_fd = out[0];
    return pid;
}

// Follows the shell's convention: a child killed by SIGKILL (9) gives 137.
int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

// Port 0 lets the system choose, so services can run side by side; the first output line is the
// only source of the real port.
ServiceProcess::ServiceProcess(Options options) : options_(std::move(options)) {
    std::vector<std::string> args = {binary().string(), "--listen", "127.0.0.1:0", "--data",
                                     options_.data_dir.string()};
    if (options_.public_origin) {
        args.push_back("--public-origin");
        args.push_back(*options_.public_origin);
    }
    for (const auto& a : options_.extra_args) args.push_back(a);

    int stdin_fd = -1;
    int stdout_fd = -1;
    pid_ = spawn(args, child_environment(options_.env), stdin_fd, stdout_fd, options_.log_file);
    // The service sees end of file at once if it reads its standard input.
    close(stdin_fd);

    // Read the first line. A generous bound only guards against a hung
    // start; nothing is measured.
    std::string line;
    char c;
    // Reading single bytes takes nothing beyond the newline. The 60 seconds apply to each byte's
    // wait, and a timeout or end of file leaves a partial line for the check below.
    while (true) {
        pollfd pfd{stdout_fd, POLLIN, 0};
        int ready = poll(&pfd, 1, 60000);
        if (ready <= 0) break;
        ssize_t n = read(stdout_fd, &c, 1);
        if (n <= 0) break;
        if (c == '\n') break;
        line.push_back(c);
    }
    stdout_fd_ = stdout_fd; // kept open until the end, so a late write never fails

    static const std::regex pattern(R"(listening on 127\.0\.0\.1:(\d+))");
    std::smatch m;
    if (!std::regex_match(line, m, pattern)) {
        // The destructor does not run when a constructor throws, so the child has to be killed and
        // reaped here.
        kill(pid_, SIGKILL);
        wait();
        throw std::runtime_error("the service did not start; its first line was \"" + line + "\"");
    }
    port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
}

ServiceProcess::~ServiceProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        wait();
    }
    if (stdout_fd_ >= 0) close(stdout_fd_);
}

void ServiceProcess::signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

// An interrupted waitpid is retried. A second call returns -1, as the status can be collected only
// once.
int ServiceProcess::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    return exit_code_of(status);
}

CommandResult run_service_command(const std::vector<std::string>& args, const std::string& stdin_text,
                                  const std::map<std::string, std::string>& env) {
    std::vector<std::string> argv = {ServiceProcess::binary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    int stdin_fd = -1;
    int stdout_fd = -1;
    pid_t pid = spawn(argv, child_environment(env), stdin_fd, stdout_fd);
    // Ignore SIGPIPE while writing: the child may exit without reading.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // The disposition belongs to the whole process, so the previous one is put back after the
    // write.
    sigaction(SIGPIPE, &ignore, &previous);
    std::size_t written = 0;
    while (written < stdin_text.size()) {
        ssize_t n = write(stdin_fd, stdin_text.data() + written, stdin_text.size() - written);
        // A child that has closed its input makes write fail with EPIPE; the rest is dropped and
        // the exit code tells the outcome.
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // Gives a child that reads to the end of its input the end of file it waits for.
    close(stdin_fd);
    sigaction(SIGPIPE, &previous, nullptr);
    CommandResult result;
    char buffer[4096];
    // Output is drained before waitpid, because a child blocked on a full pipe would never exit.
    ssize_t n;
    while ((n = read(stdout_fd, buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(n));
    close(stdout_fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.exit_code = exit_code_of(status);
    return result;
}

} // namespace penwold::testing
