/*
 * Runs requests against SQLite-backed stores with neither a server nor a login: a request is built
 * in memory, dispatched straight to the router, and the reply parsed back to JSON. Tests put
 * documents and texts in through the workspace store directly, then read the outcome through the
 * workspace route, whose callback merges the goal and checklist collections. The stores share one
 * pool and one clock that reads `now`, so moving `now` moves time for them all.
 */
#pragma once

// A router with the workspace, goal and checklist routes over one database,
// a clock the test moves, and a call helper that acts as a given account.

#include "api/workspace_routes.hpp"
#include "checklist/checklist_routes.hpp"
#include "goals/goal_routes.hpp"
#include "store/sqlite_workspace_store.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace penwold::desk_testing {

class DeskRoutesTest : public ::testing::Test {
protected:
    using json = nlohmann::json;

    void SetUp() override {
        auto pool = std::make_shared<store::Pool>((dir.path() / "db.sqlite3").string(), 2);
        auto migrations = store::workspace_migrations();
        for (auto& m : goals::goal_migrations()) migrations.push_back(std::move(m));
        for (auto& m : checklist::checklist_migrations()) migrations.push_back(std::move(m));
        // The goal and checklist migrations are appended after the workspace ones and run in one
        // call, before `create_project` below needs the tables.
        pool->acquire()->migrate(migrations);
        // Reads `now` through `this` on each call rather than copying it, so a later `at` reaches
        // stores that are already built.
        const base::Clock clock = [this] { return now; };
        workspace = std::make_shared<store::SqliteWorkspaceStore>(pool, clock);
        goal_store = std::make_shared<goals::GoalStore>(pool, clock);
        checklist_store = std::make_shared<checklist::ChecklistStore>(pool, clock);
        api::add_workspace_routes(router, workspace, nullptr,
                                  [this](const std::string& owner, const std::string& project) {
                                      auto c = goal_store->collections(owner, project);
                                      c.update(checklist_store->collections(owner, project));
                                      return c;
                                  });
        goals::add_goal_routes(router, goal_store);
        checklist::add_checklist_routes(router, checklist_store);
        project = workspace->create_project({"alice", "Salt", "fiction", ""});
    }

    // Moves the clock to an ISO time in UTC.
    void at(const std::string& iso) {
        // The parse result is dereferenced unchecked, so `iso` must be a valid timestamp.
        now = std::chrono::system_clock::time_point(std::chrono::milliseconds(*base::parse_timestamp(iso)));
    }

    std::string document(const std::string& title, std::optional<std::string> parent = std::nullopt) {
        return workspace->create_node("alice", project, {std::move(parent), "document", title}).id;
    }

    // Saves a text of `words` words.
    void write(const std::string& id, int words) {
        std::string text;
        for (int i = 0; i < words; ++i) text += i ? " word" : "word";
        // The document tree stays empty whatever the length; the counts the tests expect come from
        // the plain text alone.
        workspace->save_content("alice", id, {R"({"type":"doc","content":[]})", text, std::nullopt, std::nullopt});
    }

    struct Reply {
        int status;
        json body;
    };

    // The account goes straight into the context, so acting as someone else takes only another
    // `user`. A null `body` sends no payload at all, not the text "null".
    Reply call(http::Verb verb, const std::string& target, const json& body = nullptr,
               const std::string& user = "alice") {
        http::Request r{verb, target, 11};
        if (!body.is_null()) r.body() = body.dump();
        r.prepare_payload();
        api::ApiContext ctx{r, http::split_target(target), user};
        auto reply = std::get<http::Response>(router.dispatch(verb, ctx.target.path, ctx));
        // With exceptions off, a reply that isn't JSON becomes a discarded value instead of
        // throwing, so the status can still be checked.
        return {static_cast<int>(reply.result_int()), json::parse(reply.body(), nullptr, false)};
    }

    json the_project() {
        auto reply = call(http::Verb::get, "/api/v1/workspace?lean=1");
        for (const auto& p : reply.body["projects"])
            if (p["id"] == project) return p;
        return nullptr;
    }

    json node(const std::string& id) {
        // Held in a named copy because looping over a member of the temporary could leave the
        // range dangling. Folders are found here too, as they are listed among the documents.
        const json project_json = the_project();
        for (const auto& d : project_json["documents"])
            if (d["id"] == id) return d;
        return nullptr;
    }

    // Members are destroyed in reverse order, so being first keeps the directory until the router
    // and stores are gone.
    TempDir dir;
    std::chrono::system_clock::time_point now =
            std::chrono::system_clock::time_point(std::chrono::milliseconds(1798761600000)); // 2027-01-01
    std::shared_ptr<store::SqliteWorkspaceStore> workspace;
    std::shared_ptr<goals::GoalStore> goal_store;
    std::shared_ptr<checklist::ChecklistStore> checklist_store;
    api::ApiRouter router;
    std::string project;
};

} // namespace penwold::desk_testing
