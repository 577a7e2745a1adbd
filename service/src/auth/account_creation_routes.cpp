// The create-account page (GET and POST /oauth/create-account) and the
// rules an account must meet, which `penwold-service add-user` shares.

#include "auth/authorize_request.hpp"
#include "auth/routes.hpp"

#include "base/random.hpp"
#include "base/strings.hpp"
#include "base/utf8.hpp"
#include "http/error_reply.hpp"
#include "http/strings.hpp"

namespace penwold::auth {

using base::ErrorKind;
using http::Request;
using http::Response;
using http::Status;
using http::Verb;

namespace {

base::Error refused(const std::string& message) {
    return base::Error(ErrorKind::bad_input, message);
}

// Said for an email that has an account, in words that do not confirm it.
constexpr const char* kEmailUnavailable =
        "An account cannot be created with these details. If you have one already, sign in instead.";

bool plausible_email(std::string_view email) {
    if (email.size() < 3 || email.size() > 254) return false;
    auto at = email.find('@');
    if (at == std::string_view::npos || at == 0 || at == email.size() - 1 ||
        email.find('@', at + 1) != std::string_view::npos)
        return false;
    for (unsigned char c : email)
        if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"' || c == ',') return false;
    return email.find('.', at) != std::string_view::npos && base::valid_utf8(email);
}

Response create_account_form(ServerState& state, const Request& request) {
    auto query = http::parse_target_query(http::to_std(request.target()));
    if (!query) throw refused("This link is malformed.");
    auto carried = carried_request(state, request, *query);
    // carried_request() gives either a finished reply, sent as it stands, or the authorize request
    // to carry through the form, which may be absent.
    if (auto* r = std::get_if<Response>(&carried)) return std::move(*r);
    return create_account_page(state, request, Status::ok, std::get<std::optional<AuthorizeRequest>>(carried), "", "",
                               "");
}

// Tries to create an account are limited per address and for everyone
// together; the refusal names no account.
std::optional<std::string> creation_refused(ServerState& state, const std::string& address) {
    const Time t = state.now();
    const auto& c = state.config;
    const std::string from_address = "create:address:" + address;
    // A limit of 0 or less is off. Times are whole seconds: at t = 7200 the window starts at 3601,
    // and 3601 to 7200 is exactly 3600 seconds. With a limit of 5, the sixth try in that window is
    // refused.
    if (c.account_creation_per_address_per_hour > 0 &&
        state.store->count_events(from_address, t - std::chrono::hours(1) + std::chrono::seconds(1)) >=
                c.account_creation_per_address_per_hour)
        return "Too many accounts were asked for from this address. Try again in an hour.";
    if (c.account_creation_per_minute > 0 &&
        state.store->count_events("create:all", t - std::chrono::minutes(1) + std::chrono::seconds(1)) >=
                c.account_creation_per_minute)
        return "Many accounts are being created right now. Try again in a minute.";
    // Recorded only once both limits let the try through, so refused tries do not prolong the
    // wait. Tries are counted, not accounts: a form that make_user() turns down later has used one
    // up.
    state.store->record_event(from_address, t);
    state.store->record_event("create:all", t);
    return std::nullopt;
}

Response create_account(ServerState& state, const Request& request, const http::Peer& peer) {
    if (!is_form_post(request)) throw base::Error(ErrorKind::unsupported_media, "Unexpected form.");
    auto form = http::parse_form(request.body());
    if (!form) throw refused("This form is malformed.");
    if (!state.pre_csrf_ok(request, *form)) throw expired_form();
    auto carried = carried_request(state, request, *form);
    if (auto* r = std::get_if<Response>(&carried)) return std::move(*r);
    auto a = std::get<std::optional<AuthorizeRequest>>(std::move(carried));

    std::string name = form->value("name");
    std::string email = base::trim(form->value("email"));
    // Comes before make_user(), so a refused try costs no password hash. The password is not among
    // the values handed back to the page.
    if (auto refusal = creation_refused(state, state.client_address(request, peer)))
        return create_account_page(state, request, http::status_of(ErrorKind::too_many), a, name, email, *refusal);
    std::string user_id;
    try {
        user_id = make_user(state, email, name, form->value("password"));
    } catch (const base::Error& e) {
        // Errors that is_fault() picks out are passed on up; the others become a message on the
        // page.
        if (http::is_fault(e.kind())) throw;
        // The page again, with what was typed and what to change; never
        // whether the email has an account.
        std::string message = e.code() == "email_taken" ? kEmailUnavailable : e.what();
        return create_account_page(state, request, http::status_of(e.kind()), a, name, email, message);
    }
    return finish_sign_in(state, request, a, user_id);
}

} // namespace

void check_name(const std::string& name) {
    // The limit is in bytes, so letters that take several bytes reach it sooner. An empty name
    // passes here; the callers refuse it first.
    if (name.size() > kMaxNameBytes || !base::valid_text(name)) throw refused("That name cannot be used.");
}

// Throws at the first rule broken, so nothing is stored unless all of them hold, and returns the
// new user's id.
std::string make_user(ServerState& state, std::string_view email_in, std::string_view name_in,
                      std::string_view password, NameRule rule) {
    std::string email = base::trim(email_in);
    std::string name = base::collapse_spaces(name_in);
    if (!plausible_email(email)) throw refused("Enter a valid email address.");
    if (name.empty() && rule == NameRule::from_email_when_empty) name = email.substr(0, email.find('@'));
    if (name.empty()) throw refused("Enter your name.");
    check_name(name);
    if (auto problem = password_problem(password, state.config.password_min_length)) throw refused(*problem);
    auto [given, family] = split_name(name);
    User user;
    user.id = base::random_id();
    user.email = email;
    user.name = name;
    user.given_name = given;
    user.family_name = family;
    user.password_hash = hash_password(password, state.cost());
    user.created_at = state.now();
    // No lookup goes before this: the store's answer alone decides whether the email is free,
    // which also settles two requests for the same one. The code lets create_account() swap the
    // message for kEmailUnavailable; other callers get it as it is.
    if (state.store->create_user(user) == CreateUserOutcome::email_taken)
        throw refused("An account with this email already exists.").coded("email_taken");
    return user.id;
}

// The handlers keep a reference to state, which must outlive the router.
void add_account_creation_routes(AuthRouter& router, ServerState& state) {
    router.add(Verb::get, "/oauth/create-account", guarded(state, Surface::page, [&state](AuthContext& ctx) {
                   return create_account_form(state, ctx.request);
               }));
    router.add(Verb::post, "/oauth/create-account", guarded(state, Surface::page, [&state](AuthContext& ctx) {
                   return create_account(state, ctx.request, ctx.peer);
               }));
}

} // namespace penwold::auth
