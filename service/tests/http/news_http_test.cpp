// Announcements over real HTTP: published, ended and listed by the operator's
// command, read by writers with their own read, dismissed and hidden marks,
// carried in the workspace payload, and refused when malformed.

#include "writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace penwold::testing;
using nlohmann::json;

namespace {

// Each test gets a fresh TwoWriters, unlike suites that share one. Announcements reach all writers
// of a service, so the exact counts and list positions checked here hold only when no other test
// has published to it.
class NewsHttp : public ::testing::Test {
protected:
    void SetUp() override {
        writers = std::make_unique<TwoWriters>();
        alice = writers->as_alice();
        bob = writers->as_bob();
    }

    // Runs the operator's command on the data folder of the running service, so what it publishes
    // reaches the writers without passing through HTTP. The arguments are taken by value because
    // the command name goes in front and the folder at the end.
    CommandResult announce(std::vector<std::string> args, const std::string& input = "") const {
        args.insert(args.begin(), "announce");
        args.push_back("--data");
        args.push_back(writers->data.path().string());
        return run_service_command(args, input);
    }
    // The id the command printed after "published ".
    std::string publish(std::vector<std::string> args) const {
        auto result = announce(std::move(args));
        // An EXPECT and not an ASSERT, since a fatal assertion can stand only in a function that
        // returns void. The test therefore goes on, and an output without an id gives an empty
        // string.
        EXPECT_EQ(result.exit_code, 0) << result.out;
        auto at = result.out.find("published ");
        if (at == std::string::npos) return "";
        // 10 is the length of "published ". For "published abc\n" the id starts at 10 and is 13 -
        // 0 - 10 = 3 characters long.
        return result.out.substr(at + 10, result.out.find('\n', at) - at - 10);
    }
    static json list(const Writer& w) { return w.ok(Verb::get, "/api/v1/announcements")["announcements"]; }
    // Returns null when the id is not listed, so callers can test for absence with is_null before
    // reading fields.
    static json item(const json& items, const std::string& id) {
        for (const auto& i : items)
            if (i["id"] == id) return i;
        return nullptr;
    }

    std::unique_ptr<TwoWriters> writers;
    // SetUp assigns both writers once the service has its port and the accounts exist; these
    // values serve no request.
    Writer alice{0, ""};
    Writer bob{0, ""};
};

TEST_F(NewsHttp, PublishedItemsReachEveryWriterWithTheirOwnMarks) {
    // An explicit early start puts this item behind the next one, which the newest-first check
    // depends on.
    const auto old = publish({"--title", "Welcome", "--body", "Hello *writers*.", "--starts", "2026-01-01"});
    const auto outage = publish({"--title", "Maintenance tonight", "--body", "Saves wait.", "--severity", "warning"});
    // Both commands succeed, as publish checks the exit code, although neither item is visible
    // now. Their ids are not needed: the list must simply hold two items and not four.
    publish({"--title", "Long ago", "--body", "x", "--starts", "2020-01-01", "--until", "2020-02-01"});
    publish({"--title", "Not yet", "--body", "x", "--starts", "2199-01-01"});

    json seen = list(alice);
    ASSERT_EQ(seen.size(), 2u) << seen.dump() << " (neither the long-ended nor the future item)";
    EXPECT_EQ(seen[0]["id"], outage) << "newest first";
    EXPECT_EQ(seen[1]["title"], "Welcome");
    EXPECT_EQ(seen[1]["body"], "Hello *writers*.");
    // A date without a time starts at midnight UTC.
    EXPECT_EQ(seen[1]["startsAt"], "2026-01-01T00:00:00.000Z");
    for (const auto& i : seen) {
        EXPECT_TRUE(i["active"].get<bool>());
        EXPECT_FALSE(i["read"].get<bool>());
        EXPECT_FALSE(i["dismissed"].get<bool>());
    }
    // The whole list is compared, so the workspace payload must agree on order and on this
    // writer's marks too.
    EXPECT_EQ(alice.ok(Verb::get, "/api/v1/workspace?lean=1")["announcements"], seen);

    // Marking as read takes a list and tolerates a repeated id and an unknown one. Dismiss and
    // hide take a single id and answer 404 when it is unknown.
    alice.ok(Verb::post, "/api/v1/announcements", json{{"action", "read"}, {"ids", {old, old, "no-such-id"}}});
    alice.ok(Verb::post, "/api/v1/announcements", json{{"action", "dismiss"}, {"id", outage}});
    seen = list(alice);
    EXPECT_TRUE(item(seen, old)["read"].get<bool>());
    EXPECT_TRUE(item(seen, outage)["dismissed"].get<bool>());
    EXPECT_TRUE(item(seen, outage)["read"].get<bool>()) << "a dismissed item is read";
    for (const auto& i : list(bob)) EXPECT_FALSE(i["read"].get<bool>()) << "bob's marks are his own";

    alice.ok(Verb::post, "/api/v1/announcements", json{{"action", "hide"}, {"id", old}});
    // Hiding takes the item out of Alice's list altogether, while read and dismiss only set flags
    // on it. Bob's list must still have it.
    EXPECT_TRUE(item(list(alice), old).is_null()) << "hidden for good";
    EXPECT_FALSE(item(list(bob), old).is_null());
    EXPECT_EQ(alice.send(Verb::post, "/api/v1/announcements", json{{"action", "dismiss"}, {"id", old}}).status, 404)
            << "a hidden item is gone for its writer";
}

TEST_F(NewsHttp, AnEndedItemStaysListedAsEnded) {
    const auto critical = publish({"--title", "Service moving", "--body", "Read this.", "--severity", "critical"});
    auto ended = announce({"--end", critical});
    EXPECT_EQ(ended.exit_code, 0) << ended.out;
    // Ending works once; a second try is refused with exit code 1.
    EXPECT_EQ(announce({"--end", critical}).exit_code, 1) << "it had ended already";
    // An item that has just ended stays in the list with active false and its end time set, unlike
    // the one from 2020 in the test above, which is not listed at all.
    json seen = item(list(alice), critical);
    ASSERT_FALSE(seen.is_null());
    EXPECT_FALSE(seen["active"].get<bool>());
    EXPECT_TRUE(seen["endsAt"].is_string());
    auto listed = announce({"--list"});
    // The listing separates its columns by two spaces. The id ties the severity to this item, and
    // the state stands right before the title.
    EXPECT_NE(listed.out.find(critical + "  critical"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("ended  Service moving"), std::string::npos) << listed.out;
}

TEST_F(NewsHttp, TheBodyMayComeFromStandardInput) {
    // A body of "-" makes the command read standard input. The text is kept as it came, line
    // breaks and the last newline included.
    auto result = announce({"--title", "Release notes", "--body", "-"}, "# 1.2\n\n- Find across the project\n");
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(list(alice)[0]["body"], "# 1.2\n\n- Find across the project\n");
}

TEST_F(NewsHttp, MalformedRequestsAndCommandsAreRefused) {
    // A real item, so the malformed requests naming it can fail only for their shape. It is also
    // the one item that may be left at the end.
    const auto id = publish({"--title", "Hello", "--body", "x"});
    struct Case {
        const char* what;
        json body;
        int status;
    };
    // A request of the wrong shape gets 400, while a well-formed one naming an id that does not
    // exist gets 404.
    const std::vector<Case> cases = {
            {"no action", json::object(), 400},
            {"unknown action", {{"action", "delete"}, {"id", id}}, 400},
            {"ids not a list", {{"action", "read"}, {"ids", id}}, 400},
            {"an id that is not text", {{"action", "read"}, {"ids", {7}}}, 400},
            {"dismiss without id", {{"action", "dismiss"}}, 400},
            {"dismiss of an unknown id", {{"action", "dismiss"}, {"id", "nope"}}, 404},
            {"hide of an unknown id", {{"action", "hide"}, {"id", "nope"}}, 404},
            {"a list, not an object", json::array({"read"}), 400},
    };
    for (const auto& c : cases) {
        auto reply = alice.send(Verb::post, "/api/v1/announcements", c.body);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        EXPECT_NE(reply.body.find("\"error\""), std::string::npos) << c.what;
    }
    EXPECT_EQ(call(writers->service->port(), Verb::get, "/api/v1/announcements", "").status, 401);

    // Exit 2 for a command that does not parse, 1 for one refused.
    struct Command {
        std::vector<std::string> args;
        int exit_code;
        const char* what;
    };
    // Dates that cannot be read, 30 February and the year 3000 included, stop at parsing with 2.
    // An end before its start consists of two readable dates, so it gets as far as the refusal
    // with 1.
    const std::vector<Command> commands = {
            {{"--title", "x"}, 2, "no body"},
            {{"--title", " ", "--body", "x"}, 1, "a blank title"},
            {{"--title", "x", "--body", "x", "--severity", "urgent"}, 1, "an unknown severity"},
            {{"--title", "x", "--body", "x", "--until", "next week"}, 2, "words for a date"},
            {{"--title", "x", "--body", "x", "--until", "2027-02-30"}, 2, "a day that does not exist"},
            {{"--title", "x", "--body", "x", "--starts", "3000-01-01"}, 2, "a year past the clock's range"},
            {{"--title", "x", "--body", "x", "--starts", "2027-03-01", "--until", "2027-02-01"},
             1,
             "an end before the start"},
            {{"--end", "nope"}, 1, "an unknown id to end"},
    };
    for (const auto& c : commands) {
        auto result = announce(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.what << ": " << result.out;
        // A refused command must not claim success in its output either, as publish goes by that
        // word.
        EXPECT_EQ(result.out.find("published"), std::string::npos) << c.what;
    }
    EXPECT_EQ(list(alice).size(), 1u) << "nothing refused was stored";
}

} // namespace
