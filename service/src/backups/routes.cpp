/*
 * Puts BackupService on HTTP in two forms: JSON routes for API clients and two HTML pages for the
 * browser part of the Dropbox connection. The JSON handlers take the writer from ctx.user_id,
 * check the body, call the service and turn its result into a reply; bad input is thrown as an
 * Error, while a backup that was tried and failed is an ordinary outcome sent with 502. The
 * browser side starts at the connect page, goes to Dropbox and comes back to the callback, which
 * hands the state and code to the service.
 */
#include "backups/routes.hpp"

#include "api/guarded.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "http/form.hpp"
#include "http/json_reply.hpp"

#include <cmath>

namespace penwold::backups {

namespace {

using api::ApiContext;
using base::Error;
using base::ErrorKind;
using nlohmann::json;

// Parsing without exceptions lets malformed JSON and valid JSON that is no object, such as [] or
// 3, end in the same bad_input error.
json body_of(const ApiContext& ctx) {
    json body = json::parse(ctx.request.body(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw Error(ErrorKind::bad_input, "must be a JSON object").at("body");
    return body;
}

// The tests run in this order because get_ref throws on a value that is not a string. The limit is
// 64 bytes, and the service is not asked before the id passes. Whether the project exists is left
// to the service.
std::string project_of(const json& body) {
    if (!body.contains("projectId") || !body["projectId"].is_string() ||
        body["projectId"].get_ref<const std::string&>().empty() ||
        body["projectId"].get_ref<const std::string&>().size() > 64)
        throw Error(ErrorKind::bad_input, "expected a project id").at("projectId");
    return body["projectId"].get<std::string>();
}

json outcome_json(const BackupOutcome& o) {
    if (o.ok) return {{"ok", true}, {"path", o.path}};
    return {{"ok", false}, {"error", o.error}};
}

// Both fields are optional but one must be present. Both are checked before either is stored, so a
// valid autoBackupEnabled sent with a bad limit changes nothing.
http::Response settings(BackupService& service, ApiContext& ctx) {
    json body = body_of(ctx);
    std::optional<bool> enabled;
    std::optional<int> limit;
    if (body.contains("autoBackupEnabled")) {
        if (!body["autoBackupEnabled"].is_boolean())
            throw Error(ErrorKind::bad_input, "must be true or false").at("autoBackupEnabled");
        enabled = body["autoBackupEnabled"].get<bool>();
    }
    if (body.contains("backupRetentionLimit")) {
        const json& v = body["backupRetentionLimit"];
        // Anything but a number becomes NAN, which the isfinite test then rejects along with the
        // range errors.
        const double n = v.is_number() ? v.get<double>() : NAN;
        // The range is tested on the rounded value: 0.5 rounds to 1 and 500.4 to 500, so both
        // pass, while 0.4 and 500.5 fail. Testing before the cast matters, because converting a
        // double too large for int is undefined.
        if (!std::isfinite(n) || std::round(n) < 1 || std::round(n) > kMaxRetention)
            throw Error(ErrorKind::bad_input, "must be a number from 1 to " + std::to_string(kMaxRetention))
                    .at("backupRetentionLimit");
        limit = static_cast<int>(std::round(n));
    }
    if (!enabled && !limit)
        throw Error(ErrorKind::bad_input, "expected autoBackupEnabled or backupRetentionLimit").at("body");
    if (enabled) service.set_auto_backup(ctx.user_id, *enabled);
    if (limit) service.set_retention(ctx.user_id, *limit);
    return http::json_reply(http::Status::ok, service.status(ctx.user_id));
}

// Works through the input once, so the "&" of an entity it has just written is not escaped again:
// "<b>" becomes "&lt;b&gt;". The bytes of UTF-8 characters pass through unchanged.
std::string escape_html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Title and message are escaped here, so callers pass plain text; a message may come from an Error
// and quote Dropbox. no-store keeps the outcome of one attempt from being shown again for a later
// one.
http::Response page(http::Status status, const std::string& title, const std::string& message) {
    auto reply = http::text_reply(status,
                                  "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + escape_html(title) +
                                          "</title></head><body><main><h1>" + escape_html(title) + "</h1><p>" +
                                          escape_html(message) +
                                          "</p><p><a href=\"/\">Back to Penwold</a></p></main></body></html>",
                                  "text/html; charset=utf-8");
    reply.set(http::beast_http::field::cache_control, "no-store");
    return reply;
}

// no-store makes the browser ask again each time, which matters because the Dropbox address holds
// a state good for one use. no-referrer keeps the Referer header off the request that follows.
http::Response redirect(const std::string& location) {
    http::Response reply{http::Status::found, 11};
    reply.set(http::beast_http::field::location, location);
    reply.set(http::beast_http::field::cache_control, "no-store");
    reply.set("Referrer-Policy", "no-referrer");
    // Sets a Content-Length of 0, so the client does not wait for a body on a kept-open
    // connection.
    reply.prepare_payload();
    return reply;
}

} // namespace

// Each handler captures the shared_ptr by value, which keeps the service alive for as long as the
// router holds the handlers.
void add_backup_routes(api::ApiRouter& router, std::shared_ptr<BackupService> service) {
    using http::Verb;
    router.add(Verb::get, "/api/v1/dropbox/status", api::guarded([service](ApiContext& ctx, const http::PathParams&) {
                   return http::json_reply(http::Status::ok, service->status(ctx.user_id));
               }));
    router.add(Verb::post, "/api/v1/dropbox/connect", api::guarded([service](ApiContext& ctx, const http::PathParams&) {
                   // false marks the flow as begun outside the workspace's browser, so the
                   // callback ends on a page telling the writer to go back, not on a redirect.
                   return http::json_reply(http::Status::ok, {{"url", service->begin_connect(ctx.user_id, false)}});
               }));
    router.add(Verb::post, "/api/v1/dropbox/backup", api::guarded([service](ApiContext& ctx, const http::PathParams&) {
                   auto outcome = service->back_up(ctx.user_id, project_of(body_of(ctx)));
                   return http::json_reply(outcome.ok ? http::Status::ok : http::Status::bad_gateway,
                                           outcome_json(outcome));
               }));
    router.add(Verb::post, "/api/v1/dropbox/auto-backup",
               api::guarded([service](ApiContext& ctx, const http::PathParams&) {
                   auto outcome = service->daily_backup(ctx.user_id, project_of(body_of(ctx)));
                   // No outcome means no backup was due, which is a success: the reply is 200 with
                   // "skipped", so a client can call this whenever a project is opened.
                   json reply = outcome ? outcome_json(*outcome) : json{{"ok", true}, {"skipped", true}};
                   return http::json_reply(!outcome || outcome->ok ? http::Status::ok : http::Status::bad_gateway,
                                           reply);
               }));
    router.add(Verb::post, "/api/v1/dropbox/settings",
               api::guarded([service](ApiContext& ctx, const http::PathParams&) { return settings(*service, ctx); }));
    router.add(Verb::post, "/api/v1/dropbox/disconnect",
               api::guarded([service](ApiContext& ctx, const http::PathParams&) {
                   service->disconnect(ctx.user_id);
                   // Sends the status as it is after disconnecting, which saves the client a
                   // second request.
                   return http::json_reply(http::Status::ok, service->status(ctx.user_id));
               }));
}

std::optional<http::Response> backup_pages(BackupService& service, const SessionUser& session_user,
                                           const http::Request& request, const http::Target& target) {
    // Comes first so that requests for other paths get nullopt and the caller can go on to its
    // other handlers.
    if (target.path != "/api/dropbox/connect" && target.path != "/api/dropbox/callback") return std::nullopt;
    if (request.method() != http::Verb::get) {
        auto reply = http::text_reply(http::Status::method_not_allowed, "method not allowed\n");
        reply.set(http::beast_http::field::allow, "GET");
        return reply;
    }
    if (!service.configured())
        return page(http::Status::not_found, "Dropbox backups are off",
                    "This Penwold service does not offer Dropbox backups.");
    if (target.path == "/api/dropbox/connect") {
        // An empty session_user function is allowed and counts as nobody being signed in.
        auto user = session_user ? session_user(request) : std::nullopt;
        if (!user)
            return page(http::Status::unauthorized, "Sign in first",
                        "Sign in to Penwold in this browser, then connect Dropbox again from the export menu.");
        return redirect(service.begin_connect(*user, true));
    }
    auto query = http::parse_query(target.query);
    if (!query)
        return page(http::Status::bad_request, "Dropbox was not connected", "The reply from Dropbox is malformed.");
    if (auto error = query->get("error")) {
        // Refusing on Dropbox's page is a normal choice, so it gets its own wording. The error
        // text from the query is not shown, and the service is not called.
        const bool denied = *error == "access_denied";
        return page(http::Status::ok, "Dropbox was not connected",
                    denied ? "You did not allow Penwold to use your Dropbox. Nothing was changed."
                           : "Dropbox did not connect. Please try again from the export menu.");
    }
    auto state = query->get("state");
    auto code = query->get("code");
    if (!state || !code || state->empty() || code->empty())
        return page(http::Status::bad_request, "Dropbox was not connected", "The reply from Dropbox is incomplete.");
    bool in_browser = true;
    try {
        // Only the state and code are passed on, with no session needed, since a flow begun in the
        // desktop app may end in a browser that is not signed in.
        in_browser = service.finish_connect(*state, *code);
    } catch (const Error& e) {
        // Internal errors go on to the caller, so their text does not appear on the page. Of the
        // others, bad_input, such as a used state, gives 400 and the rest 502.
        if (e.kind() == ErrorKind::internal) throw;
        return page(e.kind() == ErrorKind::bad_input ? http::Status::bad_request : http::Status::bad_gateway,
                    "Dropbox was not connected", e.what());
    }
    if (!in_browser)
        return page(
                http::Status::ok, "Dropbox is connected",
                "Penwold can now back up your projects to Dropbox. You can close this page and go back to Penwold.");
    // Besides returning to the workspace, this moves the browser off the address that holds the
    // code and state.
    return redirect("/");
}

} // namespace penwold::backups
