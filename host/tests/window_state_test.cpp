/*
 * Checks that a saved window state reads back equal, that a file which cannot be used yields an
 * error, and that flawed optional fields are dropped while the size survives.
 */
#include "app/window_state.h"
#include "temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace penwold::app;

TEST(WindowStateFile, RoundTripsThroughTheFile) {
    penwold::testing::TempDir dir;
    // The nested folder is not there yet, so the first save has to create it.
    auto path = dir.path / "nested" / "window-state.json";
    // The positions are set, negative and absent, and each flag is true once, so a field lost in
    // either direction breaks a comparison.
    WindowState states[] = {
            {120, 80, 1000, 700, false, false},
            {-40, 0, 1600, 900, true, false},
            {std::nullopt, std::nullopt, 1280, 868, false, true},
    };
    for (const auto& state : states) {
        ASSERT_FALSE(save_window_state(path, state).is_error());
        auto loaded = load_window_state(path);
        ASSERT_FALSE(loaded.is_error()) << loaded.error().message();
        EXPECT_EQ(*loaded, state);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "nested" / "window-state.json.tmp"));
}

TEST(WindowStateFile, AnythingUnreadableMeansDefaults) {
    penwold::testing::TempDir dir;
    const char* contents[] = {
            "",
            "not json",
            "[1280, 840]",
            R"({"width": 1280})",
            R"({"width": "1280", "height": 840})",
            R"({"width": 0, "height": 840})",
            R"({"width": -5, "height": 840})",
            R"({"width": 99999999, "height": 840})",
            R"({"width": 1280.5, "height": 840})",
    };
    for (auto text : contents) {
        auto path = dir.path / "window-state.json";
        // The stream is a temporary, so the file is closed before it is loaded.
        std::ofstream(path, std::ios::trunc) << text;
        EXPECT_TRUE(load_window_state(path).is_error()) << text;
    }
    EXPECT_TRUE(load_window_state(dir.path / "missing.json").is_error());
    // A folder where the file should be.
    std::filesystem::create_directories(dir.path / "folder.json");
    EXPECT_TRUE(load_window_state(dir.path / "folder.json").is_error());
}

TEST(WindowStateFile, HalfAPositionIsDropped) {
    penwold::testing::TempDir dir;
    auto path = dir.path / "window-state.json";
    std::ofstream(path) << R"({"x": 10, "width": 1000, "height": 700, "maximized": "yes"})";
    auto loaded = load_window_state(path);
    ASSERT_FALSE(loaded.is_error());
    // There is no y, so the x of 10 is dropped as well.
    EXPECT_FALSE(loaded->x);
    EXPECT_FALSE(loaded->y);
    // The text "yes" is not a boolean: it reads as false, without failing the load.
    EXPECT_FALSE(loaded->maximized);
    EXPECT_EQ(loaded->width, 1000);
}
