/*
 * Turns results and failures into HTTP replies. Endpoint handlers are wrapped by guarded, which
 * catches what they throw and passes it to the JSON or the page form of the error reply. Every
 * reply starts from base_response, gets its headers and body, and ends with prepare_payload, which
 * must come last because it derives the length headers from the body. Faults are answered with
 * fixed text, while expected errors show their own message to the caller.
 */
#include "auth/replies.hpp"

#include "auth/pages.hpp"
#include "auth/state.hpp"
#include "base/strings.hpp"
#include "http/error_reply.hpp"
#include "http/strings.hpp"

namespace penwold::auth {

using base::ErrorKind;
using http::Request;
using http::Response;
using http::Status;
namespace field = http::beast_http;

namespace {

constexpr std::string_view kTryAgain = "The service could not finish the request. Try again.";

std::string page_title(ErrorKind kind) {
    return kind == ErrorKind::forbidden ? "This form has expired" : "Sign-in stopped";
}

} // namespace

base::Error oauth_failure(ErrorKind kind, std::string code, const std::string& description) {
    return base::Error(kind, description).coded(std::move(code));
}

base::Error expired_form() {
    return base::Error(ErrorKind::forbidden, "The form was not sent from this page or is too old. Go back, reload "
                                             "the page and try again.");
}

// A fault returns early with a fixed message, so its internal text does not reach the client.
// Other errors expose code and message, so both must be fit to show.
Response oauth_error_reply(const Request& request, const base::Error& error) {
    if (http::is_fault(error.kind()))
        return json_response(request, Status::service_unavailable,
                             {{"error", "temporarily_unavailable"}, {"error_description", kTryAgain}});
    const std::string code = error.code().empty() ? std::string("invalid_request") : error.code();
    Response response = json_response(request, http::status_of(error.kind()),
                                      {{"error", code}, {"error_description", error.what()}});
    // HTTP requires a 401 reply to name an authentication scheme; the header repeats the code and
    // message of the body for clients that read only headers.
    if (error.kind() == ErrorKind::unauthorized)
        response.set(field::field::www_authenticate,
                     "Bearer realm=\"penwold\", error=\"" + code + "\", error_description=\"" + error.what() + "\"");
    return response;
}

// Same split as the JSON form: fixed text for faults, the error's message otherwise. Only a
// forbidden error gets the expired-form title.
Response page_error_reply(const Request& request, const base::Error& error) {
    if (http::is_fault(error.kind()))
        return html_response(request, Status::service_unavailable,
                             render_message("Something went wrong",
                                            "The service could not finish the request. Try again in a moment."));
    return html_response(request, http::status_of(error.kind()),
                         render_message(page_title(error.kind()), error.what()));
}

// The returned handler keeps a reference to state, so state must outlive the route table, but it
// owns its copy of the wrapped handler. The purge runs before the try block, so an exception from
// it is not turned into a reply here.
AuthRouter::Handler guarded(ServerState& state, Surface surface, std::function<Response(AuthContext&)> handler) {
    return [&state, surface, handler = std::move(handler)](AuthContext& ctx, const http::PathParams&) -> Response {
        state.maybe_purge();
        const auto answer = [&](const base::Error& error) {
            return surface == Surface::json ? oauth_error_reply(ctx.request, error)
                                            : page_error_reply(ctx.request, error);
        };
        // Only the path labels a fault; the query, which may hold request parameters, is left out.
        const auto path = std::string(http::split_target(http::to_std(ctx.request.target())).path);
        try {
            return handler(ctx);
        } catch (const base::Error& error) {
            // Expected errors go out as they are. Faults, like the other standard exceptions
            // caught below, first pass through fault_error with the path and the kind unavailable.
            if (!http::is_fault(error.kind())) return answer(error);
            return answer(http::fault_error("auth: " + path, error, ErrorKind::unavailable));
        } catch (const std::exception& fault) {
            return answer(http::fault_error("auth: " + path, fault, ErrorKind::unavailable));
        }
    };
}

// Copies the HTTP version and keep-alive choice from the request, so the connection continues as
// the client asked. The no-store header is set here so that no reply with a token, code or form is
// kept in a cache.
Response base_response(const Request& request, Status status) {
    Response response{status, request.version()};
    response.keep_alive(request.keep_alive());
    response.set(field::field::cache_control, "no-store");
    return response;
}

// The page's form may post to this origin; the sign-in that follows may
// redirect to the client's callback, which browsers check against
// `form-action` as well.
Response html_response(const Request& request, Status status, std::string html, std::string_view form_targets) {
    Response response = base_response(request, status);
    response.set(field::field::content_type, "text/html; charset=utf-8");
    std::string form_action = "'self'";
    if (!form_targets.empty()) form_action += " " + std::string(form_targets);
    response.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src data:; "
                                            "form-action " +
                                                    form_action + "; frame-ancestors 'none'; base-uri 'none'");
    response.set("X-Frame-Options", "DENY");
    response.set("X-Content-Type-Options", "nosniff");
    // "same-origin" rather than "no-referrer": under no-referrer browsers send
    // `Origin: null` with the pages' own form posts, which the foreign-origin
    // check must refuse. Nothing leaves for another origin either way.
    response.set("Referrer-Policy", "same-origin");
    response.body() = std::move(html);
    response.prepare_payload();
    return response;
}

Response json_response(const Request& request, Status status, const nlohmann::json& body) {
    Response response = base_response(request, status);
    response.set(field::field::content_type, "application/json");
    response.set(field::field::pragma, "no-cache");
    // Invalid UTF-8 from storage never aborts a reply; it is replaced.
    response.body() = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    response.prepare_payload();
    return response;
}

// Sends no body, only the location exactly as given. The stricter no-referrer policy keeps the
// address of this request, with its query, from reaching the redirect's target.
Response redirect(const Request& request, Status status, const std::string& location) {
    Response response = base_response(request, status);
    response.set(field::field::location, location);
    response.set("Referrer-Policy", "no-referrer");
    response.prepare_payload();
    return response;
}

// The Allow header is mandatory with status 405; the caller supplies its text ready-made.
Response method_not_allowed(const Request& request, std::string_view allow) {
    Response response = base_response(request, Status::method_not_allowed);
    response.set(field::field::allow, std::string(allow));
    response.set(field::field::content_type, "text/plain; charset=utf-8");
    response.body() = "Method not allowed\n";
    response.prepare_payload();
    return response;
}

bool is_form_post(const Request& request) {
    // Lowercasing makes the comparison ignore case, and a parameter may follow directly after a
    // semicolon, as in "; charset=UTF-8". The semicolon in the prefix test keeps longer type names
    // from matching. A missing header reads as empty and gives false.
    auto type = base::lower(http::to_std(request[field::field::content_type]));
    return type == "application/x-www-form-urlencoded" || type.rfind("application/x-www-form-urlencoded;", 0) == 0;
}

// Appends to a query that is already there: a URI ending in /callback gets "?", one ending in
// /callback?x=1 gets "&". The pairs are encoded, the URI itself is left untouched.
std::string with_query(const std::string& uri, const http::Pairs& pairs) {
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + http::encode_form(pairs);
}

} // namespace penwold::auth
