/*
 * Publishes announcements, ends them, and lists them to writers with the marks each writer has
 * set. Times are stored as text, and both the SQL and the C++ code compare that text directly, so
 * they must all come from the same formatter. Marks live in a table of their own, where a missing
 * row means that nothing is marked. Reading, dismissing and hiding first check, in the same
 * transaction, that the writer can still see the item.
 */
#include "news/announcements.hpp"

#include "base/error.hpp"
#include "base/random.hpp"
#include "base/strings.hpp"
#include "base/utf8.hpp"

#include <chrono>
#include <cstdio>
#include <set>

namespace penwold::news {

namespace {

using nlohmann::json;
using store::Database;

base::Error bad_field(std::string field, const std::string& message) {
    return base::Error(base::ErrorKind::bad_input, message).at(std::move(field));
}

std::string time_text(std::int64_t millis) {
    return base::format_timestamp(std::chrono::system_clock::time_point(std::chrono::milliseconds(millis)));
}

// The columns every listing reads, in this order.
constexpr const char* kColumns = "a.id, a.title, a.body, a.severity, a.starts_at, a.ends_at";

// The indices follow the order of `kColumns`. An end equal to `now` already counts as over, and an
// item without an end stays active.
json item_of(const store::Statement& row, const std::string& now) {
    auto ends = row.optional_text(5);
    return {{"id", row.text(0)},
            {"title", row.text(1)},
            {"body", row.text(2)},
            {"severity", row.text(3)},
            {"startsAt", row.text(4)},
            {"endsAt", ends ? json(*ends) : json(nullptr)},
            {"active", !ends || *ends > now}};
}

} // namespace

// The service's clock counts nanoseconds: years past 2200 would not fit.
constexpr std::int64_t kLatestMillis = 7258118400000; // 2200-01-01

std::optional<std::string> parse_when(const std::string& text, bool end_of_day) {
    // A full timestamp is taken as the exact moment; `end_of_day` affects a bare date alone.
    if (auto millis = base::parse_timestamp(text)) {
        if (*millis < 0 || *millis >= kLatestMillis) return std::nullopt;
        return time_text(*millis);
    }
    int y = 0;
    unsigned m = 0, d = 0;
    char rest = 0;
    // The trailing `%c` catches anything left after the day, so exactly three conversions mean
    // that the text ended there.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &rest) != 3) return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
    if (!date.ok() || y < 1970 || y >= 2200) return std::nullopt;
    std::chrono::sys_days day{date};
    // Ends are exclusive, so the last day is covered by moving to the next midnight in UTC:
    // 2024-05-31 becomes the start of 2024-06-01.
    if (end_of_day) day += std::chrono::days{1};
    return base::format_timestamp(std::chrono::system_clock::time_point(day));
}

AnnouncementStore::AnnouncementStore(std::shared_ptr<store::Pool> pool, base::Clock clock)
    : pool_(std::move(pool)), clock_(std::move(clock)) {}

std::string AnnouncementStore::now() const {
    return base::format_timestamp(clock_());
}

// Items that ended after this moment are still listed to writers, though no longer active.
std::string AnnouncementStore::oldest_end_shown() const {
    return base::format_timestamp(clock_() - std::chrono::days{kEndedShownForDays});
}

std::string AnnouncementStore::publish(NewAnnouncement item) {
    item.title = base::trim(item.title);
    if (item.title.empty()) throw bad_field("title", "an announcement needs a title");
    // This check comes before the title is decoded for its limit, which counts code points. The
    // body's limit counts bytes.
    if (!base::valid_utf8(item.title) || !base::valid_utf8(item.body)) throw bad_field("body", "must be UTF-8 text");
    if (base::decode_utf8(item.title).size() > kMaxTitleLength)
        throw bad_field("title", "at most " + std::to_string(kMaxTitleLength) + " characters");
    if (item.body.size() > kMaxBodyBytes)
        throw bad_field("body", "at most " + std::to_string(kMaxBodyBytes / 1024) + " KiB of Markdown");
    static const std::set<std::string> severities = {"info", "warning", "critical"};
    if (!severities.count(item.severity)) throw bad_field("severity", "expected info, warning or critical");
    const std::string starts = item.starts_at.value_or(now());
    // An end equal to the start is refused too, since the item would be over the moment it began.
    if (item.ends_at && *item.ends_at <= starts) throw bad_field("until", "must come after the start");

    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    const std::string id = base::random_id();
    db->prepare("INSERT INTO announcements (id, title, body, severity, starts_at, ends_at, created_at)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
            .bind(1, id)
            .bind(2, item.title)
            .bind(3, item.body)
            .bind(4, item.severity)
            .bind(5, starts)
            .bind(6, item.ends_at)
            .bind(7, now())
            .run();
    tx.commit();
    return id;
}

bool AnnouncementStore::end(const std::string& id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    const std::string at = now();
    // A planned end still ahead is pulled forward to now, while one already passed is left as it
    // was. An unknown id and an item already over both change no row and give false.
    db->prepare("UPDATE announcements SET ends_at = ?2 WHERE id = ?1 AND (ends_at IS NULL OR ends_at > ?2)")
            .bind(1, id)
            .bind(2, at)
            .run();
    const bool ended = db->changes() > 0;
    tx.commit();
    return ended;
}

json AnnouncementStore::all() {
    auto db = pool_->acquire();
    const std::string at = now();
    // Nothing is filtered out: items yet to start and those long over are included. The id settles
    // ties between equal starts.
    auto stmt =
            db->prepare(std::string("SELECT ") + kColumns + " FROM announcements a ORDER BY a.starts_at DESC, a.id");
    json out = json::array();
    while (stmt.step()) out.push_back(item_of(stmt, at));
    return out;
}

json AnnouncementStore::list_for(const std::string& user_id) {
    auto db = pool_->acquire();
    const std::string at = now();
    // The writer's id belongs in the join condition. In WHERE it would drop the items that this
    // writer has no marks for, which now read as 0.
    auto stmt = db->prepare(std::string("SELECT ") + kColumns +
                            ", coalesce(s.read, 0), coalesce(s.dismissed, 0)"
                            " FROM announcements a LEFT JOIN announcement_marks s"
                            "   ON s.announcement_id = a.id AND s.user_id = ?1"
                            " WHERE a.starts_at <= ?2 AND (a.ends_at IS NULL OR a.ends_at > ?3)"
                            "   AND coalesce(s.hidden, 0) = 0"
                            " ORDER BY a.starts_at DESC, a.id");
    stmt.bind(1, user_id).bind(2, at).bind(3, oldest_end_shown());
    json out = json::array();
    while (stmt.step()) {
        json item = item_of(stmt, at);
        // These two columns follow the six of `kColumns`, so a column added there shifts both
        // indices.
        item["read"] = stmt.integer(6) != 0;
        item["dismissed"] = stmt.integer(7) != 0;
        out.push_back(std::move(item));
    }
    return out;
}

// Applies the conditions of `list_for` to one item. The two must change together, or writers could
// mark items they are not shown. A dismissed item still passes; a hidden one does not.
bool AnnouncementStore::visible(Database& db, const std::string& user_id, const std::string& id) {
    auto stmt = db.prepare("SELECT 1 FROM announcements a LEFT JOIN announcement_marks s"
                           "   ON s.announcement_id = a.id AND s.user_id = ?1"
                           " WHERE a.id = ?2 AND a.starts_at <= ?3 AND (a.ends_at IS NULL OR a.ends_at > ?4)"
                           "   AND coalesce(s.hidden, 0) = 0");
    stmt.bind(1, user_id).bind(2, id).bind(3, now()).bind(4, oldest_end_shown());
    return stmt.step();
}

namespace {

// One mark set for one writer and item, the others kept.
void set_mark(Database& db, const std::string& user_id, const std::string& id, const char* column) {
    // A column name cannot be bound as a parameter, so it is joined into the SQL. Callers pass
    // fixed literals and must keep doing so.
    db.prepare(std::string("INSERT INTO announcement_marks (user_id, announcement_id, ") + column +
               ") VALUES (?1, ?2, 1) ON CONFLICT (user_id, announcement_id) DO UPDATE SET " + column + " = 1")
            .bind(1, user_id)
            .bind(2, id)
            .run();
}

} // namespace

void AnnouncementStore::mark_read(const std::string& user_id, const std::vector<std::string>& ids) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    // The set drops repeated ids, and ids the writer cannot see are skipped without an error.
    for (const auto& id : std::set<std::string>(ids.begin(), ids.end()))
        if (visible(*db, user_id, id)) set_mark(*db, user_id, id, "read");
    tx.commit();
}

bool AnnouncementStore::dismiss(const std::string& user_id, const std::string& id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    if (!visible(*db, user_id, id)) return false;
    // Dismissing also counts as reading, so a dismissed item does not stay unread.
    set_mark(*db, user_id, id, "read");
    set_mark(*db, user_id, id, "dismissed");
    tx.commit();
    return true;
}

bool AnnouncementStore::hide(const std::string& user_id, const std::string& id) {
    auto db = pool_->acquire();
    Database::Transaction tx(*db);
    if (!visible(*db, user_id, id)) return false;
    // From here on the item fails `visible`, so hiding it again returns false and it can no longer
    // be marked read or dismissed.
    set_mark(*db, user_id, id, "hidden");
    tx.commit();
    return true;
}

std::vector<store::Migration> news_migrations() {
    // `set_mark` depends on this schema: the two-column primary key is its conflict target, and
    // the zero defaults let it insert a row that names a single mark.
    return {{800, "announcements and each writer's marks", R"sql(
CREATE TABLE announcements (
    id         TEXT PRIMARY KEY,
    title      TEXT NOT NULL,
    body       TEXT NOT NULL DEFAULT '',
    severity   TEXT NOT NULL DEFAULT 'info',
    starts_at  TEXT NOT NULL,
    ends_at    TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX announcements_by_start ON announcements (starts_at);

CREATE TABLE announcement_marks (
    user_id         TEXT NOT NULL,
    announcement_id TEXT NOT NULL REFERENCES announcements (id) ON DELETE CASCADE,
    read            INTEGER NOT NULL DEFAULT 0,
    dismissed       INTEGER NOT NULL DEFAULT 0,
    hidden          INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (user_id, announcement_id)
);
)sql"}};
}

} // namespace penwold::news
