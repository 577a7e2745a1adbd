/*
 * Keeps the window's state in a small JSON file, with loading and saving sharing the same key
 * names. Loading insists on a usable width and height but tolerates a missing or mistyped position
 * or flag, which falls back to its default. Saving fills a temporary file first and then renames
 * it over the real one.
 */
#include "app/window_state.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace penwold::app {

namespace {

constexpr int max_extent = 100'000;

// Missing, non-integer and out-of-range values all give nullopt: 100000 is accepted, 100001 and
// 800.0 are not. Negative values pass because a position may be negative, so the caller checks
// sizes for being positive. The range test also keeps the cast to int from losing anything.
std::optional<int> read_int(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer()) return std::nullopt;
    auto value = it->get<long long>();
    if (value < -max_extent || value > max_extent) return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

std::filesystem::path default_window_state_path() {
    std::filesystem::path base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config && *config && std::filesystem::path(config).is_absolute())
        base = config;
    else
        base = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / ".config";
    return base / "penwold" / "window-state.json";
}

ErrorOr<WindowState> load_window_state(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return Error("no window state at " + path.string());
    std::stringstream text;
    text << file.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return Error("the window state file is not a JSON object");

    WindowState state;
    auto width = read_int(json, "width");
    auto height = read_int(json, "height");
    if (!width || !height || *width <= 0 || *height <= 0) return Error("the window state has no usable size");
    state.width = *width;
    state.height = *height;
    state.x = read_int(json, "x");
    state.y = read_int(json, "y");
    // A position counts only as a pair: a file with x but no y restores neither.
    if (state.x.has_value() != state.y.has_value()) state.x = state.y = std::nullopt;
    if (auto it = json.find("maximized"); it != json.end() && it->is_boolean()) state.maximized = it->get<bool>();
    if (auto it = json.find("fullscreen"); it != json.end() && it->is_boolean()) state.fullscreen = it->get<bool>();
    return state;
}

ErrorOr<void> save_window_state(const std::filesystem::path& path, const WindowState& state) {
    nlohmann::json json{
            {"width", state.width},
            {"height", state.height},
            {"maximized", state.maximized},
            {"fullscreen", state.fullscreen},
    };
    // Half a position is not written, matching what the loader would discard.
    if (state.x && state.y) {
        json["x"] = *state.x;
        json["y"] = *state.y;
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Error("could not create " + path.parent_path().string() + ": " + ec.message());
    auto temporary = path;
    // Appending to the full name keeps the temporary file in the same directory, and so normally
    // on the same filesystem, which rename needs.
    temporary += ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return Error("could not write " + temporary.string());
        file << json.dump(2) << '\n';
        // Flushing here brings out write errors while the old file is still untouched. The block
        // then closes the stream before the rename.
        if (!file.flush()) return Error("could not write " + temporary.string());
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) return Error("could not replace " + path.string() + ": " + ec.message());
    return {};
}

} // namespace penwold::app
