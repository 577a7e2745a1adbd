/*
 * Registers the HTTP routes that create, change, delete, merge and reorder the five kinds of card,
 * plus their profile documents and evidence. One loop registers the routes for each kind, with
 * conditions leaving out those a kind does not have. A handler reads the JSON body, checks the
 * values it uses, and then calls the shared store on behalf of the requesting user. Edits are
 * driven by a table per kind that maps request fields to columns and checks. A value that fails a
 * check throws a bad_input error naming the field, before the store is called.
 */
#include "bible/card_routes.hpp"
#include "api/guarded.hpp"

#include "base/error.hpp"
#include "base/strings.hpp"
#include "base/utf8.hpp"
#include "http/error_reply.hpp"
#include "http/form.hpp"
#include "http/json_reply.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

namespace penwold::bible {

namespace {

using api::ApiContext;
using nlohmann::json;
using Params = http::PathParams;
using Values = std::vector<std::string_view>;

constexpr std::size_t kMaxNameLength = 500;      // characters: names and titles
// Compared with the UTF-8 byte count, unlike the name limit, so accented text reaches it with
// fewer characters.
constexpr std::size_t kMaxTextBytes = 64 * 1024; // each longer text field
constexpr std::size_t kMaxAliases = 200;
constexpr std::size_t kMaxIdsPerRequest = 5000;

// These lists hold views of string literals, which live as long as the program; a view of a
// temporary string would dangle. Matching is exact, including case, and the order here is the
// order shown in error messages.
const Values kCardStatuses = {"to_verify", "canon", "unused"};
const Values kRoles = {"protagonist", "narrator", "antagonist", "supporting", "mentioned", "unknown"};
const Values kPovs = {"viewpoint", "secondary_viewpoint", "mentioned_only", "not_pov", "unknown"};
const Values kCategories = {"narrative_mode", "tone", "style", "reader", "watchlist"};
const Values kStates = {"open", "accepted", "resolved", "dismissed"};
const Values kSourceTypes = {"web", "book", "article", "archive", "note", "other"};
const Values kReliabilities = {"low", "medium", "high"};
const Values kEvidenceStatuses = {"verified", "missing", "needs_check"};

base::Error bad_field(std::string field, const std::string& message) {
    return base::Error(base::ErrorKind::bad_input, message).at(std::move(field));
}

// An absent body counts as an empty object, so routes with no required field can be called without
// one. Parsing runs with exceptions off: malformed JSON comes back as a discarded value and is
// answered with the same error as a list or a bare number.
json object_body(const ApiContext& ctx) {
    if (ctx.request.body().empty()) return json::object();
    json body = json::parse(ctx.request.body(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw bad_field("body", "must be a JSON object");
    return body;
}

// Null pointer means the field is absent; a field sent as JSON null still gives a pointer, and
// callers rely on that difference. The pointer refers into `body`, which must outlive it.
const json* member(const json& body, const char* name) {
    auto it = body.find(name);
    return it == body.end() ? nullptr : &*it;
}

std::string joined(const Values& values) {
    std::string out;
    for (auto v : values) out += (out.empty() ? "" : ", ") + std::string(v);
    return out;
}

std::string checked_enum(const json& v, const char* field, const Values& values) {
    // The type test must come first, because get_ref throws the JSON library's own exception on a
    // value that is not a string.
    if (!v.is_string() || std::find(values.begin(), values.end(), v.get_ref<const std::string&>()) == values.end())
        throw bad_field(field, "must be one of " + joined(values));
    return v.get<std::string>();
}

// The text is kept exactly as sent: it is not trimmed, and an empty string is accepted, which lets
// an edit blank a field.
std::string checked_text(const json& v, const char* field) {
    if (!v.is_string()) throw bad_field(field, "must be text");
    if (v.get_ref<const std::string&>().size() > kMaxTextBytes) throw bad_field(field, "must be at most 64 KiB");
    return v.get<std::string>();
}

// Trims first, then counts code points rather than bytes, so 500 letters "é" (1000 bytes) still
// fit. A name that is blank after trimming passes as an empty string; callers that need content
// must test for it.
std::string checked_name(const json& v, const char* field) {
    if (!v.is_string()) throw bad_field(field, "must be text");
    std::string name = base::trim(v.get_ref<const std::string&>());
    if (base::decode_utf8(name).size() > kMaxNameLength)
        throw bad_field(field, "must be at most " + std::to_string(kMaxNameLength) + " characters");
    return name;
}

// The aliases trimmed, blank ones dropped, each once (ignoring case).
std::string checked_aliases(const json& v) {
    if (!v.is_array()) throw bad_field("aliases", "must be a list of texts");
    json out = json::array();
    // Holds lower-cased forms for comparison only, while the output keeps the first spelling met:
    // ["Anna", " anna ", ""] becomes ["Anna"]. Folding is ASCII only, so "Éric" and "éric" remain
    // two aliases.
    std::set<std::string> seen;
    for (const auto& item : v) {
        if (!item.is_string()) throw bad_field("aliases", "must be a list of texts");
        std::string alias = checked_name(item, "aliases");
        if (alias.empty() || !seen.insert(base::lower(alias)).second) continue;
        out.push_back(alias);
    }
    // Counted after blanks and repeats are dropped, so a longer list can still pass if enough of
    // it falls away.
    if (out.size() > kMaxAliases) throw bad_field("aliases", "must hold at most " + std::to_string(kMaxAliases));
    // The list is stored in a single column as JSON text; an empty list becomes "[]".
    return out.dump();
}

// Null is a valid value meaning no identifier, but an empty string is refused so that there is one
// way to say it.
std::optional<std::string> checked_optional_id(const json& v, const char* field) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_string() || v.get_ref<const std::string&>().empty())
        throw bad_field(field, "must be an identifier or null");
    return v.get<std::string>();
}

// Absent, null, non-text and empty values all get the same error, unlike checked_optional_id,
// which accepts null.
std::string required_id(const json& body, const char* name) {
    const json* v = member(body, name);
    if (!v || !v->is_string() || v->get_ref<const std::string&>().empty())
        throw bad_field(name, "must be an identifier");
    return v->get<std::string>();
}

// Keeps the identifiers in the order sent, which the reorder route depends on. An empty list is
// accepted and repeats are passed on; whether the identifiers exist is not checked here.
std::vector<std::string> id_list(const json& body, const char* name) {
    const json* v = member(body, name);
    if (!v || !v->is_array()) throw bad_field(name, "must be a list of identifiers");
    // Checked before copying, so an oversized list is refused without building a second one.
    if (v->size() > kMaxIdsPerRequest)
        throw bad_field(name, "must name at most " + std::to_string(kMaxIdsPerRequest) + " identifiers");
    std::vector<std::string> ids;
    for (const auto& item : *v) {
        if (!item.is_string() || item.get_ref<const std::string&>().empty())
            throw bad_field(name, "must be a list of identifiers");
        ids.push_back(item.get<std::string>());
    }
    return ids;
}

// How one request field becomes one stored column.
enum class Check { name, text, aliases, status, role, pov, category, state, source_type, reliability, document };

// One row of the tables in rules_of. To make a field editable, add a row there; a new kind of
// check also needs an enumerator in Check and a case in checked_value.
struct FieldRule {
    const char* field;  // in the request
    const char* column; // stored
    Check check;
};

// The tables are function statics, built once and then only read, so the returned reference stays
// valid for the rest of the program. Row order matters: it sets the order of the changes and of
// the names in the error for an empty edit, and the first row is the field that error points at.
const std::vector<FieldRule>& rules_of(CardType type) {
    static const std::vector<FieldRule> character = {
            {"name", "name", Check::name},       {"aliases", "aliases_json", Check::aliases},
            {"summary", "summary", Check::text}, {"characteristics", "characteristics", Check::text},
            {"role", "role", Check::role},       {"pov", "pov", Check::pov},
            {"status", "status", Check::status}};
    static const std::vector<FieldRule> location = {{"name", "name", Check::name},
                                                    {"aliases", "aliases_json", Check::aliases},
                                                    {"summary", "summary", Check::text},
                                                    {"status", "status", Check::status}};
    static const std::vector<FieldRule> period = {
            {"name", "name", Check::name}, {"summary", "summary", Check::text}, {"status", "status", Check::status}};
    static const std::vector<FieldRule> charter = {{"title", "title", Check::name},
                                                   {"content", "content", Check::text},
                                                   {"evidence", "evidence", Check::text},
                                                   {"state", "state", Check::state},
                                                   {"category", "category", Check::category}};
    // The year is checked as a name, so it must be sent as text: "1999" is accepted and the number
    // 1999 is refused. It may therefore also hold something like "c. 1850".
    static const std::vector<FieldRule> source = {{"documentId", "document_id", Check::document},
                                                  {"title", "title", Check::name},
                                                  {"type", "type", Check::source_type},
                                                  {"author", "author", Check::name},
                                                  {"year", "year", Check::name},
                                                  {"url", "url", Check::text},
                                                  {"publisher", "publisher", Check::name},
                                                  {"summary", "summary", Check::text},
                                                  {"relevance", "relevance", Check::text},
                                                  {"reliability", "reliability", Check::reliability},
                                                  {"quote", "quote", Check::text}};
    switch (type) {
    case CardType::character:
        return character;
    case CardType::location:
        return location;
    case CardType::period:
        return period;
    case CardType::charter:
        return charter;
    case CardType::source:
        return source;
    }
    // Reached only by a value the switch does not name; a new kind needs its own case, or it would
    // be edited with the period's fields.
    return period;
}

// An empty result is a null for the column, and among the cases below only Check::document can
// give one. For the other checks a JSON null fails as a wrong type.
std::optional<std::string> checked_value(const FieldRule& rule, const json& v) {
    switch (rule.check) {
    case Check::name:
        return checked_name(v, rule.field);
    case Check::text:
        return checked_text(v, rule.field);
    case Check::aliases:
        return checked_aliases(v);
    case Check::status:
        return checked_enum(v, rule.field, kCardStatuses);
    case Check::role:
        return checked_enum(v, rule.field, kRoles);
    case Check::pov:
        return checked_enum(v, rule.field, kPovs);
    case Check::category:
        return checked_enum(v, rule.field, kCategories);
    case Check::state:
        return checked_enum(v, rule.field, kStates);
    case Check::source_type:
        return checked_enum(v, rule.field, kSourceTypes);
    case Check::reliability:
        return checked_enum(v, rule.field, kReliabilities);
    case Check::document:
        return checked_optional_id(v, rule.field);
    }
    return std::nullopt;
}

// The fields of the body this kind knows; at least one.
Fields changes_of(CardType type, const json& body) {
    Fields fields;
    // Walks the table rather than the body, so unknown keys are ignored and changes come in table
    // order. For a character, {"foo": 1, "name": " Anna "} yields one change, name = "Anna". A bad
    // value throws out of the loop, so no partial set of changes is returned.
    for (const auto& rule : rules_of(type))
        if (const json* v = member(body, rule.field)) fields.push_back({rule.column, checked_value(rule, *v)});
    // Also reached when the body holds nothing but unknown keys, so a misspelt field name sent
    // alone gets an error instead of a silent success.
    if (fields.empty()) {
        std::string names;
        for (const auto& rule : rules_of(type)) names += (names.empty() ? "" : ", ") + std::string(rule.field);
        throw bad_field(rules_of(type).front().field, "the body must change at least one of " + names);
    }
    return fields;
}

// Only an empty body is replaced by {"ok": true}. A body with content is sent as given, so a
// caller wanting "ok" beside its own fields must include it, as the bulk delete does.
http::Response ok_reply(json body = json::object()) {
    if (body.empty()) body = {{"ok", true}};
    return http::json_reply(http::Status::ok, body);
}

// A segment that does not decode is reported as bad input under the parameter's name instead of
// being looked up as it stands.
std::string path_part(const Params& params, const std::string& name) {
    auto decoded = http::percent_decode(params.get(name), http::PlusMeans::plus);
    if (!decoded) throw bad_field(name, "is not a valid path segment");
    return *decoded;
}

} // namespace

// Each handler captures the store's shared_ptr by value, so the store lives as long as the router
// keeps the handlers. The kind is copied too, since the loop variable is gone by the time a
// request arrives.
void add_card_routes(api::ApiRouter& router, std::shared_ptr<CardStore> store) {
    using http::Verb;
    const std::string base = "/api/v1/";
    const std::vector<CardType> all = {CardType::character, CardType::location, CardType::period, CardType::charter,
                                       CardType::source};

    for (CardType type : all) {
        const std::string segment(segment_of(type));

        router.add(Verb::post, base + "projects/{projectId}/" + segment,
                   api::guarded([store, type](ApiContext& ctx, const Params& params) {
                       // Parsed for each kind, so a malformed body is refused even where no field
                       // of it is used.
                       json body = object_body(ctx);
                       Fields fields;
                       // Only a charter card takes a value from the body at creation; the other
                       // kinds start with no fields set and are filled in by later edits. A
                       // missing or null category becomes "watchlist", while an unknown one is an
                       // error.
                       if (type == CardType::charter) {
                           const json* category = member(body, "category");
                           fields.push_back({"category", category && !category->is_null()
                                                                 ? checked_enum(*category, "category", kCategories)
                                                                 : std::string("watchlist")});
                       }
                       auto id = store->create(ctx.user_id, params.get("projectId"), type, fields);
                       return http::json_reply(http::Status::created, {{"createdId", id}});
                   }));

        router.add(Verb::patch, base + segment + "/{cardId}",
                   api::guarded([store, type](ApiContext& ctx, const Params& params) {
                       // The changes are computed as an argument, so a bad field throws before
                       // update starts and the card stays untouched.
                       store->update(ctx.user_id, type, params.get("cardId"), changes_of(type, object_body(ctx)));
                       return ok_reply();
                   }));

        // Periods have no route for deleting a single card; they are deleted through the list
        // route below. Sources are the reverse, so each kind keeps at least one way to be deleted.
        if (type != CardType::period)
            router.add(Verb::delete_, base + segment + "/{cardId}",
                       api::guarded([store, type](ApiContext& ctx, const Params& params) {
                           // The store deletes by list, so a single card is sent as a list of one
                           // and the returned result is not reported.
                           store->remove(ctx.user_id, type, {params.get("cardId")});
                           return ok_reply();
                       }));

        // A POST, because the identifiers travel in the body and can number up to 5000.
        if (type != CardType::source)
            router.add(Verb::post, base + segment + "/delete",
                       api::guarded([store, type](ApiContext& ctx, const Params&) {
                           auto ids = id_list(object_body(ctx), "ids");
                           return ok_reply({{"ok", true}, {"deleted", store->remove(ctx.user_id, type, ids)}});
                       }));

        if (type != CardType::period)
            router.add(Verb::post, base + segment + "/{cardId}/profile",
                       api::guarded([store, type](ApiContext& ctx, const Params& params) {
                           // Called for its check alone: malformed JSON is refused before the
                           // store is asked for a profile, and the content is not used.
                           object_body(ctx);
                           auto doc = store->ensure_profile(ctx.user_id, type, params.get("cardId"));
                           // parentId is always present in the reply, as null when the document
                           // has no parent, so clients need not test for a missing key.
                           return ok_reply({{"profileDocument",
                                             {{"id", doc.id},
                                              {"parentId", doc.parent_id ? json(*doc.parent_id) : json(nullptr)}}}});
                       }));

        // Merging and evidence exist for characters and locations only; requests for other kinds
        // find no such route.
        if (type == CardType::character || type == CardType::location) {
            router.add(Verb::post, base + segment + "/merge",
                       api::guarded([store, type](ApiContext& ctx, const Params&) {
                           json body = object_body(ctx);
                           // C++ does not fix the order in which arguments are evaluated, so when
                           // both identifiers are missing either one may be named in the error.
                           store->merge(ctx.user_id, type, required_id(body, "targetId"),
                                        required_id(body, "duplicateId"));
                           return ok_reply();
                       }));
            router.add(Verb::post, base + segment + "/{cardId}/evidence",
                       api::guarded([store, type](ApiContext& ctx, const Params& params) {
                           json body = object_body(ctx);
                           const json* excerpt = member(body, "excerpt");
                           if (!excerpt) throw bad_field("excerpt", "must be text");
                           FoundEvidence found;
                           // The 64 KiB limit applies before trimming, so surrounding white space
                           // counts towards it. The emptiness test has to follow the trim, or an
                           // excerpt of spaces would be stored as blank evidence.
                           found.excerpt = base::trim(checked_text(*excerpt, "excerpt"));
                           if (found.excerpt.empty()) throw bad_field("excerpt", "must not be empty");
                           if (const json* doc = member(body, "documentId"))
                               found.document_id = checked_optional_id(*doc, "documentId");
                           // Set here and not read from the body, so a client cannot choose
                           // another source for evidence added through this route.
                           found.source = "manual";
                           auto id = store->add_evidence(ctx.user_id, type, params.get("cardId"), found);
                           return http::json_reply(http::Status::created, {{"evidenceId", id}});
                       }));
            router.add(Verb::patch, base + segment + "/{cardId}/evidence/{evidenceId}",
                       api::guarded([store, type](ApiContext& ctx, const Params& params) {
                           json body = object_body(ctx);
                           const json* status = member(body, "status");
                           // Tested before checked_enum, which takes a reference and so needs the
                           // field to exist; the message is the same one a wrong value gets.
                           if (!status) throw bad_field("status", "must be one of " + joined(kEvidenceStatuses));
                           store->set_evidence_status(ctx.user_id, type, params.get("cardId"),
                                                      path_part(params, "evidenceId"),
                                                      checked_enum(*status, "status", kEvidenceStatuses));
                           return ok_reply();
                       }));
            router.add(Verb::delete_, base + segment + "/{cardId}/evidence/{evidenceId}",
                       api::guarded([store, type](ApiContext& ctx, const Params& params) {
                           store->remove_evidence(ctx.user_id, type, params.get("cardId"),
                                                  path_part(params, "evidenceId"));
                           return ok_reply();
                       }));
        }
    }

    // Registered once, outside the loop, because the path names no kind; the body gives it
    // instead.
    router.add(Verb::post, base + "cards/reorder", api::guarded([store](ApiContext& ctx, const Params&) {
                   json body = object_body(ctx);
                   const json* kind = member(body, "kind");
                   std::optional<CardType> type =
                           kind && kind->is_string() ? parse_type(kind->get<std::string>()) : std::nullopt;
                   if (!type) throw bad_field("kind", "must be one of character, location, period, charter, source");
                   store->reorder(ctx.user_id, *type, id_list(body, "ids"));
                   return ok_reply();
               }));
}

} // namespace penwold::bible
