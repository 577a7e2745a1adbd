/*
 * Turns HTTP requests about checklist items into calls on one shared ChecklistStore. The handlers
 * that add and edit read the JSON body through the checked_ helpers, which throw an error naming
 * the offending field, so the store is called only after every field it needs has passed.
 * Ownership is not tested here: each handler passes the caller's user id on, and the store looks
 * the project or item up under that owner. The handlers capture the shared_ptr by value, which
 * keeps the store alive as long as they exist.
 */
#include "checklist/checklist_routes.hpp"

#include "api/route_helpers.hpp"
#include "base/strings.hpp"
#include "base/utf8.hpp"

namespace penwold::checklist {

namespace {

using api::ApiContext;
using api::bad_field;
using api::member;
using nlohmann::json;
using Params = http::PathParams;

constexpr std::size_t kMaxTitleLength = 500;     // characters
constexpr std::size_t kMaxNoteBytes = 64 * 1024; // the note

// The limit is tested after trimming and on decoded characters, not bytes: 500 two-byte letters
// take 1000 bytes and still pass.
std::string checked_title(const json& body) {
    const json* v = member(body, "title");
    if (!v || !v->is_string()) throw bad_field("title", "must be text");
    std::string title = base::trim(v->get_ref<const std::string&>());
    if (title.empty()) throw bad_field("title", "must not be blank");
    if (base::decode_utf8(title).size() > kMaxTitleLength) throw bad_field("title", "must be at most 500 characters");
    return title;
}

// An absent or null description gives an empty note, so an edit that leaves it out clears the
// stored one. This limit counts raw bytes: 65536 pass, 65537 do not.
std::string checked_note(const json& body) {
    const json* v = member(body, "description");
    if (!v || v->is_null()) return "";
    if (!v->is_string()) throw bad_field("description", "must be text");
    if (v->get_ref<const std::string&>().size() > kMaxNoteBytes)
        throw bad_field("description", "must be at most 64 KiB");
    return v->get<std::string>();
}

// A missing or null category becomes risk when `required` is false and is refused when it is true.
// A name that is present but unknown is refused either way.
std::string checked_category(const json& body, bool required) {
    const json* v = member(body, "category");
    if (!v || v->is_null()) {
        if (required)
            throw bad_field("category", "must be one of structure, source, continuity, style, decision, risk");
        return "risk";
    }
    if (!v->is_string() || !is_category(v->get<std::string>()))
        throw bad_field("category", "must be one of structure, source, continuity, style, decision, risk");
    return v->get<std::string>();
}

} // namespace

void add_checklist_routes(api::ApiRouter& router, std::shared_ptr<ChecklistStore> store) {
    using http::Verb;
    router.add(Verb::post, "/api/v1/projects/{projectId}/checklist",
               api::guarded([store](ApiContext& ctx, const Params& params) {
                   json body = api::object_body(ctx);
                   NewItem item;
                   // Only the shape of the id is tested here; the store checks that the document
                   // belongs to the project.
                   if (const json* doc = member(body, "documentId"); doc && !doc->is_null()) {
                       if (!doc->is_string() || doc->get_ref<const std::string&>().empty())
                           throw bad_field("documentId", "must be an identifier or null");
                       item.document_id = doc->get<std::string>();
                   }
                   item.title = checked_title(body);
                   item.description = checked_note(body);
                   item.category = checked_category(body, false);
                   auto id = store->add(ctx.user_id, params.get("projectId"), item);
                   return http::json_reply(http::Status::created, {{"ok", true}, {"itemId", id}});
               }));
    router.add(
            Verb::patch, "/api/v1/checklist/{itemId}", api::guarded([store](ApiContext& ctx, const Params& params) {
                json body = api::object_body(ctx);
                const std::string& id = params.get("itemId");
                // A state mixed with other fields is refused, so one request makes one store call
                // and cannot be half applied.
                if (const json* state = member(body, "state")) {
                    if (member(body, "title") || member(body, "description") || member(body, "category"))
                        throw bad_field("state", "is changed alone, without title, description or category");
                    if (!state->is_string() || !is_state(state->get<std::string>()))
                        throw bad_field("state", "must be one of open, accepted, resolved, dismissed");
                    store->set_state(ctx.user_id, id, state->get<std::string>());
                    return api::ok_reply();
                }
                // Braces evaluate left to right, so with several bad fields the title is reported
                // first.
                store->edit(ctx.user_id, id, {checked_title(body), checked_note(body), checked_category(body, true)});
                return api::ok_reply();
            }));
    router.add(Verb::delete_, "/api/v1/checklist/{itemId}",
               api::guarded([store](ApiContext& ctx, const Params& params) {
                   store->remove(ctx.user_id, params.get("itemId"));
                   return api::ok_reply();
               }));
}

} // namespace penwold::checklist
