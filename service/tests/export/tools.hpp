/*
 * Runs shell commands to collect their exit status and text, and keeps files for them in a folder
 * that lives as long as its Folder object. A path returned by write goes through quoted into a
 * command line for run, which waits for the command to end. The Folder must outlive the commands
 * that use its files.
 */
#pragma once

// Running the tools that read exported files, in a temporary folder.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace tools {

struct Output {
    int status = -1;
    std::string text; // standard output and error
};

inline Output run(const std::string& command) {
    Output out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.text.append(buffer.data(), n);
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code, so it has to be unpacked; a shell ended by
    // a signal has no code and gives -1.
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

inline bool available(const std::string& program) {
    return run("command -v " + program).status == 0;
}

class Folder {
public:
    Folder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("penwold-export-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~Folder() {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        const auto file = path_ / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

} // namespace tools
