#pragma once

// Writing goals and the writing history, in SQLite.
//
// A goal measures one metric of a project (its documents that are not
// `material`), of a folder (its subtree) or of one document. The baseline is
// the metric's value when the goal started, was reset or entered a new
// period; progress is what was written since. A target holds at most one
// active goal: a new one retires the old.
//
// The writing history keeps, per document and quarter of an hour (UTC), the
// word count before the first save and after the last one of that quarter;
// a trigger on the stored word count fills it, so every save counts without
// the save path knowing. A local day's words are the sum of those changes
// over its quarters: added minus removed words, once per document.

#include "base/clock.hpp"
#include "store/database.hpp"
#include "store/pool.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penwold::goals {

std::vector<store::Migration> goal_migrations();

struct GoalSave {
    std::optional<std::string> goal_id; // none for a new goal
    std::string project_id;
    std::optional<std::string> document_id; // a document or folder; none for the project
    std::string metric;
    double target_value = 0;
    std::string schedule_kind = "none"; // none, duration, deadline
    std::optional<std::int64_t> duration_value;
    std::optional<std::string> duration_unit; // hours, days, weeks
    std::optional<std::string> deadline_at;   // YYYY-MM-DD
    bool reset_baseline = false;
};

struct WritingDay {
    std::string date; // YYYY-MM-DD, local to the caller
    std::int64_t words = 0;
};

struct WritingHistory {
    std::string today;               // the caller's local date
    std::vector<WritingDay> days;    // the last `day_count` days, oldest first, every day present
    std::int64_t current_streak = 0; // days with words up to today (or up to yesterday while today has none)
    std::int64_t longest_streak = 0; // over the whole history
};

class GoalStore {
public:
    GoalStore(std::shared_ptr<store::Pool> pool, base::Clock clock);

    // The goal's id. Not found for a project, document or goal of someone else.
    std::string save(const std::string& owner_id, const GoalSave& save);
    void remove(const std::string& owner_id, const std::string& goal_id);

    // `{"writingGoals": [...], "documentGoals": {"<nodeId>": [...]}}` for the
    // project, after starting the next period of duration goals whose period
    // ended.
    nlohmann::json collections(const std::string& owner_id, const std::string& project_id);

    // `utc_offset_minutes` is the caller's local time minus UTC.
    WritingHistory history(const std::string& owner_id, const std::string& project_id, int utc_offset_minutes,
                           int day_count);

    // The metric's current value over a target: the project (no document) or
    // a document with its subtree, `material` documents left out.
    static double current_value(store::Database& db, const std::string& project_id,
                                const std::optional<std::string>& document_id, const std::string& metric);

private:
    std::shared_ptr<store::Pool> pool_;
    base::Clock clock_;
};

// The seven metrics a goal can measure.
bool is_metric(const std::string& name);

} // namespace penwold::goals
