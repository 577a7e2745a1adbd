// One window per user: the first start keeps the lock and takes later
// starts' arguments; later starts hand over and end, or wait for a closing
// first start.

#include "instance/single_instance.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace penwold::instance {
namespace {

using namespace std::chrono_literals;

// What the first start was handed, in order.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Arguments> starts;

    OtherStartHandler handler() {
        return [this](Arguments arguments) {
            std::lock_guard lock(mutex);
            starts.push_back(std::move(arguments));
            changed.notify_all();
        };
    }
    std::vector<Arguments> wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return starts.size() >= count; });
        return starts;
    }
};

std::filesystem::path private_folder(const testing::TempDir& temp) {
    auto folder = temp.path / "instance";
    return folder;
}

TEST(SingleInstance, ALaterStartHandsItsArgumentsToTheFirstAndEnds) {
    testing::TempDir temp;
    auto folder = private_folder(temp);
    auto first = claim(folder, {});
    ASSERT_FALSE(first.is_error()) << first.error().message();
    ASSERT_TRUE(first->primary);

    // Arguments reach the first exactly, spaces and empty ones included;
    // starts before the handler is set are kept for it.
    const Arguments second_start{"--open", "Chapter one.md", ""};
    auto second = claim(folder, second_start);
    ASSERT_FALSE(second.is_error()) << second.error().message();
    EXPECT_FALSE(second->primary);

    Received received;
    first->primary->set_handler(received.handler());
    auto third = claim(folder, {"again"});
    ASSERT_FALSE(third.is_error());
    EXPECT_FALSE(third->primary);
    EXPECT_EQ(received.wait_for(2), (std::vector<Arguments>{second_start, {"again"}}));
}

TEST(SingleInstance, TheNextStartIsFirstOnceTheFirstHasGone) {
    testing::TempDir temp;
    auto folder = private_folder(temp);
    {
        auto first = claim(folder, {});
        ASSERT_TRUE(first->primary);
    }
    // A socket file left behind by a start that crashed is no obstacle either.
    std::ofstream(folder / "instance.sock") << "stale";
    auto next = claim(folder, {});
    ASSERT_FALSE(next.is_error()) << next.error().message();
    EXPECT_TRUE(next->primary);
}

TEST(SingleInstance, AStartWaitsForAFirstStartThatIsClosing) {
    testing::TempDir temp;
    auto folder = private_folder(temp);
    auto first = claim(folder, {});
    ASSERT_TRUE(first->primary);
    first->primary->stop_listening();

    // Nobody answers and the lock stays: the claim gives up after its patience.
    auto refused = claim(folder, {"x"}, HandOver::Yes, 300ms);
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "Penwold is already running but did not answer; close it and start again");

    // The first ends while the claim waits: the claim becomes the first.
    std::thread closing([&] {
        std::this_thread::sleep_for(200ms);
        first->primary.reset();
    });
    auto next = claim(folder, {}, HandOver::Yes, 5s);
    closing.join();
    ASSERT_FALSE(next.is_error()) << next.error().message();
    EXPECT_TRUE(next->primary);
}

TEST(SingleInstance, ADrivenStartNeverHandsOver) {
    testing::TempDir temp;
    auto folder = private_folder(temp);
    auto first = claim(folder, {});
    ASSERT_TRUE(first->primary);
    Received received;
    first->primary->set_handler(received.handler());

    auto driven = claim(folder, {"--automation"}, HandOver::No, 300ms);
    EXPECT_TRUE(driven.is_error());
    EXPECT_TRUE(received.wait_for(0).empty());
}

TEST(SingleInstance, RefusesAFolderOthersCanEnter) {
    testing::TempDir temp;
    auto folder = private_folder(temp);
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    auto claimed = claim(folder, {});
    ASSERT_TRUE(claimed.is_error());
    EXPECT_NE(claimed.error().message().find("is not a private folder of this user"), std::string::npos)
            << claimed.error().message();
}

} // namespace
} // namespace penwold::instance
