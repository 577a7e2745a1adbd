#pragma once

// The main window's size, position and maximised / full-screen state, kept
// in a JSON file between launches.

#include "base/error_or.h"

#include <filesystem>
#include <optional>

namespace penwold::app {

struct WindowGeometry {
    int width{0};
    int height{0};
};

struct WindowState {
    std::optional<int> x;
    std::optional<int> y;
    int width{0};
    int height{0};
    bool maximized{false};
    bool fullscreen{false};

    bool operator==(const WindowState&) const = default;
};

// $XDG_CONFIG_HOME/penwold/window-state.json, else ~/.config/penwold/...
std::filesystem::path default_window_state_path();

// Any problem (no file, unreadable, not JSON, absurd values) is an error;
// the caller then opens the window with its defaults.
ErrorOr<WindowState> load_window_state(const std::filesystem::path&);
// Writes through a temporary file and a rename, so a crash mid-write leaves
// the previous state in place.
ErrorOr<void> save_window_state(const std::filesystem::path&, const WindowState&);

} // namespace penwold::app
