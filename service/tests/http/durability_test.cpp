// A save is acknowledged only after its transaction committed: kill the
// service hard in the middle of many concurrent project creations, start it
// again, and every creation that was answered 2xx must be there, whole.

#include "accounts.hpp"
#include "http_client.hpp"
#include "service_process.hpp"
#include "store/database.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace penwold::testing;
using nlohmann::json;

namespace {

struct Outcome {
    int status = 0; // 0: no reply (connection failed or cut)
    std::string id;
};

// A fixed public origin: tokens name it as their issuer, and the restarted
// service listens on another ephemeral port.
ServiceProcess::Options options(const TempFolder& data) {
    ServiceProcess::Options o;
    o.data_dir = data.path();
    o.public_origin = "http://penwold.test:5290";
    return o;
}

void check_integrity(const std::filesystem::path& database) {
    auto db = penwold::store::Database::open(database.string());
    auto stmt = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.text(0), "ok");
}

TEST(Durability, AcknowledgedCreationsSurviveSigkill) {
    constexpr int kCreations = 200;
    // Kill once this many have been acknowledged: enough to prove something,
    // few enough that most creations are still in flight.
    constexpr int kKillAfter = 40;

    TempFolder data;
    std::string token;
    std::map<int, Outcome> outcomes;
    {
        ServiceProcess service(options(data));
        token = create_test_account(service, "durable@example.com").access_token;

        std::mutex mutex;
        std::condition_variable changed;
        int acknowledged = 0;
        int finished = 0;
        bool go = false;

        std::vector<std::thread> clients;
        for (int i = 0; i < kCreations; ++i) {
            clients.emplace_back([&, i] {
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return go; });
                }
                Outcome outcome;
                try {
                    auto reply = http_post_json(service.port(), "/api/v1/projects",
                                                {{"name", "Project " + std::to_string(i)},
                                                 {"kind", "fiction"},
                                                 {"brief", "Brief " + std::to_string(i)}},
                                                token);
                    outcome.status = reply.status;
                    if (reply.status / 100 == 2) outcome.id = reply.json().get<std::string>();
                } catch (const std::exception&) {
                    outcome.status = 0;
                }
                std::lock_guard lock(mutex);
                outcomes[i] = outcome;
                if (outcome.status / 100 == 2) ++acknowledged;
                ++finished;
                changed.notify_all();
            });
        }
        {
            std::lock_guard lock(mutex);
            go = true;
        }
        changed.notify_all();
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return acknowledged >= kKillAfter || finished == kCreations; });
        }
        service.signal(SIGKILL);
        EXPECT_EQ(service.wait(), 128 + SIGKILL);
        for (auto& t : clients) t.join();
    }

    int acknowledged = 0;
    for (const auto& [i, o] : outcomes) {
        if (o.status / 100 == 2) ++acknowledged;
        // Anything answered before the kill is a success: nothing else is a
        // reason to refuse a well-formed creation.
        EXPECT_TRUE(o.status == 0 || o.status / 100 == 2) << "creation " << i << " got " << o.status;
    }
    EXPECT_GE(acknowledged, kKillAfter);
    RecordProperty("acknowledged", acknowledged);
    RecordProperty("cut_off", kCreations - acknowledged);

    check_integrity(data.path() / "penwold.sqlite3");

    ServiceProcess restarted(options(data));
    auto reply = http_get(restarted.port(), "/api/v1/workspace?lean=1", token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::map<std::string, json> stored;
    const json payload = reply.json();
    for (const auto& p : payload["projects"]) stored[p["id"].get<std::string>()] = p;

    for (const auto& [i, o] : outcomes) {
        if (o.status / 100 != 2) continue;
        auto it = stored.find(o.id);
        ASSERT_NE(it, stored.end()) << "acknowledged creation " << i << " is missing after the restart";
        EXPECT_EQ(it->second["name"], "Project " + std::to_string(i));
    }
    // No project is half there: each has its brief and its five folders.
    for (const auto& [id, p] : stored) EXPECT_EQ(p["documents"].size(), 6u) << id;

    restarted.signal(SIGTERM);
    EXPECT_EQ(restarted.wait(), 0);
    check_integrity(data.path() / "penwold.sqlite3");
}

} // namespace
