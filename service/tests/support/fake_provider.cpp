/*
 * Runs a Python script as a child process and talks to it through files: the constructor forks,
 * reads the port from the child's standard output and writes an empty reply list. After that
 * script() replaces script.json in the temporary folder, and lines() reads a file there as one
 * JSON value per line. chunks_of() needs no process and splits a response body already received.
 */
#include "fake_provider.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace penwold::testing {

using nlohmann::json;

FakeProvider::FakeProvider() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execlp("python3", "python3", PENWOLD_FAKE_PROVIDER, folder_.path().c_str(), nullptr);
        _exit(127);
    }
    // With the parent's copy of the write end closed, a child that exits without printing gives
    // fgets end of file instead of a hang.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[64] = {};
    if (!fgets(line, sizeof line, f) || std::sscanf(line, "port %hu", &port_) != 1)
        throw std::runtime_error("the fake provider did not start");
    fclose(f);
    script(json::array());
}

FakeProvider::~FakeProvider() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

void FakeProvider::script(const json& replies) const {
    std::ofstream(folder_.path() / "script.json") << replies.dump();
}

std::vector<json> FakeProvider::lines(const char* name) const {
    std::vector<json> out;
    std::ifstream in(folder_.path() / name);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(json::parse(line));
    return out;
}

std::vector<json> chunks_of(const std::string& body) {
    std::vector<json> out;
    std::size_t at = 0, end;
    // An event counts once its blank line is there: "data: {}\n\ndata: [DO" yields one chunk, {},
    // and the unfinished tail is dropped.
    while ((end = body.find("\n\n", at)) != std::string::npos) {
        std::string event = body.substr(at, end - at);
        at = end + 2;
        if (event.rfind("data: ", 0) != 0) continue;
        std::string data = event.substr(6);
        out.push_back(data == "[DONE]" ? json("[DONE]") : json::parse(data));
    }
    return out;
}

} // namespace penwold::testing
