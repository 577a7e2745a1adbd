/*
 * Sets up a throwaway PostgreSQL cluster by running its command-line tools through the shell. The
 * constructor finds the tools, makes a temporary folder, runs initdb once and then tries pg_ctl
 * start on up to five ports; the destructor stops the server and deletes the folder. Everything
 * the cluster writes, with the logs that error messages quote, lives in that folder, so it has to
 * exist before run() is called. create_database() then connects over loopback to add databases.
 */
#include "postgres_server.hpp"

#include <pqxx/pqxx>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace penwold::testing {

namespace fs = std::filesystem;

namespace {

// A non-empty environment variable wins and is returned without checking that initdb is in it.
fs::path find_binaries() {
    if (const char* dir = std::getenv("PENWOLD_TEST_POSTGRES_BIN"); dir && *dir) return dir;
    std::vector<fs::path> found;
    // With an error code, a missing directory gives an empty loop instead of an exception, so the
    // message below is reached.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec))
        if (fs::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
    if (found.empty())
        throw std::runtime_error("PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb): run "
                                 "scripts/install-deps.sh, or set PENWOLD_TEST_POSTGRES_BIN");
    // The newest version: folder names are major versions.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        // Compared as numbers, since as text "9" would sort after "15". The version is the name of
        // the folder above bin.
        return std::atoi(a.parent_path().filename().c_str()) < std::atoi(b.parent_path().filename().c_str());
    });
    return found.back();
}

// Binding to port 0 makes the kernel choose a port, which getsockname reads back. The socket is
// closed before returning, so the port is not reserved.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("postgres harness: no free port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Quotes for the shell: a single quote inside closes the string, adds an escaped quote and reopens
// it, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

PostgresServer& PostgresServer::shared() {
    static PostgresServer server;
    return server;
}

PostgresServer::PostgresServer() : bin_(find_binaries()) {
    std::string pattern = (fs::temp_directory_path() / "penwold-postgres-XXXXXX").string();
    // mkdtemp writes the real name over the X's, so pattern holds the folder's path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("postgres harness: mkdtemp failed");
    folder_ = pattern;
    as_postgres_user_ = ::geteuid() == 0;
    if (as_postgres_user_) {
        const passwd* user = ::getpwnam("postgres");
        if (!user) throw std::runtime_error("postgres harness: running as root and no `postgres` user to run as");
        // mkdtemp gives access to the owner alone, so without this initdb, run as postgres, could
        // not create its data folder.
        if (::chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("postgres harness: cannot hand the folder to the postgres user");
    }
    const auto data = (folder_ / "data").string();
    run("initdb", "-D " + quoted(data) + " -U penwold --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync");
    // A port picked free can be taken before the server binds it: try again.
    std::string last_error;
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = free_port();
        const std::string options = "-p " + std::to_string(port_) + " -k " + folder_.string() +
                                    " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
                                    " -c full_page_writes=off -c max_connections=300";
        try {
            run("pg_ctl", "-D " + quoted(data) + " -l " + quoted((folder_ / "server.log").string()) + " -w -t 60 -o " +
                                  quoted(options) + " start");
            return;
        } catch (const std::runtime_error& e) {
            // Kept before the next attempt, so the final error can show the server's own reason,
            // such as a port in use.
            last_error = e.what() + std::string("\n") + read_file(folder_ / "server.log");
        }
    }
    throw std::runtime_error("postgres harness: the server did not start: " + last_error);
}

PostgresServer::~PostgresServer() {
    try {
        // Immediate mode skips the shutdown checkpoint, which is wasted on data deleted next. A
        // failed stop is swallowed because a destructor must not throw.
        run("pg_ctl", "-D " + quoted((folder_ / "data").string()) + " -m immediate -w stop");
    } catch (...) {}
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

void PostgresServer::run(const std::string& program, const std::string& arguments) const {
    std::string command = quoted((bin_ / program).string()) + " " + arguments;
    // Only the program changes user; the redirection added below is opened by the calling user's
    // shell.
    if (as_postgres_user_) command = "runuser -u postgres -- " + command;
    command += " >>" + quoted((folder_ / "harness.log").string()) + " 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("postgres harness: " + program + " failed:\n" + read_file(folder_ / "harness.log"));
}

std::string PostgresServer::url(const std::string& database) const {
    return "postgresql://penwold@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PostgresServer::create_database() {
    // Names are made here, never from outside input.
    const std::string name = "test_" + std::to_string(::getpid()) + "_" + std::to_string(next_database_++);
    pqxx::connection conn(url());
    // PostgreSQL refuses CREATE DATABASE inside a transaction block, so a pqxx::work would fail
    // here.
    pqxx::nontransaction n(conn);
    n.exec("CREATE DATABASE " + name);
    return url(name);
}

} // namespace penwold::testing
