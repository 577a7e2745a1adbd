/*
 * Turns raw request input into checked values and loads the project a request names. The readers
 * share one convention: an absent or null field is nullopt or false, and a wrong type throws a
 * bad_input error that carries the field's name. choose_model builds on them to settle provider,
 * model and key together, and load_turn_project builds on load_project to add only the texts a
 * turn starts with.
 */
#include "assistant/route_helpers.hpp"

#include "base/strings.hpp"
#include "http/form.hpp"

#include <set>

namespace penwold::assistant {

using base::ErrorKind;
using nlohmann::json;

// Builds the error but does not throw it; each caller has to write throw.
base::Error bad_field(std::string field, const std::string& message) {
    return base::Error(ErrorKind::bad_input, message).at(std::move(field));
}

json object_body(const api::ApiContext& ctx) {
    if (ctx.request.body().empty()) return json::object();
    // Parsing without exceptions lets broken JSON and valid non-objects such as [] end in the same
    // bad_input error.
    json body = json::parse(ctx.request.body(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw bad_field("body", "must be a JSON object");
    return body;
}

// An empty string is returned as it is, not as nullopt; callers that mind must test for it.
std::optional<std::string> optional_text(const json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw bad_field(name, "must be text or null");
    return it->get<std::string>();
}

// Refusing "" here means that a returned id has at least one character and nullopt always means
// that none was named.
std::optional<std::string> optional_id(const json& body, const char* name) {
    auto v = optional_text(body, name);
    if (v && v->empty()) throw bad_field(name, "must be an identifier or null");
    return v;
}

bool flag(const json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return false;
    if (!it->is_boolean()) throw bad_field(name, "must be true or false");
    return it->get<bool>();
}

// Adds no ellipsis, unlike the function of the same name in research.cpp, so the result never
// exceeds the limit. "é" is two bytes: cut at 1, it backs up to 0 and gives an empty string.
std::string cut(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The owner is part of the lookup, so a project that is not found under this owner ends as
// not_found. Some routes call this for that check alone and drop the record.
store::ProjectRecord load_project(Services& s, const std::string& owner, const std::string& project_id,
                                  bool with_content) {
    auto projects = s.workspace->projects(owner, project_id, with_content);
    if (projects.empty()) throw base::Error(ErrorKind::not_found, "project not found");
    return std::move(projects.front());
}

store::ProjectRecord load_turn_project(Services& s, const std::string& owner, const std::string& project_id,
                                       const std::optional<std::string>& open_document_id) {
    auto project = load_project(s, owner, project_id, false);
    std::vector<std::string> ids;
    // The brief is recognised by its title at the top level only; a nested document with the same
    // title is not loaded for it. An open id that matches no document is passed over silently, and
    // plan_turn reports it.
    for (const auto& d : project.documents)
        if ((!d.parent_id && d.title == store::kBriefTitle) || (open_document_id && d.id == *open_document_id))
            ids.push_back(d.id);
    if (ids.empty()) return project;
    // Texts are matched back by id, so their order does not matter.
    for (const auto& content : s.workspace->contents(owner, project_id, ids))
        for (auto& d : project.documents)
            if (d.id == content.id) d.content_text = content.content_text;
    return project;
}

std::optional<std::string> optional_query(const api::ApiContext& ctx, const char* name) {
    auto query = http::parse_query(ctx.target.query);
    if (!query) throw bad_field("query", "is malformed");
    auto value = query->get(name);
    // "?threadId=" counts the same as leaving the parameter out.
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::string required_query(const api::ApiContext& ctx, const char* name) {
    auto value = optional_query(ctx, name);
    if (!value) throw bad_field(name, "is required");
    return *value;
}

ModelChoice choose_model(const Services& s, const json& config) {
    ModelChoice choice;
    if (!config.is_null()) {
        if (!config.is_object()) throw bad_field("config", "must be an object or null");
        // Rewords a type error so that it names the full path, such as config.model, instead of
        // the bare field.
        const auto field = [&](const char* name) {
            try {
                return optional_text(config, name);
            } catch (const base::Error&) {
                throw bad_field(std::string("config.") + name, "must be text");
            }
        };
        choice.provider = find_provider(field("provider").value_or(""));
        if (!choice.provider) throw bad_field("config.provider", "is not a provider Penwold knows");
        // The default model goes through the same offers_model check as one the writer named.
        choice.model = field("model").value_or(choice.provider->default_model);
        if (!offers_model(*choice.provider, choice.model))
            throw bad_field("config.model", "is not a model offered for " + choice.provider->display_name);
        // A key of blanks only becomes empty here and so leads to the guide model below.
        choice.api_key = base::trim(field("apiKey").value_or(""));
        const std::string effort = field("reasoningEffort").value_or("default");
        static const std::set<std::string> efforts = {"default", "minimal", "low", "medium", "high"};
        if (!efforts.count(effort))
            throw bad_field("config.reasoningEffort", "must be default, minimal, low, medium or high");
        choice.reasoning_effort = effort;
    }
    // Without a key of the writer's own, provider, model, effort and role are all replaced, so the
    // operator's key is not used with the writer's choice of model. The config above is still
    // checked first: an unknown provider is an error even when no key came with it.
    if (choice.api_key.empty()) {
        const auto& guide = s.settings.guide;
        if (!guide.configured())
            throw bad_field("config", "Penwold needs an AI key to reply: add a key for the active provider");
        choice.provider = find_provider(guide.provider);
        choice.model = guide.model.empty() ? choice.provider->default_model : guide.model;
        choice.reasoning_effort = "default";
        choice.model_role = "guide";
        choice.api_key = guide.api_key;
    }
    return choice;
}

} // namespace penwold::assistant
