#pragma once

// The record fixed at build time.

#include <string_view>

namespace penwold::app {

inline constexpr std::string_view product_name = "Penwold";
inline constexpr std::string_view bundle_identifier = "com.halvorine.penwold.desktop";
inline constexpr std::string_view main_window_label = "main";

// The environment variable the development tooling sets to the page's
// development server; the Vite server of interface/ listens on this URL.
inline constexpr std::string_view dev_url_variable = "PENWOLD_DEV_URL";
inline constexpr std::string_view default_dev_url = "http://localhost:5273/";

inline constexpr int initial_width = 1280;
inline constexpr int initial_height = 840;
inline constexpr int min_width = 900;
inline constexpr int min_height = 600;

std::string_view version();

// icons/128x128@2x.png, compiled in for the window and the About dialog.
std::string_view icon_png();

} // namespace penwold::app
