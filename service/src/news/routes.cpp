/*
 * Serves the announcements endpoint: GET returns the writer's list from the store, and POST goes
 * through mark, which reads an action from the JSON body and turns it into one store call. Input
 * is checked in full before the store is called, and bad input is thrown as a base::Error naming
 * the field. The writer is taken from ctx.user_id and not from the body.
 */
#include "news/routes.hpp"

#include "api/guarded.hpp"

#include "base/error.hpp"
#include "http/error_reply.hpp"
#include "http/json_reply.hpp"

#include <string>
#include <vector>

namespace penwold::news {

namespace {

using api::ApiContext;
using nlohmann::json;

constexpr std::size_t kMaxIds = 1000;
constexpr std::size_t kMaxIdLength = 64;

base::Error bad_field(std::string field, const std::string& message) {
    return base::Error(base::ErrorKind::bad_input, message).at(std::move(field));
}

// The type is checked first because get_ref throws the JSON library's own error on a value that is
// not text. The limit counts bytes: an id of 64 passes, one of 65 is refused.
std::string id_of(const json& value, const char* field) {
    if (!value.is_string() || value.get_ref<const std::string&>().empty() ||
        value.get_ref<const std::string&>().size() > kMaxIdLength)
        throw bad_field(field, "expected an announcement id");
    return value.get<std::string>();
}

http::Response mark(AnnouncementStore& store, ApiContext& ctx) {
    // The false argument turns parse exceptions off, so broken JSON comes back as a discarded
    // value and gets the same error as an array would.
    json body = json::parse(ctx.request.body(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw bad_field("body", "must be a JSON object");
    // A missing or non-text action becomes empty and so ends in the last branch.
    const auto action = body.value("action", json()).is_string() ? body["action"].get<std::string>() : "";
    if (action == "read") {
        if (!body.contains("ids") || !body["ids"].is_array()) throw bad_field("ids", "expected a list of ids");
        if (body["ids"].size() > kMaxIds) throw bad_field("ids", "at most " + std::to_string(kMaxIds) + " ids");
        std::vector<std::string> list;
        // One bad id refuses the whole request, as mark_read runs only once the list is complete.
        for (const auto& id : body["ids"]) list.push_back(id_of(id, "ids"));
        store.mark_read(ctx.user_id, list);
    } else if (action == "dismiss" || action == "hide") {
        if (!body.contains("id")) throw bad_field("id", "expected an announcement id");
        const std::string id = id_of(body["id"], "id");
        const bool done = action == "dismiss" ? store.dismiss(ctx.user_id, id) : store.hide(ctx.user_id, id);
        if (!done) throw base::Error(base::ErrorKind::not_found, "no such announcement");
    } else {
        throw bad_field("action", "expected read, dismiss or hide");
    }
    return http::json_reply(http::Status::ok, {{"ok", true}});
}

} // namespace

void add_news_routes(api::ApiRouter& router, std::shared_ptr<AnnouncementStore> store) {
    router.add(http::Verb::get, "/api/v1/announcements",
               api::guarded([store](ApiContext& ctx, const http::PathParams&) {
                   return http::json_reply(http::Status::ok, {{"announcements", store->list_for(ctx.user_id)}});
               }));
    router.add(http::Verb::post, "/api/v1/announcements",
               api::guarded([store](ApiContext& ctx, const http::PathParams&) { return mark(*store, ctx); }));
}

} // namespace penwold::news
