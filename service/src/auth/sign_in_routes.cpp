// GET /oauth/authorize (the sign-in page, or a redirect with a code when
// the browser is signed in) and POST /oauth/sign-in (its form).

#include "auth/authorize_request.hpp"
#include "auth/routes.hpp"

#include "base/strings.hpp"
#include "http/error_reply.hpp"
#include "http/strings.hpp"

namespace penwold::auth {

using http::Request;
using http::Response;
using http::Status;
using http::Verb;

namespace {

Response authorize(ServerState& state, const Request& request) {
    auto query = http::parse_target_query(http::to_std(request.target()));
    if (!query) throw base::Error(base::ErrorKind::bad_input, "This sign-in link is malformed.");
    auto outcome = validate_authorize(state, *query);
    if (auto* e = std::get_if<RedirectError>(&outcome))
        return redirect(request, Status::found, error_redirect(state, *e));
    auto& a = std::get<AuthorizeRequest>(outcome);

    // With prompt_none no page may be shown, so a request that needs consent fails at once. This
    // comes before the session lookup, so the answer is consent_required even when nobody is
    // signed in.
    if (a.prompt_none && needs_consent(a))
        return redirect(request, Status::found,
                        error_redirect(state, {a.redirect_uri, a.state, "consent_required",
                                               "An app on this computer cannot sign in without asking the writer."}));
    auto session = state.browser_session(request);
    // prompt_login skips this shortcut even with a live session. A session whose user no longer
    // exists also falls through, to login_required or to the sign-in page.
    if (session && !a.prompt_login) {
        if (auto user = state.store->find_user(session->session.user_id)) {
            if (needs_consent(a)) return consent_page(state, request, a, user->email, session->token);
            // The session's creation time is passed as the sign-in time, so a code obtained
            // through an old session does not look like a fresh sign-in.
            return redirect(request, Status::found,
                            state.issue_code(a, session->session.user_id, session->session.created_at));
        }
    }
    if (a.prompt_none)
        return redirect(
                request, Status::found,
                error_redirect(state, {a.redirect_uri, a.state, "login_required", "The writer is not signed in."}));
    // A session can still exist here, when prompt_login asks for the password again; its email is
    // then filled in for the writer.
    std::string email;
    if (session)
        if (auto user = state.store->find_user(session->session.user_id)) email = user->email;
    return sign_in_page(state, request, Status::ok, a, email, "", a.prompt_login && session.has_value());
}

Response sign_in(ServerState& state, const Request& request, const http::Peer& peer) {
    if (!is_form_post(request)) throw base::Error(base::ErrorKind::unsupported_media, "Unexpected form.");
    auto form = http::parse_form(request.body());
    if (!form) throw base::Error(base::ErrorKind::bad_input, "This form is malformed.");
    // Checked before the email and password are looked at, so a form that fails here neither tests
    // a password nor adds to a failure count.
    if (!state.pre_csrf_ok(request, *form)) throw expired_form();
    auto carried = carried_request(state, request, *form);
    // carried_request gives either a finished response, sent as it is, or the authorize request
    // the form carries. That one is empty when the sign-in did not start from an app, and
    // finish_sign_in then leads to /user.
    if (auto* r = std::get_if<Response>(&carried)) return std::move(*r);
    auto a = std::get<std::optional<AuthorizeRequest>>(std::move(carried));

    std::string email = base::trim(form->value("email"));
    std::string password = form->value("password");
    // One list of subjects serves the wait check, the failure record and the clearing, so all
    // three work on the same keys.
    auto subjects = state.sign_in_subjects(request, email, state.client_address(request, peer));
    const auto again = [&](base::ErrorKind kind, const std::string& message) {
        return sign_in_page(state, request, http::status_of(kind), a, email, message);
    };
    // Comes before the password check, so an attempt made during the wait costs no hashing and is
    // not recorded as a further failure.
    if (auto wait = state.wait_for(subjects)) return again(base::ErrorKind::too_many, ServerState::wait_message(*wait));

    // An empty email skips the lookup but still takes the branch for unknown accounts below.
    auto user = email.empty() ? std::nullopt : state.store->find_user_by_email(email);
    bool ok = false;
    if (user) {
        ok = verify_password(user->password_hash, password);
    } else {
        // Spend the same effort for an unknown email, so timing does not
        // tell which emails have accounts.
        static const std::string dummy = hash_password("penwold-no-such-account", state.cost());
        // The result is dropped on purpose: ok stays false, so even the dummy's own password signs
        // nobody in.
        verify_password(dummy, password);
    }
    if (!ok) {
        state.record_failure(subjects);
        return again(base::ErrorKind::unauthorized, "That email and password do not match an account.");
    }
    state.clear_failures(subjects);
    return finish_sign_in(state, request, a, user->id);
}

// POST /oauth/consent: the writer's answer on the consent page. Only the
// browser session the page was made for can answer it.
Response consent(ServerState& state, const Request& request) {
    if (!is_form_post(request)) throw base::Error(base::ErrorKind::unsupported_media, "Unexpected form.");
    auto form = http::parse_form(request.body());
    if (!form) throw base::Error(base::ErrorKind::bad_input, "This form is malformed.");
    auto session = state.browser_session(request);
    auto sent = form->get("csrf_token");
    // The expected value is derived from the session token, so a page made under another session
    // does not match. No session or no token gives the same reply as a wrong one.
    if (!session || !sent || !constant_time_equal(state.csrf_for_consent(session->token), *sent)) throw expired_form();
    auto carried = carried_request(state, request, *form);
    if (auto* r = std::get_if<Response>(&carried)) return std::move(*r);
    auto a = std::get<std::optional<AuthorizeRequest>>(std::move(carried));
    // Without an authorize request there is nothing to consent to, so unlike sign-in this has no
    // fallback to /user.
    if (!a) throw base::Error(base::ErrorKind::bad_input, "This form is malformed.");
    // The account may have been removed while the consent page was open.
    if (!state.store->find_user(session->session.user_id)) throw expired_form();
    // Only the exact value "allow" grants access; a missing or different decision counts as a
    // refusal.
    if (form->value("decision") != "allow")
        return redirect(request, Status::see_other,
                        error_redirect(state, {a->redirect_uri, a->state, "access_denied", "The writer said no."}));
    return redirect(request, Status::see_other,
                    state.issue_code(*a, session->session.user_id, session->session.created_at));
}

} // namespace

// Completes a sign-in whose credentials the caller has already checked; nothing here checks them
// again. It starts the browser session, then picks the reply: the account page, the consent page
// or a redirect with a code.
Response finish_sign_in(ServerState& state, const Request& request, const std::optional<AuthorizeRequest>& a,
                        const std::string& user_id) {
    auto previous = state.browser_session(request);
    // The session has to start before the reply is built, because the consent page is made for the
    // new token. The request still carries the old cookie, so the token is passed along by hand.
    std::string token = state.begin_browser_session(user_id, previous);
    Response response = [&] {
        if (!a) return redirect(request, Status::see_other, "/user");
        if (needs_consent(*a)) {
            auto user = state.store->find_user(user_id);
            return consent_page(state, request, *a, user ? user->email : std::string(), token);
        }
        return redirect(request, Status::see_other, state.issue_code(*a, user_id, state.now()));
    }();
    // Added after the reply is chosen, so that all three kinds of reply carry the session cookie.
    http::add_cookie(response, state.session_cookie(token));
    state.remember_device(request, response, user_id);
    return response;
}

// The handlers capture state by reference, so it must outlive the router.
void add_sign_in_routes(AuthRouter& router, ServerState& state) {
    router.add(Verb::get, "/oauth/authorize",
               guarded(state, Surface::page, [&state](AuthContext& ctx) { return authorize(state, ctx.request); }));
    router.add(Verb::post, "/oauth/sign-in", guarded(state, Surface::page, [&state](AuthContext& ctx) {
                   return sign_in(state, ctx.request, ctx.peer);
               }));
    router.add(Verb::post, "/oauth/consent",
               guarded(state, Surface::page, [&state](AuthContext& ctx) { return consent(state, ctx.request); }));
}

} // namespace penwold::auth
