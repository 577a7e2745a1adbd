/*
 * Checks the parameters of an authorization request and builds the pages that carry it from one
 * form to the next. validate_authorize settles the client and the redirect URI first and throws
 * while neither is accepted; from then on it returns problems as a RedirectError, which
 * error_redirect turns into a URL. carried_request runs the same checks on what a form posts back,
 * so posted fields get no more credit than the first link did. The sign-in and create-account
 * pages share carrying_page, which ties their form to the pre-session; the consent page is tied to
 * the browser session instead.
 */
#include "auth/authorize_request.hpp"

#include "auth/pages.hpp"
#include "auth/redirect.hpp"
#include "auth/replies.hpp"
#include "base/error.hpp"
#include "base/strings.hpp"

#include <algorithm>

namespace penwold::auth {

using http::Request;
using http::Response;
using http::Status;
using http::Verb;

namespace {

base::Error stopped(const std::string& text) {
    return base::Error(base::ErrorKind::bad_input, text);
}

constexpr std::size_t kMaxNonceLength = 255;

std::string client_name(const AuthorizeRequest& a) {
    return a.client->name.empty() ? std::string("Penwold") : a.client->name;
}

std::string link_with(std::string_view path, const http::Pairs& carried) {
    if (carried.empty()) return std::string(path);
    return std::string(path) + "?" + http::encode_form(carried);
}

// The result goes to html_response along with the page. A loopback client may listen on any port,
// hence the wildcard; another kind of client gives an empty string, the same as a page without a
// request.
std::string form_targets(const AuthorizeRequest& a) {
    if (a.client->kind == ClientKind::desktop_loopback) return "http://127.0.0.1:*";
    return {};
}

} // namespace

std::variant<AuthorizeRequest, RedirectError> validate_authorize(const ServerState& state, const http::Form& form) {
    // Duplicates of these two are refused before either is read, so the value checked is the only
    // one sent. They throw rather than redirect because no address has been accepted yet.
    for (const auto& name : {"client_id", "redirect_uri"})
        if (form.count(name) > 1)
            throw stopped("This sign-in link is malformed: it names more than one " + std::string(name) + ".");
    auto client_id = form.get("client_id");
    if (!client_id || client_id->empty()) throw stopped("This sign-in link does not say which application is asking.");
    const ClientConfig* client = state.config.find_client(*client_id);
    if (!client) throw stopped("This sign-in link names an application this service does not know.");
    auto redirect_uri = form.get("redirect_uri");
    if (!redirect_uri || !redirect_uri_allowed(*client, state.config.public_origin, *redirect_uri))
        throw stopped("This sign-in link would send you to an address the application has not registered, "
                      "so it was stopped.");

    AuthorizeRequest request;
    // Points at an element of state.config.clients, not a copy: the client list must stay
    // unchanged for as long as the request is used.
    request.client = client;
    request.redirect_uri = *redirect_uri;
    // Set before the first use of fail, which reads it by reference so that the errors below give
    // the client its state back.
    request.state = form.get("state");
    auto fail = [&](std::string error, std::string description) -> RedirectError {
        return RedirectError{*redirect_uri, request.state, std::move(error), std::move(description)};
    };
    for (const auto& name : kAuthorizeParams)
        if (form.count(name) > 1) return fail("invalid_request", "The parameter " + name + " appears twice.");

    auto response_type = form.get("response_type");
    if (!response_type) return fail("invalid_request", "response_type is required.");
    if (*response_type != "code") return fail("unsupported_response_type", "Only response_type=code is supported.");

    auto challenge = form.get("code_challenge");
    if (!challenge || challenge->empty())
        return fail("invalid_request", "code_challenge is required (PKCE with S256).");
    auto method = form.get("code_challenge_method");
    if (!method || *method != "S256") return fail("invalid_request", "code_challenge_method must be S256.");
    // A SHA-256 digest has 32 bytes, and 256 bits at 6 per character round up to 43 in Base64url
    // without padding. Another length cannot be an S256 challenge.
    if (challenge->size() != 43 || !is_base64url(*challenge))
        return fail("invalid_request", "code_challenge is not an S256 challenge.");
    request.code_challenge = *challenge;

    auto scope_text = form.get("scope");
    std::vector<std::string> scopes;
    // A missing or blank scope asks for everything in kScopes; it is not an error.
    if (!scope_text || base::trim(*scope_text).empty()) {
        scopes = kScopes;
    } else {
        for (auto& s : base::split_spaces(*scope_text)) {
            if (std::find(kScopes.begin(), kScopes.end(), s) == kScopes.end())
                return fail("invalid_scope", "The scope " + s + " is not offered.");
            // A repeated scope keeps its first place: with a and b on offer, "a b a" ends as "a
            // b".
            if (std::find(scopes.begin(), scopes.end(), s) == scopes.end()) scopes.push_back(s);
        }
    }
    for (const auto& s : scopes) request.scope += (request.scope.empty() ? "" : " ") + s;

    if (auto prompt = form.get("prompt")) {
        auto values = base::split_spaces(*prompt);
        // consent and select_account are accepted but set no flag.
        for (const auto& v : values) {
            if (v == "login")
                request.prompt_login = true;
            else if (v == "none")
                request.prompt_none = true;
            else if (v != "consent" && v != "select_account")
                return fail("invalid_request", "The prompt value " + v + " is not supported.");
        }
        // Tested after the loop so that order does not matter: "none login" and "login none" both
        // have two values and both fail.
        if (request.prompt_none && values.size() > 1)
            return fail("invalid_request", "prompt=none cannot be combined with other values.");
    }

    if (auto nonce = form.get("nonce")) {
        // Stored with the code and signed into the id_token: kept to a
        // size and to printable ASCII.
        if (nonce->empty() || nonce->size() > kMaxNonceLength)
            return fail("invalid_request", "nonce must be 1 to " + std::to_string(kMaxNonceLength) + " characters.");
        // The range starts at 0x21, so a space is refused too; the bytes of a non-ASCII UTF-8
        // letter all lie above 0x7e.
        for (unsigned char c : *nonce)
            if (c < 0x21 || c > 0x7e) return fail("invalid_request", "nonce must be printable ASCII.");
        request.nonce = *nonce;
    }

    // Copied as received, not from the normalized fields above, so that posting them back puts the
    // same text through the same checks. An absent parameter is left out.
    for (const auto& name : kAuthorizeParams)
        if (auto value = form.get(name)) request.carried.emplace_back(name, *value);
    return request;
}

std::string error_redirect(const ServerState& state, const RedirectError& e) {
    http::Pairs pairs = {{"error", e.error}, {"error_description", e.description}};
    if (e.state) pairs.emplace_back("state", *e.state);
    // Tells the client which issuer answered, as the metadata promises with
    // authorization_response_iss_parameter_supported.
    pairs.emplace_back("iss", state.config.issuer());
    return with_query(e.redirect_uri, pairs);
}

std::variant<std::optional<AuthorizeRequest>, Response>
carried_request(const ServerState& state, const Request& request, const http::Form& form) {
    bool any = false;
    // A single known parameter is enough to require a whole valid request: a form with only scope
    // goes on to validation and is stopped there for its missing client_id.
    for (const auto& name : kAuthorizeParams) any = any || form.has(name);
    if (!any) return std::optional<AuthorizeRequest>();
    http::Form params;
    // Keeps the page's own fields out of the check. Repeated parameters are passed on as well,
    // leaving validate_authorize to refuse them.
    for (const auto& [name, value] : form.pairs())
        if (std::find(kAuthorizeParams.begin(), kAuthorizeParams.end(), name) != kAuthorizeParams.end())
            params.add(name, value);
    auto outcome = validate_authorize(state, params);
    // After a POST, 303 makes the browser follow with a GET, so the posted form is not sent on to
    // the client's address.
    if (auto* e = std::get_if<RedirectError>(&outcome))
        return redirect(request, request.method() == Verb::post ? Status::see_other : Status::found,
                        error_redirect(state, *e));
    return std::optional<AuthorizeRequest>(std::get<AuthorizeRequest>(std::move(outcome)));
}

namespace {

// A page whose form carries the authorization request (when there is one)
// and a CSRF token tied to this browser's pre-session cookie.
template <class Page>
Response carrying_page(const ServerState& state, const Request& request, Status status,
                       const std::optional<AuthorizeRequest>& a, Page page, std::string (*render)(const Page&)) {
    // The CSRF token and the cookie kept on the response must come from this same pre-session, or
    // the token posted back would not match the browser's cookie.
    auto pre = state.pre_session(request);
    page.csrf_token = state.csrf_for_pre(pre.value);
    if (a) {
        page.carried.fields = a->carried;
        page.client_name = client_name(*a);
    }
    Response response = html_response(request, status, render(page), a ? form_targets(*a) : "");
    state.keep_pre_session(response, pre);
    return response;
}

} // namespace

Response sign_in_page(const ServerState& state, const Request& request, Status status,
                      const std::optional<AuthorizeRequest>& a, std::string email, std::string error,
                      bool asked_again) {
    SignInPage page;
    page.email = std::move(email);
    page.error = std::move(error);
    page.asked_again = asked_again;
    // The link takes the request along, so switching pages does not lose it.
    page.create_account_href = link_with("/oauth/create-account", a ? a->carried : http::Pairs{});
    return carrying_page(state, request, status, a, std::move(page), &render_sign_in);
}

Response consent_page(const ServerState& state, const Request& request, const AuthorizeRequest& a,
                      const std::string& email, const std::string& session_token) {
    ConsentPage page;
    page.csrf_token = state.csrf_for_consent(session_token);
    page.carried.fields = a.carried;
    page.client_name = client_name(a);
    page.email = email;
    // http://127.0.0.1:PORT/callback, checked when the request was validated.
    auto rest = a.redirect_uri.substr(std::string_view("http://").size());
    page.listener = rest.substr(0, rest.find('/'));
    return html_response(request, Status::ok, render_consent(page), form_targets(a));
}

Response create_account_page(const ServerState& state, const Request& request, Status status,
                             const std::optional<AuthorizeRequest>& a, std::string name, std::string email,
                             std::string error) {
    CreateAccountPage page;
    page.name = std::move(name);
    page.email = std::move(email);
    page.error = std::move(error);
    page.min_password_length = state.config.password_min_length;
    // Without a request the link goes to the account page, since validate_authorize stops a link
    // that has no client_id.
    page.sign_in_href = a ? link_with("/oauth/authorize", a->carried) : std::string("/user");
    return carrying_page(state, request, status, a, std::move(page), &render_create_account);
}

} // namespace penwold::auth
