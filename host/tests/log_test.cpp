#include "log/log.h"
#include "temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace penwold;

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TEST(HostLog, StaysUnderTheLimitAndKeepsOnlyTheCurrentFile) {
    penwold::testing::TempDir dir;
    ASSERT_FALSE(log::initialise(dir.path, "Penwold", log::Console::Silent).is_error());
    const std::string line(999, 'x');
    // Well past the limit, so the file has to roll over at least twice.
    for (int i = 0; i < 5'000; ++i) log::info(line + (i == 4'999 ? "-last" : ""));
    log::flush();

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Penwold.log"});
    auto size = std::filesystem::file_size(dir.path / "Penwold.log");
    EXPECT_LE(size, log::max_file_bytes);
    EXPECT_GT(size, 0u);
    auto text = read_file(dir.path / "Penwold.log");
    EXPECT_NE(text.find("-last"), std::string::npos);
    log::shutdown();
}

TEST(HostLog, WritesInfoAndAboveInTheDefaultLayout) {
    penwold::testing::TempDir dir;
    ASSERT_FALSE(log::initialise(dir.path, "Penwold", log::Console::Silent).is_error());
    log::write(log::Level::Trace, "trace line");
    log::write(log::Level::Debug, "debug line");
    log::write(log::Level::Info, "info line");
    log::write(log::Level::Warn, "warn line");
    log::write(log::Level::Error, "error line");
    log::flush();
    auto text = read_file(dir.path / "Penwold.log");
    EXPECT_EQ(text.find("trace line"), std::string::npos);
    EXPECT_EQ(text.find("debug line"), std::string::npos);
    EXPECT_NE(text.find("[Penwold] [info] info line"), std::string::npos) << text;
    EXPECT_NE(text.find("[Penwold] [warning] warn line"), std::string::npos);
    EXPECT_NE(text.find("[Penwold] [error] error line"), std::string::npos);
    log::shutdown();
}

TEST(HostLog, AnUnusableFolderIsAnError) {
    penwold::testing::TempDir dir;
    std::ofstream(dir.path / "not-a-folder") << "x";
    EXPECT_TRUE(log::initialise(dir.path / "not-a-folder" / "penwold", "Penwold", log::Console::Silent).is_error());
}
