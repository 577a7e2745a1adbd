/*
 * Serves the HTTP routes that save and delete writing goals and return the writing history. Bodies
 * and query values are turned into checked C++ values first, and only then does a handler call the
 * shared GoalStore, passing the user id from the request context. A value that breaks a rule here
 * is thrown as a bad_field error naming the field, so the store is not called for that request.
 */
#include "goals/goal_routes.hpp"

#include "api/route_helpers.hpp"
#include "http/form.hpp"

#include <charconv>
#include <chrono>
#include <cmath>

namespace penwold::goals {

namespace {

using api::ApiContext;
using api::bad_field;
using api::member;
using nlohmann::json;
using Params = http::PathParams;

constexpr double kMaxTarget = 1e9;
constexpr std::int64_t kMaxDuration = 1000;
constexpr int kMaxHistoryDays = 366;

// Missing and null both mean "no id"; empty text is an error, not a third way of saying so.
std::optional<std::string> optional_id(const json& body, const char* name) {
    const json* v = member(body, name);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string() || v->get_ref<const std::string&>().empty())
        throw bad_field(name, "must be an identifier or null");
    return v->get<std::string>();
}

std::string required_text(const json& body, const char* name) {
    const json* v = member(body, name);
    if (!v || !v->is_string()) throw bad_field(name, "must be text");
    return v->get<std::string>();
}

// A calendar date written YYYY-MM-DD.
bool is_date(const std::string& text) {
    // Fixes the length and the dash positions first, so the offsets used below are in range.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    int y = 0;
    unsigned m = 0, d = 0;
    const char* s = text.data();
    // from_chars stops at the first character it cannot use, so comparing the end pointer makes
    // sure the whole part was read: "2024-1x-05" fails at the x.
    if (std::from_chars(s, s + 4, y).ptr != s + 4 || std::from_chars(s + 5, s + 7, m).ptr != s + 7 ||
        std::from_chars(s + 8, s + 10, d).ptr != s + 10)
        return false;
    // ok() checks the day against the month and leap year: 2024-02-29 passes, 2023-02-29 does not.
    return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}.ok();
}

// Fields are checked one after another and the first bad one throws, so a request with several
// errors reports only one. The project id comes from the caller, not from the body.
GoalSave goal_save(const json& body, const std::string& project_id) {
    GoalSave save;
    save.project_id = project_id;
    save.goal_id = optional_id(body, "goalId");
    const std::string scope = required_text(body, "scope");
    if (scope != "project" && scope != "document") throw bad_field("scope", "must be project or document");
    save.document_id = optional_id(body, "documentId");
    if (scope == "document" && !save.document_id) throw bad_field("documentId", "must name the document or folder");
    if (scope == "project" && save.document_id) throw bad_field("documentId", "must be null for a project goal");
    save.metric = required_text(body, "metric");
    if (!is_metric(save.metric))
        throw bad_field("metric", "must be one of characters, characters_without_spaces, words, sentences, paragraphs, "
                                  "lines, pages");
    const json* target = member(body, "targetValue");
    // The type is tested before get, which throws an error of its own on text. The range applies
    // before rounding: 0.6 is refused although it would round to 1, while 1.5 is saved as 2.
    if (!target || !target->is_number() || !std::isfinite(target->get<double>()) || target->get<double>() < 1 ||
        target->get<double>() > kMaxTarget)
        throw bad_field("targetValue", "must be a number from 1 to 1000000000");
    save.target_value = std::round(target->get<double>());
    const json* kind = member(body, "scheduleKind");
    // An absent or null kind means "none", but a kind that is present and not text is an error.
    save.schedule_kind = kind && !kind->is_null() ? required_text(body, "scheduleKind") : "none";
    // Only the fields of the chosen kind are read: a deadlineAt sent along with "duration" is
    // ignored, even if it is malformed.
    if (save.schedule_kind == "duration") {
        const json* amount = member(body, "durationValue");
        // is_number_integer goes by how the number is held, not by its value: 7 passes, but 7.0 is
        // parsed as floating point and refused.
        if (!amount || !amount->is_number_integer() || amount->get<std::int64_t>() < 1 ||
            amount->get<std::int64_t>() > kMaxDuration)
            throw bad_field("durationValue", "must be a whole number from 1 to 1000");
        save.duration_value = amount->get<std::int64_t>();
        save.duration_unit = required_text(body, "durationUnit");
        if (*save.duration_unit != "hours" && *save.duration_unit != "days" && *save.duration_unit != "weeks")
            throw bad_field("durationUnit", "must be hours, days or weeks");
    } else if (save.schedule_kind == "deadline") {
        save.deadline_at = required_text(body, "deadlineAt");
        if (!is_date(*save.deadline_at)) throw bad_field("deadlineAt", "must be a date written YYYY-MM-DD");
    } else if (save.schedule_kind != "none") {
        throw bad_field("scheduleKind", "must be none, duration or deadline");
    }
    // Absent or null leaves reset_baseline at the default that GoalSave gives it.
    if (const json* reset = member(body, "resetBaseline"); reset && !reset->is_null()) {
        if (!reset->is_boolean()) throw bad_field("resetBaseline", "must be true or false");
        save.reset_baseline = reset->get<bool>();
    }
    return save;
}

// The fallback is returned without a range check, so callers must pass one that lies between `low`
// and `high`.
int query_int(const ApiContext& ctx, const char* name, int fallback, int low, int high) {
    auto form = http::parse_query(ctx.target.query);
    if (!form) throw bad_field(name, "the query does not parse");
    auto text = form->get(name);
    if (!text) return fallback;
    int value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The `end` test refuses trailing characters, as in "84x", and a number too large for int sets
    // `ec`. Empty text is an error, not a reason to use the fallback. A leading minus is read, a
    // leading plus is refused.
    if (ec != std::errc() || end != text->data() + text->size() || value < low || value > high)
        throw bad_field(name, "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

} // namespace

void add_goal_routes(api::ApiRouter& router, std::shared_ptr<GoalStore> store) {
    using http::Verb;
    // Each handler captures its own copy of the shared_ptr, so the store lives at least as long as
    // the handlers do.
    router.add(Verb::post, "/api/v1/projects/{projectId}/goals",
               api::guarded([store](ApiContext& ctx, const Params& params) {
                   json body = api::object_body(ctx);
                   // goal_save runs while the arguments are evaluated, so a bad field throws
                   // before save is entered.
                   auto id = store->save(ctx.user_id, goal_save(body, params.get("projectId")));
                   return api::ok_reply({{"ok", true}, {"goalId", id}});
               }));
    router.add(Verb::delete_, "/api/v1/goals/{goalId}", api::guarded([store](ApiContext& ctx, const Params& params) {
                   store->remove(ctx.user_id, params.get("goalId"));
                   return api::ok_reply();
               }));
    router.add(Verb::get, "/api/v1/projects/{projectId}/writing-history",
               api::guarded([store](ApiContext& ctx, const Params& params) {
                   // The offset is in minutes, so the limits of 14 hours either way are -840 and
                   // 840.
                   const int offset = query_int(ctx, "utcOffset", 0, -14 * 60, 14 * 60);
                   const int days = query_int(ctx, "days", 84, 1, kMaxHistoryDays);
                   auto history = store->history(ctx.user_id, params.get("projectId"), offset, days);
                   json list = json::array();
                   // The entries keep the order in which the store returned them.
                   for (const auto& d : history.days) list.push_back({{"date", d.date}, {"words", d.words}});
                   return api::ok_reply({{"today", history.today},
                                         {"days", std::move(list)},
                                         {"currentStreak", history.current_streak},
                                         {"longestStreak", history.longest_streak}});
               }));
}

} // namespace penwold::goals
