/*
 * Serves the scan endpoints: an estimate before a document is read, the state of the advanced
 * model for a project, and the creation, change and removal of annotations. Handlers run inside
 * guarded, check their input with small field helpers that throw bad_input errors, and then call
 * the store in services. One Allowance, made in add_scan_routes, counts advanced uses: the
 * assistant spends from it through the spend_advanced hook, while the advanced-reading route only
 * looks at it.
 */
#include "scan/routes.hpp"

#include "assistant/providers.hpp"
#include "base/error.hpp"
#include "base/strings.hpp"
#include "http/error_reply.hpp"
#include "http/form.hpp"
#include "http/json_reply.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>

namespace penwold::scan {

namespace {

using base::ErrorKind;
using http::Verb;
using nlohmann::json;
using Params = http::PathParams;

// In bytes, and applied to the quote and the body separately.
constexpr std::size_t kMaxNoteBytes = 64 * 1024;
constexpr std::int64_t kReplyTokens = 400;  // the short report after the reading
constexpr std::int64_t kPromptTokens = 600; // the reading instructions and schema, per piece
constexpr const char* kStates[] = {"open", "resolved", "ignored"};

base::Error bad_field(std::string field, const std::string& message) {
    return base::Error(ErrorKind::bad_input, message).at(std::move(field));
}

// An empty request body counts as an empty object, so the caller hears which field is missing and
// not that the JSON is bad.
json object_body(const api::ApiContext& ctx) {
    json body = json::parse(ctx.request.body().empty() ? std::string("{}") : ctx.request.body(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw bad_field("body", "must be a JSON object");
    return body;
}

// An empty value counts as absent, so "documentId=" gets the same answer as no documentId.
std::optional<std::string> query_value(const api::ApiContext& ctx, const char* name) {
    auto query = http::parse_query(ctx.target.query);
    if (!query) throw bad_field("query", "is malformed");
    auto v = query->get(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

// Keeps absent apart from empty: a missing field gives nullopt, "" gives an empty text. A JSON
// null is neither and is refused.
std::optional<std::string> text_field(const json& body, const char* name, std::size_t max) {
    auto it = body.find(name);
    if (it == body.end()) return std::nullopt;
    if (!it->is_string()) throw bad_field(name, "must be text");
    if (it->get_ref<const std::string&>().size() > max) throw bad_field(name, "is too long");
    return it->get<std::string>();
}

// Whole numbers only, so 3.0 is refused. A number too large for a signed 64-bit integer either
// turns negative in the conversion or was parsed as a float, and is refused both ways.
std::optional<std::int64_t> position_field(const json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end()) return std::nullopt;
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0)
        throw bad_field(name, "must be a position (a whole number, 0 or more)");
    return it->get<std::int64_t>();
}

// Answers a base::Error here unless is_fault says it is a fault; faults and exceptions of other
// types go on to the caller. The wrapper owns the handler, and with it the shared pointers the
// handler captured.
template <class Handler>
api::ApiRouter::Handler guarded(Handler handler) {
    return [handler = std::move(handler)](api::ApiContext& ctx, const Params& params) -> http::Response {
        try {
            return handler(ctx, params);
        } catch (const base::Error& error) {
            if (http::is_fault(error.kind())) throw;
            return http::error_reply(error);
        }
    };
}

// Uses of the advanced model today, by writer (kept while the service runs).
class Allowance {
public:
    explicit Allowance(std::int64_t daily) : daily_(daily) {}
    // Only looks, so a true answer reserves nothing: another request may take the last use before
    // spend is called.
    bool left(const std::string& owner) {
        std::lock_guard lock(mutex_);
        return daily_ > 0 && count(owner) < daily_;
    }
    // Checks and counts under one lock, so two requests at once cannot both take the last use. It
    // calls count and not left, because left would lock the same mutex again.
    bool spend(const std::string& owner) {
        std::lock_guard lock(mutex_);
        if (daily_ <= 0 || count(owner) >= daily_) return false;
        ++uses_[owner].second;
        return true;
    }

private:
    // Whole days since the Unix epoch, so the allowance renews at midnight UTC and not at the
    // writer's own midnight. For example, 49 hours give day 2.
    static std::int64_t today() {
        using namespace std::chrono;
        return duration_cast<hours>(system_clock::now().time_since_epoch()).count() / 24;
    }
    // The caller must hold mutex_, as this may add or reset an entry. A new writer starts with day
    // 0, which differs from today, and so goes through the same reset as one whose last use was on
    // an earlier day.
    std::int64_t count(const std::string& owner) {
        auto& [day, n] = uses_[owner];
        if (day != today()) {
            day = today();
            n = 0;
        }
        return n;
    }
    std::int64_t daily_;
    std::mutex mutex_;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> uses_;
};

// Tests only the start of the text, so callers trim it first. A writer's own question that begins
// with "Scanning " is taken for a scan text too.
bool is_scan_text(const std::string& text) {
    return text.rfind("Scanning ", 0) == 0 || text.rfind("Scan del", 0) == 0;
}

// The writer's last question in the project's latest conversation.
json last_question(assistant::ConversationStore& conversations, const std::string& owner, const std::string& project) {
    // Walks back from the end of the conversation and takes the first fitting message. With no
    // conversation or no such message it gives JSON null, so lastQuestion is in the reply either
    // way.
    auto thread = conversations.load(owner, project, std::nullopt);
    if (!thread) return nullptr;
    for (auto it = thread->messages.rbegin(); it != thread->messages.rend(); ++it) {
        const std::string text = base::trim(it->text);
        if (it->role == "user" && !text.empty() && !is_scan_text(text)) return text;
    }
    return nullptr;
}

} // namespace

// Counts the steps from white space into a word, so "a  b\n" gives 2 and runs of spaces add
// nothing. Only ASCII white space separates words.
std::int64_t word_count(std::string_view text) {
    std::int64_t words = 0;
    bool in_word = false;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}

// Skips UTF-8 continuation bytes and so counts code points: "é" stored in two bytes counts once,
// while a letter followed by a combining accent counts twice.
std::int64_t character_count(std::string_view text) {
    std::int64_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void add_scan_routes(api::ApiRouter& router, std::shared_ptr<ScanServices> services) {
    auto allowance = std::make_shared<Allowance>(services->settings.advanced_daily);
    // The hook and the advanced-reading route share this one counter, so a use spent by the
    // assistant shows in pausedToday at once. Calling add_scan_routes again would put a fresh
    // counter in the hook.
    services->assistant->spend_advanced = [allowance](const std::string& owner) { return allowance->spend(owner); };

    router.add(Verb::get, "/api/v1/penwold/read-estimate", guarded([services](api::ApiContext& ctx, const Params&) {
                   auto id = query_value(ctx, "documentId");
                   if (!id) throw bad_field("documentId", "is required");
                   const auto doc = services->store->document(ctx.user_id, *id);
                   const auto words = word_count(doc.text);
                   // Must cut with the same piece_bytes as the reading itself for the estimate to
                   // hold. A document of 10000 bytes in 2 pieces gives 2500 + 2 * 600 = 3700
                   // tokens. For the cost, the replies count as 400 * (2 + 1) = 1200 tokens, one
                   // for each piece and one for the closing report.
                   const auto pieces =
                           static_cast<std::int64_t>(split_text(doc.text, services->settings.piece_bytes).size());
                   const std::int64_t tokens = estimated_tokens(doc.text.size()) + pieces * kPromptTokens;
                   json reply = {{"scanCached", services->store->has_reading(doc.id, fingerprint(doc.text))},
                                 {"needsConsent", words > services->settings.consent_words},
                                 {"words", words},
                                 {"characters", character_count(doc.text)},
                                 {"estimatedTokens", tokens}};
                   if (auto model = query_value(ctx, "model")) {
                       const auto& prices = services->assistant->settings.prices;
                       // A model without a price leaves estimatedCostUsd out of the reply; it is
                       // not an error.
                       if (prices.count(*model))
                           reply["estimatedCostUsd"] =
                                   assistant::estimated_cost(prices, *model, tokens, kReplyTokens * (pieces + 1));
                   }
                   return http::json_reply(http::Status::ok, reply);
               }));

    router.add(
            Verb::get, "/api/v1/advanced-reading", guarded([services, allowance](api::ApiContext& ctx, const Params&) {
                auto project = query_value(ctx, "projectId");
                if (!project) throw bad_field("projectId", "is required");
                // Checked before anything is read from the conversations, so an unknown project is
                // answered with not_found and not with an empty lastQuestion.
                if (services->assistant->workspace->projects(ctx.user_id, *project, false).empty())
                    throw base::Error(ErrorKind::not_found, "project not found");
                if (auto doc = query_value(ctx, "documentId")) {
                    const auto d = services->store->document(ctx.user_id, *doc);
                    // The document must belong to the project named. The error is the plain "not
                    // found", which does not tell that the document exists elsewhere.
                    if (d.project_id != *project) throw base::Error(ErrorKind::not_found, "document not found");
                }
                // pausedToday can be true only together with available, so a service without an
                // advanced model, or with a daily limit of 0, reports it as unavailable and not as
                // paused.
                const bool available =
                        services->assistant->settings.advanced.configured() && services->settings.advanced_daily > 0;
                return http::json_reply(
                        http::Status::ok,
                        {{"available", available},
                         {"pausedToday", available && !allowance->left(ctx.user_id)},
                         {"lastQuestion", last_question(*services->assistant->conversations, ctx.user_id, *project)}});
            }));

    router.add(Verb::post, "/api/v1/documents/{documentId}/annotations",
               guarded([services](api::ApiContext& ctx, const Params& p) {
                   const json body = object_body(ctx);
                   Annotation a;
                   a.document_id = p.get("documentId");
                   auto from = position_field(body, "rangeFrom");
                   auto to = position_field(body, "rangeTo");
                   if (!from) throw bad_field("rangeFrom", "is required");
                   if (!to) throw bad_field("rangeTo", "is required");
                   // Equal positions are allowed, so a note may mark a point and not a passage.
                   if (*to < *from) throw bad_field("rangeTo", "must not come before rangeFrom");
                   a.range_from = *from;
                   a.range_to = *to;
                   a.quote = text_field(body, "quote", kMaxNoteBytes).value_or("");
                   a.body = text_field(body, "body", kMaxNoteBytes).value_or("");
                   const std::string id = services->store->create_annotation(ctx.user_id, a);
                   return http::json_reply(http::Status::ok, {{"id", id}});
               }));

    router.add(Verb::patch, "/api/v1/annotations/{annotationId}",
               guarded([services](api::ApiContext& ctx, const Params& p) {
                   const json body = object_body(ctx);
                   AnnotationChange change;
                   // Fields that were not sent stay nullopt, while an empty text is a change in
                   // its own right: sending body as "" asks for the note to be emptied.
                   change.body = text_field(body, "body", kMaxNoteBytes);
                   change.state = text_field(body, "state", 16);
                   if (change.state &&
                       std::find(std::begin(kStates), std::end(kStates), *change.state) == std::end(kStates))
                       throw bad_field("state", "must be open, resolved or ignored");
                   change.range_from = position_field(body, "rangeFrom");
                   change.range_to = position_field(body, "rangeTo");
                   change.quote = text_field(body, "quote", kMaxNoteBytes);
                   // One end alone is refused, because it could not be checked here against the
                   // other end. The order test below relies on this when it reads range_to after
                   // testing only range_from.
                   if (change.range_from.has_value() != change.range_to.has_value())
                       throw bad_field("rangeTo", "rangeFrom and rangeTo move together");
                   if (change.range_from && *change.range_to < *change.range_from)
                       throw bad_field("rangeTo", "must not come before rangeFrom");
                   // Testing range_from is enough for the range, since both ends are present or
                   // absent by now. A quote sent alone also counts as a change.
                   if (!change.body && !change.state && !change.range_from && !change.quote)
                       throw bad_field("body", "the body must change body, state or the range");
                   auto a = services->store->update_annotation(ctx.user_id, p.get("annotationId"), change);
                   return http::json_reply(http::Status::ok, annotation_json(a));
               }));

    router.add(Verb::delete_, "/api/v1/annotations/{annotationId}",
               guarded([services](api::ApiContext& ctx, const Params& p) {
                   // A false result becomes not_found, so deleting the same note a second time is
                   // answered with an error and not with ok.
                   if (!services->store->remove_annotation(ctx.user_id, p.get("annotationId")))
                       throw base::Error(ErrorKind::not_found, "note not found");
                   return http::json_reply(http::Status::ok, {{"ok", true}});
               }));
}

} // namespace penwold::scan
