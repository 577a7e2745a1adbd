#include "api/workspace_routes.hpp"

#include "http/form.hpp"
#include "http/json_reply.hpp"
#include "manuscript/text_stats.hpp"
#include "manuscript/utf8.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace penwold::api {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 6> kProjectKinds = {"fiction", "nonfiction", "script",
                                                           "comic",   "game",       "other"};
constexpr std::size_t kMaxNameLength = 200;         // characters
constexpr std::size_t kMaxBriefBytes = 1024 * 1024; // one MiB of text

json parse_json_text_or(const std::string& text, json fallback) {
    auto parsed = json::parse(text, nullptr, false);
    return parsed.is_discarded() ? fallback : parsed;
}

std::string trim(std::string_view s) {
    auto begin = s.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string_view::npos) return {};
    auto end = s.find_last_not_of(" \t\r\n\f\v");
    return std::string(s.substr(begin, end - begin + 1));
}

http::Response load_workspace(store::WorkspaceStore& store, ApiContext& ctx) {
    auto query = http::parse_query(ctx.target.query);
    if (!query) return http::json_error(http::Status::bad_request, "the query string is malformed");
    std::optional<std::string> project_id = query->get("projectId");
    if (project_id && project_id->empty())
        return http::json_field_error("projectId", "must not be empty");
    auto lean = query->get("lean");
    const bool with_content = !(lean && (*lean == "1" || *lean == "true"));

    auto projects = store.projects(ctx.user_id, project_id);
    json list = json::array();
    for (const auto& p : projects) list.push_back(project_json(p, with_content));

    json settings = nullptr;
    if (!project_id) {
        if (auto text = store.user_settings(ctx.user_id)) settings = parse_json_text_or(*text, nullptr);
    }
    return http::json_reply(http::Status::ok, {{"projects", std::move(list)},
                                               {"userSettings", std::move(settings)},
                                               {"announcements", json::array()},
                                               {"ownerId", ctx.user_id}});
}

http::Response create_project(store::WorkspaceStore& store, ApiContext& ctx) {
    json body = json::parse(ctx.request.body(), nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return http::json_error(http::Status::bad_request, "the body must be a JSON object");

    store::NewProject project;
    project.owner_id = ctx.user_id;

    auto name = body.find("name");
    if (name == body.end() || !name->is_string())
        return http::json_field_error("name", "must be text");
    project.name = trim(name->get_ref<const std::string&>());
    if (project.name.empty()) return http::json_field_error("name", "must not be empty");
    if (manuscript::decode_utf8(project.name).size() > kMaxNameLength)
        return http::json_field_error("name", "must be at most 200 characters");

    auto kind = body.find("kind");
    if (kind == body.end() || !kind->is_string())
        return http::json_field_error("kind", "must be one of fiction, nonfiction, script, comic, game, other");
    project.kind = kind->get<std::string>();
    if (std::find(kProjectKinds.begin(), kProjectKinds.end(), project.kind) == kProjectKinds.end())
        return http::json_field_error("kind", "must be one of fiction, nonfiction, script, comic, game, other");

    auto brief = body.find("brief");
    if (brief != body.end() && !brief->is_null()) {
        if (!brief->is_string()) return http::json_field_error("brief", "must be text");
        project.brief = brief->get<std::string>();
        if (project.brief.size() > kMaxBriefBytes)
            return http::json_field_error("brief", "must be at most 1 MiB");
    }

    // Answered only after the transaction committed.
    std::string id = store.create_project(project);
    return http::json_reply(http::Status::created, json(id));
}

} // namespace

json node_json(const store::DocumentRecord& d, bool with_content) {
    json node = {
        {"id", d.id},
        {"projectId", d.project_id},
        {"parentId", d.parent_id ? json(*d.parent_id) : json(nullptr)},
        {"nodeKind", d.node_kind},
        {"systemRole", d.system_role ? json(*d.system_role) : json(nullptr)},
        {"title", d.title},
        {"status", d.status},
        {"sortOrder", d.sort_order},
        {"createdAt", d.created_at},
        {"updatedAt", d.updated_at},
        {"deletedAt", d.deleted_at ? json(*d.deleted_at) : json(nullptr)},
        {"scanState", d.scan_state},
        {"connectorActivity", nullptr},
        {"writingGoals", json::array()},
        {"intakes", json::array()},
        {"versionCount", d.version_count},
        {"preview", manuscript::text_preview(d.content_text)},
        {"metrics", manuscript::to_json(manuscript::text_metrics(d.content_text))},
        {"stats", manuscript::to_json(manuscript::text_stats(d.content_text))},
    };
    if (with_content) {
        node["contentJson"] = d.content_json;
        node["contentText"] = d.content_text;
    }
    return node;
}

json project_json(const store::ProjectRecord& p, bool with_content) {
    json documents = json::array();
    for (const auto& d : p.documents) documents.push_back(node_json(d, with_content));
    return {
        {"id", p.id},
        {"name", p.name},
        {"kind", p.kind},
        {"language", p.language},
        {"isSample", p.is_sample},
        {"publishingJson", p.publishing_json},
        {"createdAt", p.created_at},
        {"updatedAt", p.updated_at},
        {"documents", std::move(documents)},
        {"characters", json::array()},
        {"locations", json::array()},
        {"periods", json::array()},
        {"charterItems", json::array()},
        {"bibliographyItems", json::array()},
        {"annotations", json::array()},
        {"checklistItems", json::array()},
        {"writingGoals", json::array()},
    };
}

void add_workspace_routes(ApiRouter& router, std::shared_ptr<store::WorkspaceStore> store) {
    router.add(http::Verb::get, "/api/v1/workspace",
               [store](ApiContext& ctx, const http::PathParams&) { return load_workspace(*store, ctx); });
    router.add(http::Verb::post, "/api/v1/projects",
               [store](ApiContext& ctx, const http::PathParams&) { return create_project(*store, ctx); });
}

} // namespace penwold::api
