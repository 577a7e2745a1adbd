// Writing goals through their routes: what a goal measures, its baseline and
// periods across midnight, who may touch it, and the writing history's days
// and streaks in the caller's time zone.

#include "desk_routes_fixture.hpp"

using namespace penwold;
using http::Verb;
using nlohmann::json;

namespace {

class GoalsTest : public desk_testing::DeskRoutesTest {
protected:
    // The one argument sets `documentId` and `scope` together, so the pair always agrees: an id
    // gives "document", even for a folder, and none gives "project". A null `goalId` asks for a
    // new goal; tests overwrite single fields to build updates, schedules or bad input.
    json goal_body(std::optional<std::string> document, const std::string& metric, double target) {
        return {{"goalId", nullptr},
                {"projectId", project},
                {"documentId", document ? json(*document) : json(nullptr)},
                {"scope", document ? "document" : "project"},
                {"metric", metric},
                {"targetValue", target},
                {"scheduleKind", "none"},
                {"durationValue", nullptr},
                {"durationUnit", nullptr},
                {"deadlineAt", nullptr},
                {"resetBaseline", false}};
    }

    // A refused goal fails the test here but doesn't stop it; the id then comes back empty if the
    // reply object has none.
    std::string save(const json& body) {
        auto reply = call(Verb::post, "/api/v1/projects/" + project + "/goals", body);
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        return reply.body.value("goalId", "");
    }

    // Gives null when the project has no goal, which the refusal test relies on to show that
    // nothing was stored.
    json project_goal() {
        auto goals = the_project()["writingGoals"];
        return goals.empty() ? json(nullptr) : goals[0];
    }
};

TEST_F(GoalsTest, BaselineIsTheTargetsValueWhenTheGoalStartsWithMaterialLeftOut) {
    const std::string folder = workspace->create_node("alice", project, {std::nullopt, "folder", "Part One"}).id;
    const std::string one = document("One", folder);
    const std::string two = document("Two", folder);
    const std::string notes = document("Notes", folder);
    write(one, 300);
    write(two, 200);
    write(notes, 1000);
    // The status is set before any goal is saved, so the baselines below are taken with the notes
    // already left out: 300 + 200 = 500, not 1500.
    workspace->set_status("alice", {notes}, "material");

    save(goal_body(std::nullopt, "words", 1000));
    save(goal_body(folder, "words", 400));
    save(goal_body(notes, "pages", 10));

    EXPECT_EQ(project_goal()["baselineValue"], 500);
    // A folder's goal adds up the documents inside it, and its target of 400 is accepted although
    // the baseline is already 500.
    json folder_goal = node(folder)["writingGoals"];
    ASSERT_EQ(folder_goal.size(), 1u);
    EXPECT_EQ(folder_goal[0]["baselineValue"], 500);
    EXPECT_EQ(folder_goal[0]["scope"], "document");
    // A material document's own goal still counts its own text: 1000 words are 4 pages.
    EXPECT_EQ(node(notes)["writingGoals"][0]["baselineValue"], 4.0);
    // The folder's goal is listed on the folder alone and doesn't show up on the documents it
    // counts.
    EXPECT_TRUE(node(one)["writingGoals"].empty());
}

TEST_F(GoalsTest, ANewGoalRetiresTheOldAndResetOrAnotherMetricMovesTheBaseline) {
    const std::string doc = document("Chapter");
    write(doc, 100);
    const std::string first = save(goal_body(doc, "words", 1000));
    write(doc, 250);
    // Saved with a null `goalId`, this replaces the first goal instead of joining it, and its
    // baseline is the 250 words present now, not the 100 the first one started from.
    const std::string second = save(goal_body(doc, "words", 2000));
    json goals = node(doc)["writingGoals"];
    ASSERT_EQ(goals.size(), 1u);
    EXPECT_EQ(goals[0]["id"], second);
    EXPECT_EQ(goals[0]["baselineValue"], 250);

    // The text grows to 400 words while the goal's baseline is still 250, so a kept baseline and a
    // reset one give different numbers below.
    write(doc, 400);
    struct Case {
        const char* name;
        const char* metric;
        bool reset;
        double baseline;
    } cases[] = {
            {"an update keeps the baseline", "words", false, 250},
            {"reset start to now", "words", true, 400},
            {"another metric counts from now", "lines", false, 1},
    };
    // The cases build on each other, since all of them update the same goal. The plain update must
    // run first, while the baseline is still 250; the reset then moves it to 400. Changing the
    // metric to lines recounts without a reset and gives 1, because `write` puts no line breaks in
    // its text.
    for (const auto& c : cases) {
        json body = goal_body(doc, c.metric, 1500);
        body["goalId"] = second;
        body["resetBaseline"] = c.reset;
        save(body);
        json goal = node(doc)["writingGoals"][0];
        EXPECT_EQ(goal["baselineValue"], c.baseline) << c.name;
        EXPECT_EQ(goal["targetValue"], 1500) << c.name;
    }
    EXPECT_NE(first, second);
}

// Periods are counted in whole days from the moment the goal was saved, not from calendar
// midnight.
TEST_F(GoalsTest, ADailyGoalKeepsItsPeriodAcrossMidnightAndStartsTheNextAfterADay) {
    const std::string doc = document("Chapter");
    write(doc, 100);
    at("2027-01-03T23:30:00Z");
    json body = goal_body(std::nullopt, "words", 1000);
    body["scheduleKind"] = "duration";
    body["durationValue"] = 1;
    body["durationUnit"] = "days";
    save(body);
    EXPECT_EQ(project_goal()["periodStartedAt"], "2027-01-03T23:30:00.000Z");

    at("2027-01-04T00:10:00Z");
    // This save falls 40 minutes into the first period, so it leaves that period's baseline at 100
    // and becomes the starting value of later ones.
    write(doc, 700);
    json goal = project_goal();
    EXPECT_EQ(goal["baselineValue"], 100) << "past midnight the period goes on";
    EXPECT_EQ(goal["periodStartedAt"], "2027-01-03T23:30:00.000Z");

    // Two and a half days later: the current period began on the 5th at 23:30.
    at("2027-01-06T11:00:00Z");
    // From 23:30 on the 3rd to 11:00 on the 6th is 2 days and 11.5 hours, so two whole periods
    // have passed and the third is running. Nothing was saved since the 4th, so its baseline is
    // the 700 words from then.
    goal = project_goal();
    EXPECT_EQ(goal["baselineValue"], 700);
    EXPECT_EQ(goal["periodStartedAt"], "2027-01-05T23:30:00.000Z");
    EXPECT_EQ(goal["durationUnit"], "days");
}

TEST_F(GoalsTest, BadGoalsAreRefusedAtTheirField) {
    const std::string doc = document("Chapter");
    // Each change is laid over a valid project goal, so the field named is the one at fault. The
    // two `documentId` cases break the same pairing from both sides: document scope without an id,
    // and project scope with one. 30 February has the right form but is no real date.
    struct Case {
        const char* field;
        json change;
    } cases[] = {
            {"metric", {{"metric", "syllables"}}},
            {"targetValue", {{"targetValue", 0}}},
            {"targetValue", {{"targetValue", "1000"}}},
            {"scope", {{"scope", "folder"}}},
            {"documentId", {{"scope", "document"}}},
            {"documentId", {{"documentId", doc}}},
            {"scheduleKind", {{"scheduleKind", "soon"}}},
            {"durationValue", {{"scheduleKind", "duration"}, {"durationValue", 0}, {"durationUnit", "days"}}},
            {"durationUnit", {{"scheduleKind", "duration"}, {"durationValue", 2}, {"durationUnit", "months"}}},
            {"deadlineAt", {{"scheduleKind", "deadline"}, {"deadlineAt", "2027-02-30"}}},
            {"deadlineAt", {{"scheduleKind", "deadline"}, {"deadlineAt", "next week"}}},
    };
    for (const auto& c : cases) {
        json body = goal_body(std::nullopt, "words", 1000);
        body.update(c.change);
        auto reply = call(Verb::post, "/api/v1/projects/" + project + "/goals", body);
        EXPECT_EQ(reply.status, 400) << c.change.dump();
        EXPECT_EQ(reply.body["field"], c.field) << c.change.dump();
    }
    // One check after the loop covers all the cases: had any refused goal been stored, it would
    // show here.
    EXPECT_TRUE(project_goal().is_null());
}

TEST_F(GoalsTest, AnotherAccountCanNeitherSetNorClearNorReadAGoal) {
    const std::string doc = document("Chapter");
    const std::string id = save(goal_body(doc, "words", 1000));

    EXPECT_EQ(call(Verb::post, "/api/v1/projects/" + project + "/goals", goal_body(doc, "words", 5), "bob").status,
              404);
    // Knowing the goal's id doesn't help bob: the update gets the same 404 as his attempt to
    // create one.
    json takeover = goal_body(doc, "words", 5);
    takeover["goalId"] = id;
    EXPECT_EQ(call(Verb::post, "/api/v1/projects/" + project + "/goals", takeover, "bob").status, 404);
    EXPECT_EQ(call(Verb::delete_, "/api/v1/goals/" + id, nullptr, "bob").status, 404);
    EXPECT_EQ(call(Verb::get, "/api/v1/projects/" + project + "/writing-history", nullptr, "bob").status, 404);
    // Read as alice, the target is still 1000, so neither of bob's posts with a target of 5
    // changed it and his delete left the goal in place.
    EXPECT_EQ(node(doc)["writingGoals"][0]["targetValue"], 1000);

    EXPECT_EQ(call(Verb::delete_, "/api/v1/goals/" + id).status, 200);
    EXPECT_TRUE(node(doc)["writingGoals"].empty());
    // A goal already deleted answers like one that never belonged to the caller.
    EXPECT_EQ(call(Verb::delete_, "/api/v1/goals/" + id).status, 404);
}

TEST_F(GoalsTest, HistoryCountsEachDocumentsNetWordsPerLocalDayAndTheStreaks) {
    const std::string a = document("A");
    const std::string b = document("B");
    // 1 January: three days running, then a gap, then the 5th and 6th.
    at("2027-01-01T10:00:00Z");
    // Each `write` replaces the whole text, so a day's count is the sum of differences: on the
    // 1st, A goes 0 to 100 to 300 and B 0 to 50, giving 350.
    write(a, 100);
    at("2027-01-01T18:00:00Z");
    write(a, 300);
    write(b, 50);
    at("2027-01-02T09:00:00Z");
    write(a, 320);
    at("2027-01-02T09:05:00Z");
    write(a, 310); // removed words count against the day
    at("2027-01-03T12:00:00Z");
    write(b, 80);
    at("2027-01-05T12:00:00Z");
    write(b, 60); // a day of cutting only: no streak day
    at("2027-01-06T23:30:00Z");
    write(a, 400);
    // Only the clock moves here, with no save. An hour east it reads 00:50 on the 7th, which is
    // why "today" differs in that case.
    at("2027-01-06T23:50:00Z");

    struct Case {
        // Minutes to add to UTC, negative to the west.
        int offset;
        const char* today;
        std::vector<std::pair<const char*, int>> days; // the last few days
        int current;
        // Counted over the whole history, not just the days returned: with offset 60 the list
        // starts on the 2nd, yet the run from the 1st to the 3rd still gives 3. At -660 the 2nd is
        // empty, so only 31 December and the 1st join up, giving 2.
        int longest;
    } cases[] = {
            {0,
             "2027-01-06",
             {{"2027-01-01", 350},
              {"2027-01-02", 10},
              {"2027-01-03", 30},
              {"2027-01-04", 0},
              {"2027-01-05", -20},
              {"2027-01-06", 90}},
             1,
             3},
            // An hour east of UTC the last save falls on the 7th, which is today there.
            {60,
             "2027-01-07",
             {{"2027-01-02", 10},
              {"2027-01-03", 30},
              {"2027-01-04", 0},
              {"2027-01-05", -20},
              {"2027-01-06", 0},
              {"2027-01-07", 90}},
             1,
             3},
            // Eleven hours west, the 10:00 UTC save of the 1st is still 31 December
            // and the 2nd's morning saves belong to the evening of the 1st.
            {-660,
             "2027-01-06",
             {{"2026-12-31", 100},
              {"2027-01-01", 260},
              {"2027-01-02", 0},
              {"2027-01-03", 30},
              {"2027-01-04", 0},
              {"2027-01-05", -20},
              {"2027-01-06", 90}},
             1,
             2},
    };
    for (const auto& c : cases) {
        // `days` is the length of the expected list, so the reply must hold exactly those dates,
        // oldest first and ending today, with empty days as 0.
        auto reply = call(Verb::get, "/api/v1/projects/" + project + "/writing-history?days=" +
                                             std::to_string(c.days.size()) + "&utcOffset=" + std::to_string(c.offset));
        ASSERT_EQ(reply.status, 200) << reply.body.dump();
        EXPECT_EQ(reply.body["today"], c.today) << c.offset;
        json expected = json::array();
        for (const auto& [date, words] : c.days) expected.push_back({{"date", date}, {"words", words}});
        EXPECT_EQ(reply.body["days"], expected) << c.offset;
        EXPECT_EQ(reply.body["currentStreak"], c.current) << c.offset;
        EXPECT_EQ(reply.body["longestStreak"], c.longest) << c.offset;
    }
    EXPECT_EQ(call(Verb::get, "/api/v1/projects/" + project + "/writing-history?utcOffset=abc").status, 400);
}

} // namespace
