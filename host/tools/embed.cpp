// Build-time generator: turns files into C++ sources so the host reads
// nothing from disk at run time.
//
//   penwold-embed text <namespace> <function> <input file> <output.cpp>
//       std::string_view <namespace>::<function>() with the file's bytes
//   penwold-embed table <input folder> <output.cpp>
//       penwold::page_server::embedded_files(), every file under the folder

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> read_all(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_bytes(std::ostream& out, const std::string& name, const std::vector<unsigned char>& bytes) {
    out << "alignas(16) const unsigned char " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out << "\n   ";
        out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
    }
    // A trailing zero keeps text usable as a C string; sizes exclude it.
    out << " 0\n};\n";
}

std::string escape(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\\' || c == '"') result += '\\';
        result += c;
    }
    return result;
}

void write_if_changed(const fs::path& output, const std::string& content) {
    std::error_code ec;
    if (fs::exists(output, ec)) {
        auto existing = read_all(output);
        if (std::string(existing.begin(), existing.end()) == content) return;
    }
    fs::create_directories(output.parent_path(), ec);
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file) throw std::runtime_error("cannot write " + output.string());
}

int text(const std::string& ns, const std::string& function, const fs::path& input, const fs::path& output) {
    auto bytes = read_all(input);
    std::ostringstream out;
    out << "// Generated from " << input.filename().string() << " at build time. Do not edit.\n";
    out << "#include <string_view>\n\nnamespace {\n";
    write_bytes(out, "embedded", bytes);
    out << "}\n\nnamespace " << ns << " {\n\nstd::string_view " << function << "()\n{\n";
    out << "    return std::string_view(reinterpret_cast<const char*>(embedded), " << bytes.size() << ");\n}\n\n}\n";
    write_if_changed(output, out.str());
    return 0;
}

int table(const fs::path& input, const fs::path& output) {
    if (!fs::is_directory(input) || !fs::exists(input / "index.html")) {
        std::cerr << "penwold-embed: the interface build is missing: " << input.string() << " has no index.html.\n"
                  << "Build the interface first: `npm --prefix interface ci && npm --prefix interface run build` "
                     "(`make build` does both).\n";
        return 1;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(input)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), input));
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.generic_string() < b.generic_string(); });

    std::ostringstream out;
    out << "// Generated from the interface build at build time. Do not edit.\n";
    out << "#include \"page_server/file_table.h\"\n\nnamespace {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        write_bytes(out, "file_" + std::to_string(i), read_all(input / files[i]));
    out << "\nconst penwold::page_server::BuiltFile files[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto size = fs::file_size(input / files[i]);
        out << "    { \"" << escape(files[i].generic_string()) << "\", std::span<const unsigned char>(file_" << i
            << ", " << size << ") },\n";
    }
    out << "};\n\n}\n\nnamespace penwold::page_server {\n\nconst FileTable& embedded_files()\n{\n";
    out << "    static const FileTable table { std::span<const BuiltFile>(files) };\n    return table;\n}\n\n}\n";
    write_if_changed(output, out.str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 5 && args[0] == "text") return text(args[1], args[2], args[3], args[4]);
        if (args.size() == 3 && args[0] == "table") return table(args[1], args[2]);
        std::cerr << "usage: penwold-embed text <namespace> <function> <input> <output.cpp>\n"
                     "       penwold-embed table <folder> <output.cpp>\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "penwold-embed: " << error.what() << '\n';
        return 1;
    }
}
