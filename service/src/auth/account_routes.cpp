// The account page, /user, and its forms: the name, the password, signing
// out this browser or every device.

#include "auth/authorize_request.hpp"
#include "auth/pages.hpp"
#include "auth/routes.hpp"

#include "base/strings.hpp"
#include "http/strings.hpp"

namespace penwold::auth {

using http::Request;
using http::Response;
using http::Status;
using http::Verb;

namespace {

Response account(ServerState& state, const Request& request) {
    auto session = state.browser_session(request);
    // Without a session, or when its user is gone from the store, the sign-in page is the answer
    // itself, with status 200 and no redirect.
    if (!session) return sign_in_page(state, request, Status::ok, std::nullopt, "", "");
    auto user = state.store->find_user(session->session.user_id);
    if (!user) return sign_in_page(state, request, Status::ok, std::nullopt, "", "");
    AccountPage page;
    // account_post() derives this again from the session token and compares, so a form works only
    // with the session it was made for.
    page.csrf_token = state.csrf_for_session(session->token);
    page.name = user->name;
    page.email = user->email;
    page.min_password_length = state.config.password_min_length;
    auto query = http::parse_target_query(http::to_std(request.target())).value_or(http::Form());
    auto done = query.value("done");
    if (done == "name")
        page.notice = "Your name was changed.";
    else if (done == "password")
        page.notice = "Your password was changed. Other devices must sign in again.";
    return html_response(request, Status::ok, render_account(page));
}

// Builds only the reply and clears the cookie; the caller must first end the session in the store,
// where it would otherwise live on.
Response signed_out(ServerState& state, const Request& request, std::string_view heading, std::string_view text) {
    Response response = html_response(request, Status::ok, render_message(heading, text));
    http::add_cookie(response, state.cookie(kSessionCookie, "", std::chrono::seconds(0)));
    return response;
}

Response account_post(ServerState& state, const Request& request, const http::Peer& peer, std::string_view action) {
    if (!is_form_post(request)) throw base::Error(base::ErrorKind::unsupported_media, "Unexpected form.");
    auto session = state.browser_session(request);
    if (!session) return redirect(request, Status::see_other, "/user");
    auto form = http::parse_form(request.body());
    if (!form) throw base::Error(base::ErrorKind::bad_input, "This form is malformed.");
    auto sent = form->get("csrf_token");
    // Checked ahead of every action, sign-out included, so a form sent from another site's page
    // changes nothing.
    if (!sent || !constant_time_equal(state.csrf_for_session(session->token), *sent)) throw expired_form();
    auto user = state.store->find_user(session->session.user_id);
    if (!user) return redirect(request, Status::see_other, "/user");

    // The page again, saying what to change.
    auto again = [&](std::string error) {
        // Shows the stored name, not the one just typed.
        AccountPage page;
        page.csrf_token = state.csrf_for_session(session->token);
        page.name = user->name;
        page.email = user->email;
        page.error = std::move(error);
        page.min_password_length = state.config.password_min_length;
        return html_response(request, Status::bad_request, render_account(page));
    };

    if (action == "name") {
        std::string name = base::collapse_spaces(form->value("name"));
        if (name.empty()) return again("Enter your name.");
        try {
            check_name(name);
        } catch (const base::Error& e) {
            return again(e.what());
        }
        auto [given, family] = split_name(name);
        state.store->update_user_name(user->id, name, given, family);
        // With status 303 the browser fetches the page by GET, so a reload does not send the form
        // again.
        return redirect(request, Status::see_other, "/user?done=name");
    }
    if (action == "password") {
        auto subjects = state.sign_in_subjects(request, user->email, state.client_address(request, peer));
        // The wait is checked before the password, so while it lasts even the right password is
        // turned down. A wrong one is recorded below under the same subjects and so counts towards
        // later waits.
        if (auto wait = state.wait_for(subjects)) return again(ServerState::wait_message(*wait));
        if (!verify_password(user->password_hash, form->value("current_password"))) {
            state.record_failure(subjects);
            return again("The current password is not right.");
        }
        std::string next = form->value("new_password");
        // A new password that breaks the rules is not recorded as a failure, because the current
        // one was right.
        if (auto problem = password_problem(next, state.config.password_min_length)) return again(*problem);
        state.store->update_password_hash(user->id, hash_password(next, state.cost()));
        // Whoever knew the old password must not keep a way in.
        state.store->revoke_everything_of_user(user->id, state.now());
        Response response = redirect(request, Status::see_other, "/user?done=password");
        // Must follow the revocation, which ended this browser's session too; a session started
        // earlier would be ended with the rest.
        state.start_browser_session(response, user->id, std::nullopt);
        return response;
    }
    if (action == "sign-out-everywhere") {
        state.store->revoke_everything_of_user(user->id, state.now());
        return signed_out(state, request, "Signed out everywhere",
                          "Every device and browser signed in to this account has been signed out.");
    }
    // sign-out
    state.store->delete_browser_session(token_hash(session->token));
    return signed_out(state, request, "Signed out", "This browser is signed out.");
}

} // namespace

void add_account_routes(AuthRouter& router, ServerState& state) {
    router.add(Verb::get, "/user",
               guarded(state, Surface::page, [&state](AuthContext& ctx) { return account(state, ctx.request); }));
    // account_post() treats a name it has no branch for as sign-out, so a new action here needs
    // its own branch there. The lambda copies action because the loop variable is gone by the time
    // a request arrives.
    for (std::string action : {"name", "password", "sign-out-everywhere", "sign-out"}) {
        router.add(Verb::post, "/user/" + action, guarded(state, Surface::page, [&state, action](AuthContext& ctx) {
                       return account_post(state, ctx.request, ctx.peer, action);
                   }));
    }
}

} // namespace penwold::auth
