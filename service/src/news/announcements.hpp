#pragma once

// Announcements: short news items the operator publishes to every writer
// (`penwold-service announce`), and each writer's read, dismissed and hidden
// marks, kept here so that they hold on every device.

#include "base/clock.hpp"
#include "store/database.hpp"
#include "store/pool.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penwold::news {

struct NewAnnouncement {
    std::string title;
    std::string body; // Markdown
    std::string severity = "info";
    // Timestamps as the service writes them; none: from now, and until ended.
    std::optional<std::string> starts_at;
    std::optional<std::string> ends_at;
};

constexpr std::size_t kMaxTitleLength = 200;     // characters
constexpr std::size_t kMaxBodyBytes = 20 * 1024; // Markdown
constexpr int kEndedShownForDays = 30;           // an ended item stays listed this long

class AnnouncementStore {
public:
    AnnouncementStore(std::shared_ptr<store::Pool> pool, base::Clock clock);

    // Checks the fields (a bad_input Error naming the field) and stores the
    // item; its id.
    std::string publish(NewAnnouncement item);
    // Ends an item now (a critical one leaves the banner only this way).
    // False when there is no such item or it had ended already.
    bool end(const std::string& id);
    // Every item, newest first, for the operator.
    nlohmann::json all();

    // What `user_id` sees: started items not hidden by them, ended ones for
    // 30 days, newest first, with `active`, `read` and `dismissed`.
    nlohmann::json list_for(const std::string& user_id);
    // Ids that name no listed item are passed over.
    void mark_read(const std::string& user_id, const std::vector<std::string>& ids);
    // False when `id` names no item the writer can see.
    bool dismiss(const std::string& user_id, const std::string& id);
    bool hide(const std::string& user_id, const std::string& id);

private:
    bool visible(store::Database& db, const std::string& user_id, const std::string& id);
    std::string now() const;
    std::string oldest_end_shown() const;

    std::shared_ptr<store::Pool> pool_;
    base::Clock clock_;
};

std::vector<store::Migration> news_migrations();

// "2027-01-10" (the start of that day, or with `end_of_day` the start of the
// next, in UTC) or a full timestamp; none when it is neither.
std::optional<std::string> parse_when(const std::string& text, bool end_of_day);

} // namespace penwold::news
