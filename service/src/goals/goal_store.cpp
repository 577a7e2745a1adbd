/*
 * Keeps writing goals and a history of word counts in SQLite, and answers questions about both.
 * Saving a goal measures its metric over the stored documents and writes that value as the
 * baseline. Reading a project's goals first moves expired duration goals into their current
 * period, so that read can also write. The history rows come from a trigger inside the schema; the
 * code here reads them back and turns UTC quarters into local days and streaks. Project ownership
 * is checked in each of these paths, and the injected clock decides what "now" is.
 */
#include "goals/goal_store.hpp"

#include "base/error.hpp"
#include "base/random.hpp"
#include "manuscript/text_stats.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

namespace penwold::goals {

using nlohmann::json;
using store::Database;

namespace {

// Metric name to the stored column it sums; pages come from the summed words.
struct MetricColumn {
    // The name callers use, and the one stored in `writing_goals.metric`.
    const char* metric;
    // Pasted into SQL as it stands, so it has to be a real column of `documents`.
    const char* column;
};

// A metric added here is accepted by is_metric() and summed by current_value() with no further
// change, provided its column holds a plain count that can be added up across documents.
constexpr MetricColumn kMetrics[] = {
        {"characters", "text_characters"}, {"characters_without_spaces", "text_chars_no_spaces"},
        {"words", "text_words"},           {"sentences", "text_sentences"},
        {"paragraphs", "text_paragraphs"}, {"lines", "text_lines"},
        {"pages", "text_words"},
};

// Turns a metric into a column name from the fixed table, so the caller's text does not reach the
// SQL that is built from the result. An unknown name throws, which save() also uses as its
// validation.
const char* column_of(const std::string& metric) {
    for (const auto& m : kMetrics)
        if (metric == m.metric) return m.column;
    throw base::Error(base::ErrorKind::bad_input, "unknown metric").at("metric");
}

// Periods have a fixed length: a day is 24 hours whatever the local clock does, and 2 weeks are 2
// * 7 * 24 hours = 1,209,600,000 ms. A unit other than "hours" or "weeks" counts as days.
std::int64_t period_ms(std::int64_t value, const std::string& unit) {
    const std::int64_t hour = 3600 * 1000;
    if (unit == "hours") return value * hour;
    if (unit == "weeks") return value * 7 * 24 * hour;
    return value * 24 * hour;
}

std::int64_t epoch_ms(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

std::chrono::system_clock::time_point from_ms(std::int64_t ms) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

// Whole days since the epoch of a moment in milliseconds (floor, so moments
// before the epoch fall on their own day).
std::int64_t day_number(std::int64_t ms) {
    // Plain division rounds toward zero and would put -1 ms on day 0. The negative branch rounds
    // away from zero instead: -1 gives -((1 + day - 1) / day) = -1, and exactly one day before the
    // epoch gives -1 too.
    const std::int64_t day = 24LL * 3600 * 1000;
    return ms >= 0 ? ms / day : -((-ms + day - 1) / day);
}

// The inverse of day_number() at day precision: day 0 gives 1970-01-01. The number may already
// include a UTC offset, in which case the date is a local one.
std::string date_of_day(std::int64_t day) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days{day}}};
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return out;
}

// A missing project, a deleted one and one of another owner all give the same error, so the answer
// does not tell them apart.
void require_project(Database& db, const std::string& owner, const std::string& project_id) {
    auto stmt = db.prepare("SELECT 1 FROM projects WHERE id = ?1 AND owner_id = ?2 AND deleted_at IS NULL");
    stmt.bind(1, project_id).bind(2, owner);
    if (!stmt.step()) throw base::Error(base::ErrorKind::not_found, "project not found");
}

// Checks the project but not the owner, so require_project() has to come first for the same
// project id.
void require_node(Database& db, const std::string& project_id, const std::string& id) {
    auto stmt = db.prepare("SELECT 1 FROM documents WHERE id = ?1 AND project_id = ?2 AND deleted_at IS NULL");
    stmt.bind(1, id).bind(2, project_id);
    if (!stmt.step()) throw base::Error(base::ErrorKind::not_found, "document not found").at("documentId");
}

// The order is a contract with read_goal(), which reads by position, and the `g.` prefix needs the
// table aliased as `g` in the query. Add new columns at the end or renumber the reader.
constexpr const char* kGoalColumns =
        "g.id, g.project_id, g.document_id, g.scope, g.metric, g.target_value, g.baseline_value, g.schedule_kind,"
        " g.duration_value, g.duration_unit, g.deadline_at, g.period_started_at, g.state";

// Nullable columns become JSON null rather than being left out, so a goal has the same keys
// whatever its scope and schedule.
json read_goal(const store::Statement& s) {
    return {{"id", s.text(0)},
            {"projectId", s.text(1)},
            {"documentId", s.is_null(2) ? json(nullptr) : json(s.text(2))},
            {"scope", s.text(3)},
            {"metric", s.text(4)},
            {"targetValue", s.real(5)},
            {"baselineValue", s.real(6)},
            {"scheduleKind", s.text(7)},
            {"durationValue", s.is_null(8) ? json(nullptr) : json(s.integer(8))},
            {"durationUnit", s.is_null(9) ? json(nullptr) : json(s.text(9))},
            {"deadlineAt", s.is_null(10) ? json(nullptr) : json(s.text(10))},
            {"periodStartedAt", s.is_null(11) ? json(nullptr) : json(s.text(11))},
            {"state", s.text(12)}};
}

} // namespace

// Tests the same table that column_of() searches, but answers false where that one throws.
bool is_metric(const std::string& name) {
    return std::any_of(std::begin(kMetrics), std::end(kMetrics),
                       [&](const MetricColumn& m) { return name == m.metric; });
}

// The trigger fires on updates that change the word count, not on inserts. It takes the quarter
// from `updated_at`, so the same UPDATE must set that column, with the minutes at characters 15
// and 16: 10:37 falls in 10:30. A later save in the quarter replaces just `words_after`: 100 to
// 140 and then 140 to 120 leaves 100 and 120, a net 20. `document_id` has no foreign key in the
// history, so its rows outlive the document's row.
std::vector<store::Migration> goal_migrations() {
    return {{600, "writing goals and the writing history", R"sql(
CREATE TABLE writing_goals (
    id                TEXT PRIMARY KEY,
    project_id        TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    document_id       TEXT REFERENCES documents (id) ON DELETE CASCADE,
    scope             TEXT NOT NULL CHECK (scope IN ('project','document')),
    metric            TEXT NOT NULL,
    target_value      REAL NOT NULL,
    baseline_value    REAL NOT NULL DEFAULT 0,
    schedule_kind     TEXT NOT NULL DEFAULT 'none' CHECK (schedule_kind IN ('none','duration','deadline')),
    duration_value    INTEGER,
    duration_unit     TEXT,
    deadline_at       TEXT,
    period_started_at TEXT,
    state             TEXT NOT NULL DEFAULT 'active',
    created_at        TEXT NOT NULL,
    updated_at        TEXT NOT NULL
);
CREATE INDEX writing_goals_by_project ON writing_goals (project_id, state);

CREATE TABLE writing_history (
    document_id  TEXT NOT NULL,
    project_id   TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    bucket       TEXT NOT NULL,
    words_before INTEGER NOT NULL,
    words_after  INTEGER NOT NULL,
    PRIMARY KEY (document_id, bucket)
);
CREATE INDEX writing_history_by_project ON writing_history (project_id, bucket);

CREATE TRIGGER writing_history_on_save AFTER UPDATE OF text_words ON documents
WHEN NEW.node_kind = 'document' AND COALESCE(OLD.text_words, 0) <> COALESCE(NEW.text_words, 0)
BEGIN
    INSERT INTO writing_history (document_id, project_id, bucket, words_before, words_after)
    VALUES (NEW.id, NEW.project_id,
            substr(NEW.updated_at, 1, 14) || printf('%02d', (CAST(substr(NEW.updated_at, 15, 2) AS INTEGER) / 15) * 15),
            COALESCE(OLD.text_words, 0), COALESCE(NEW.text_words, 0))
    ON CONFLICT (document_id, bucket) DO UPDATE SET words_after = excluded.words_after;
END;
)sql"}};
}

GoalStore::GoalStore(std::shared_ptr<store::Pool> pool, base::Clock clock)
    : pool_(std::move(pool)), clock_(std::move(clock)) {}

// Runs on the caller's connection, and so inside its transaction if one is open. It does not check
// ownership; callers do that first.
double GoalStore::current_value(Database& db, const std::string& project_id,
                                const std::optional<std::string>& document_id, const std::string& metric) {
    // Throws on an unknown metric before any SQL is built.
    const std::string column = column_of(metric);
    std::string sql;
    // In the subtree query a deleted node ends the walk, so nothing below it is reached through
    // it. Folders are walked through but not summed, as only nodes of kind 'document' count.
    if (document_id) {
        // The node and its live subtree; a document's own goal counts it
        // whatever its status.
        sql = "WITH RECURSIVE sub(id) AS (SELECT id FROM documents WHERE id = ?2 AND project_id = ?1"
              " AND deleted_at IS NULL UNION ALL SELECT d.id FROM documents d JOIN sub ON d.parent_id = sub.id"
              " WHERE d.deleted_at IS NULL)"
              " SELECT COALESCE(SUM(" +
              column +
              "), 0) FROM documents WHERE id IN sub AND node_kind = 'document'"
              " AND (status <> 'material' OR id = ?2)";
    } else {
        sql = "SELECT COALESCE(SUM(" + column +
              "), 0) FROM documents WHERE project_id = ?1 AND deleted_at IS NULL AND node_kind = 'document'"
              " AND status <> 'material'";
    }
    auto stmt = db.prepare(sql);
    stmt.bind(1, project_id);
    if (document_id) stmt.bind(2, *document_id);
    // An aggregate without GROUP BY yields exactly one row, and COALESCE makes it 0 when no
    // document matches, so the result of step() needs no test.
    stmt.step();
    const std::int64_t sum = stmt.integer(0);
    // Pages are worked out once from the total number of words, not added up per document.
    return metric == "pages" ? manuscript::pages_for_words(sum) : static_cast<double>(sum);
}

// Creates a goal or changes an existing one, depending on `goal_id`. The schedule's optional
// fields must already match `schedule_kind`, as they are dereferenced here without a test.
std::string GoalStore::save(const std::string& owner_id, const GoalSave& save) {
    // Called for its exception: an unknown metric is refused before a connection is taken.
    column_of(save.metric);
    auto db = pool_->acquire();
    // The checks, the measuring and the writes share one transaction, so the baseline belongs to
    // the same state of the documents as the goal it is stored with.
    Database::Transaction tx(*db);
    require_project(*db, owner_id, save.project_id);
    if (save.document_id) require_node(*db, save.project_id, *save.document_id);
    const std::string now = base::format_timestamp(clock_());
    // Measured on every save, though an update stores it only when the baseline restarts.
    const double value = current_value(*db, save.project_id, save.document_id, save.metric);
    const bool duration = save.schedule_kind == "duration";
    // Fills three consecutive parameters: duration value, duration unit and deadline. Those that
    // do not belong to the chosen kind are bound to NULL, so changing the schedule clears what the
    // former one left. Both statements must keep the three in this order.
    const auto bind_schedule = [&](store::Statement& stmt, int first) {
        if (duration) {
            stmt.bind(first, *save.duration_value).bind(first + 1, *save.duration_unit);
        } else {
            stmt.bind_null(first).bind_null(first + 1);
        }
        if (save.schedule_kind == "deadline")
            stmt.bind(first + 2, *save.deadline_at);
        else
            stmt.bind_null(first + 2);
    };

    std::string id;
    if (save.goal_id) {
        // Matching on the project as well keeps a goal id from another project from being changed
        // through this one.
        auto found = db->prepare("SELECT g.metric, g.schedule_kind, g.document_id FROM writing_goals g"
                                 " WHERE g.id = ?1 AND g.project_id = ?2");
        found.bind(1, *save.goal_id).bind(2, save.project_id);
        if (!found.step()) throw base::Error(base::ErrorKind::not_found, "goal not found").at("goalId");
        // The baseline was counted over the goal's own target, so a goal cannot move to another.
        // Two empty ids compare equal, which is the case of a project goal.
        if (found.optional_text(2) != save.document_id)
            throw base::Error(base::ErrorKind::bad_input, "belongs to another target").at("goalId");
        // A new metric cannot keep a baseline counted in another one.
        const bool restart = save.reset_baseline || found.text(0) != save.metric;
        // Turning a deadline goal into a duration goal starts a period now; changing just the
        // length or the target value of a duration goal keeps the running one.
        const bool new_period = restart || (duration && found.text(1) != "duration");
        // `period_started_at` has three outcomes: ?11 starts it now, ?13 alone keeps the stored
        // start, and neither clears it because the goal no longer has periods.
        auto stmt = db->prepare(
                "UPDATE writing_goals SET metric = ?2, target_value = ?3, schedule_kind = ?4, duration_value = ?5,"
                " duration_unit = ?6, deadline_at = ?7, updated_at = ?8,"
                " baseline_value = CASE WHEN ?9 THEN ?10 ELSE baseline_value END,"
                " period_started_at = CASE WHEN ?11 THEN ?12 WHEN ?13 THEN period_started_at ELSE NULL END,"
                " state = 'active' WHERE id = ?1");
        stmt.bind(1, *save.goal_id).bind(2, save.metric).bind(3, save.target_value).bind(4, save.schedule_kind);
        bind_schedule(stmt, 5);
        stmt.bind(8, now)
                .bind(9, static_cast<std::int64_t>(restart))
                .bind(10, value)
                .bind(11, static_cast<std::int64_t>(duration && new_period))
                .bind(12, now)
                .bind(13, static_cast<std::int64_t>(duration));
        stmt.run();
        id = *save.goal_id;
    } else {
        // One active goal per target: the new one retires the old.
        auto retire = db->prepare("UPDATE writing_goals SET state = 'retired', updated_at = ?3"
                                  " WHERE project_id = ?1 AND document_id IS ?2 AND state = 'active'");
        // The statement compares with IS because a project goal has a NULL `document_id`; with `=`
        // such a row would not match and the old goal would stay active.
        retire.bind(1, save.project_id).bind(2, save.document_id).bind(3, now);
        retire.run();
        id = base::random_id();
        auto stmt = db->prepare(
                "INSERT INTO writing_goals (id, project_id, document_id, scope, metric, target_value, baseline_value,"
                " schedule_kind, duration_value, duration_unit, deadline_at, period_started_at, state, created_at,"
                " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 'active', ?13, ?13)");
        stmt.bind(1, id)
                .bind(2, save.project_id)
                .bind(3, save.document_id)
                .bind(4, save.document_id ? "document" : "project")
                .bind(5, save.metric)
                .bind(6, save.target_value)
                .bind(7, value)
                .bind(8, save.schedule_kind);
        bind_schedule(stmt, 9);
        if (duration)
            stmt.bind(12, now);
        else
            stmt.bind_null(12);
        // ?13 stands twice in the statement, so a new goal has equal creation and update times.
        stmt.bind(13, now);
        stmt.run();
    }
    // Committed last, so retiring the old goal and inserting the new one take effect together.
    tx.commit();
    return id;
}

// Ownership is part of the DELETE itself, so no separate check is needed before it.
void GoalStore::remove(const std::string& owner_id, const std::string& goal_id) {
    auto db = pool_->acquire();
    auto stmt = db->prepare("DELETE FROM writing_goals WHERE id = ?1 AND project_id IN"
                            " (SELECT id FROM projects WHERE owner_id = ?2 AND deleted_at IS NULL)");
    stmt.bind(1, goal_id).bind(2, owner_id);
    stmt.run();
    // No row changed means an unknown id, another owner's goal or a deleted project; all three
    // give the same answer.
    if (db->changes() == 0) throw base::Error(base::ErrorKind::not_found, "goal not found");
}

json GoalStore::collections(const std::string& owner_id, const std::string& project_id) {
    auto db = pool_->acquire();
    require_project(*db, owner_id, project_id);
    const std::int64_t now = epoch_ms(clock_());

    // Duration goals whose period ended start the next one, measured from now.
    {
        auto due = db->prepare("SELECT id, document_id, metric, duration_value, duration_unit, period_started_at"
                               " FROM writing_goals WHERE project_id = ?1 AND state = 'active'"
                               " AND schedule_kind = 'duration' AND duration_value > 0");
        due.bind(1, project_id);
        struct Roll {
            std::string id;
            std::string started;
            double baseline;
        };
        // New periods are gathered first and written after the query has run out, so the rows are
        // not updated while they are being read.
        std::vector<Roll> rolls;
        while (due.step()) {
            const auto started = base::parse_timestamp(due.optional_text(5).value_or(""));
            const std::int64_t length = period_ms(due.integer(3), due.text(4));
            // Keeps the division below from a zero or negative length.
            if (length <= 0) continue;
            // A missing or unreadable start counts as now, which gives the goal a fresh period
            // instead of failing the whole read.
            const std::int64_t from = started.value_or(now);
            if (started && now < from + length) continue;
            // Skips whole periods, so the start stays on its original rhythm: with a 24-hour
            // period and 50 hours gone, periods is 2 and the new start lies 48 hours after the old
            // one. The baseline, however, is the value at the time of this call.
            const std::int64_t periods = started ? (now - from) / length : 0;
            rolls.push_back({due.text(0), base::format_timestamp(from_ms(from + periods * length)),
                             current_value(*db, project_id, due.optional_text(1), due.text(2))});
        }
        // With nothing due, no write transaction is opened.
        if (!rolls.empty()) {
            Database::Transaction tx(*db);
            auto update =
                    db->prepare("UPDATE writing_goals SET period_started_at = ?2, baseline_value = ?3 WHERE id = ?1");
            for (const auto& r : rolls) {
                // SQLite refuses new bindings on a statement that has been stepped until it is
                // reset.
                update.reset();
                update.bind(1, r.id).bind(2, r.started).bind(3, r.baseline);
                update.run();
            }
            tx.commit();
        }
    }

    // Created as an array and an object up front, so a project without goals answers `[]` and `{}`
    // rather than null.
    json project_goals = json::array();
    json document_goals = json::object();
    auto stmt = db->prepare(std::string("SELECT ") + kGoalColumns +
                            " FROM writing_goals g WHERE g.project_id = ?1 AND g.state = 'active'"
                            " ORDER BY g.created_at, g.id");
    stmt.bind(1, project_id);
    while (stmt.step()) {
        json goal = read_goal(stmt);
        // Column 2 is `document_id`. For a document's first goal, operator[] adds a null entry,
        // which push_back turns into an array.
        if (stmt.is_null(2))
            project_goals.push_back(std::move(goal));
        else
            document_goals[stmt.text(2)].push_back(std::move(goal));
    }
    return {{"writingGoals", std::move(project_goals)}, {"documentGoals", std::move(document_goals)}};
}

// Reads the project's whole history, since the streaks reach beyond the `day_count` days returned.
WritingHistory GoalStore::history(const std::string& owner_id, const std::string& project_id, int utc_offset_minutes,
                                  int day_count) {
    auto db = pool_->acquire();
    require_project(*db, owner_id, project_id);
    const std::int64_t offset = static_cast<std::int64_t>(utc_offset_minutes) * 60 * 1000;
    std::map<std::int64_t, std::int64_t> words_by_day;
    auto stmt = db->prepare("SELECT bucket, SUM(words_after - words_before) FROM writing_history"
                            " WHERE project_id = ?1 GROUP BY bucket");
    stmt.bind(1, project_id);
    while (stmt.step()) {
        // The bucket ends at the minutes, so seconds and the UTC mark are added to make it a full
        // timestamp. One that does not parse is left out of the sums.
        const auto at = base::parse_timestamp(stmt.text(0) + ":00Z");
        if (!at) continue;
        // Shifting the moment before taking the day gives the local day: 23:30 UTC with an offset
        // of 120 minutes becomes 01:30 and counts for the next date.
        words_by_day[day_number(*at + offset)] += stmt.integer(1);
    }

    WritingHistory out;
    // Must use the same offset as the buckets, or today's words would land on a neighbouring day.
    const std::int64_t today = day_number(epoch_ms(clock_()) + offset);
    out.today = date_of_day(today);
    // Both ends are included: a `day_count` of 7 runs from today - 6 to today, and 0 or less gives
    // no days. A day's words are negative when more was removed than added.
    for (std::int64_t day = today - day_count + 1; day <= today; ++day) {
        auto it = words_by_day.find(day);
        out.days.push_back({date_of_day(day), it == words_by_day.end() ? 0 : it->second});
    }
    // Holds just the days with a net gain, so a day of pure cutting interrupts a streak. The loop
    // below depends on the set being in ascending order.
    std::set<std::int64_t> written;
    for (const auto& [day, words] : words_by_day)
        if (words > 0) written.insert(day);
    std::int64_t run = 0;
    std::optional<std::int64_t> previous;
    for (std::int64_t day : written) {
        // Days 3, 4 and 6 give runs of 1, 2 and 1, so the longest is 2.
        run = previous && day == *previous + 1 ? run + 1 : 1;
        out.longest_streak = std::max(out.longest_streak, run);
        previous = day;
    }
    // Today does not break the streak while it has no words yet: counting then starts at
    // yesterday, and if that is empty too the streak is 0.
    std::int64_t day = written.count(today) ? today : today - 1;
    while (written.count(day)) {
        ++out.current_streak;
        --day;
    }
    return out;
}

} // namespace penwold::goals
