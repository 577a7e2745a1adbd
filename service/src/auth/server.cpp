#include "auth/server.hpp"

#include "auth/crypto.hpp"
#include "auth/jwt.hpp"
#include "auth/pages.hpp"
#include "auth/redirect.hpp"
#include "auth/signing_key.hpp"
#include "auth/token_cache.hpp"
#include "http/form.hpp"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <variant>

namespace penwold::auth {

using nlohmann::json;
using http::Request;
using http::Response;
using http::Status;
using http::Verb;
namespace field = http::beast_http;

namespace {

constexpr std::string_view kSessionCookie = "penwold_session";
constexpr std::string_view kPreSessionCookie = "penwold_pre";
constexpr std::string_view kRefreshCookie = "penwold_refresh";
constexpr std::string_view kTokenPath = "/oauth/token";
// Under the token path, so the web client's refresh cookie reaches it.
constexpr std::string_view kRevokePath = "/oauth/token/revoke";

const std::vector<std::string> kScopes = {"openid", "profile", "email", "offline_access"};
const std::vector<std::string> kAuthorizeParams = {"response_type", "client_id",   "redirect_uri",
                                                   "scope",         "state",       "code_challenge",
                                                   "code_challenge_method", "prompt"};

std::string_view to_view(boost::beast::string_view v) { return {v.data(), v.size()}; }

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

std::vector<std::string> split_spaces(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j > i) out.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

bool has_scope(const std::string& scope, std::string_view one) {
    for (const auto& s : split_spaces(scope))
        if (s == one) return true;
    return false;
}

bool is_base64url(std::string_view text) {
    for (unsigned char c : text)
        if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
    return true;
}

// RFC 7636: 43 to 128 characters of [A-Z] / [a-z] / [0-9] / "-" / "." / "_" / "~".
bool valid_verifier(std::string_view v) {
    if (v.size() < 43 || v.size() > 128) return false;
    for (unsigned char c : v)
        if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')) return false;
    return true;
}

bool plausible_email(std::string_view email) {
    if (email.size() < 3 || email.size() > 254) return false;
    auto at = email.find('@');
    if (at == std::string_view::npos || at == 0 || at == email.size() - 1 || email.find('@', at + 1) != std::string_view::npos)
        return false;
    for (unsigned char c : email)
        if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"' || c == ',') return false;
    return email.find('.', at) != std::string_view::npos;
}

// Well-formed UTF-8 without control characters.
bool valid_utf8_text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        if (c < 0x80) extra = 0;
        else if ((c >> 5) == 0x6) extra = 1;
        else if ((c >> 4) == 0xe) extra = 2;
        else if ((c >> 3) == 0x1e) extra = 3;
        else return false;
        if (c < 0x20 || c == 0x7f) return false;
        if (i + extra >= text.size() && extra > 0) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        i += extra + 1;
    }
    return true;
}

std::pair<std::string, std::string> split_name(const std::string& name) {
    auto space = name.find(' ');
    if (space == std::string::npos) return {name, ""};
    return {name.substr(0, space), trim(name.substr(space + 1))};
}

std::string collapse_spaces(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// True when the text holds nothing but white space: ASCII spacing and the
// Unicode space separators (no-break, en, em, thin, ideographic and the rest).
bool only_white_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        if (c == 0xC2 && i + 1 < text.size() && at(1) == 0xA0) { // U+00A0
            i += 2;
            continue;
        }
        if (c == 0xE1 && i + 2 < text.size() && at(1) == 0x9A && at(2) == 0x80) { // U+1680
            i += 3;
            continue;
        }
        if (c == 0xE2 && i + 2 < text.size()) {
            unsigned second = at(1), third = at(2);
            bool general = second == 0x80 && (third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF);
            bool math = second == 0x81 && third == 0x9F; // U+205F
            if (general || math) {
                i += 3;
                continue;
            }
        }
        if (c == 0xE3 && i + 2 < text.size() && at(1) == 0x80 && at(2) == 0x80) { // U+3000
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

// Why a new password cannot be used, or nullopt when it can.
std::optional<std::string> password_problem(std::string_view password, std::size_t min_length) {
    if (password.size() < min_length)
        return "Choose a password of at least " + std::to_string(min_length) + " characters.";
    if (password.size() > 1024) return std::string("That password is too long.");
    if (only_white_space(password)) return std::string("Choose a password that is not only spaces.");
    return std::nullopt;
}

std::string new_id() {
    ensure_sodium();
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

Response base_response(const Request& request, Status status) {
    Response response{status, request.version()};
    response.keep_alive(request.keep_alive());
    response.set(field::field::cache_control, "no-store");
    return response;
}

// The page's form may post to this origin; the sign-in that follows may
// redirect to the client's callback, which browsers check against
// `form-action` as well.
Response html_response(const Request& request, Status status, std::string html, std::string_view form_targets = {}) {
    Response response = base_response(request, status);
    response.set(field::field::content_type, "text/html; charset=utf-8");
    std::string form_action = "'self'";
    if (!form_targets.empty()) form_action += " " + std::string(form_targets);
    response.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src data:; "
                                            "form-action " + form_action + "; frame-ancestors 'none'; base-uri 'none'");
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

Response json_response(const Request& request, Status status, const json& body) {
    Response response = base_response(request, status);
    response.set(field::field::content_type, "application/json");
    response.set(field::field::pragma, "no-cache");
    response.body() = body.dump();
    response.prepare_payload();
    return response;
}

Response oauth_error(const Request& request, Status status, std::string_view error, std::string_view description) {
    return json_response(request, status, {{"error", error}, {"error_description", description}});
}

Response redirect(const Request& request, Status status, const std::string& location) {
    Response response = base_response(request, status);
    response.set(field::field::location, location);
    response.set("Referrer-Policy", "no-referrer");
    response.prepare_payload();
    return response;
}

Response method_not_allowed(const Request& request, std::string_view allow) {
    Response response = base_response(request, Status::method_not_allowed);
    response.set(field::field::allow, std::string(allow));
    response.set(field::field::content_type, "text/plain; charset=utf-8");
    response.body() = "Method not allowed\n";
    response.prepare_payload();
    return response;
}

bool is_form_post(const Request& request) {
    auto type = lower(to_view(request[field::field::content_type]));
    return type == "application/x-www-form-urlencoded" || type.rfind("application/x-www-form-urlencoded;", 0) == 0;
}

std::string with_query(const std::string& uri, const http::Pairs& pairs) {
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + http::encode_form(pairs);
}

// A validated authorization request.
struct AuthorizeRequest {
    const ClientConfig* client = nullptr;
    std::string redirect_uri;
    std::string scope;
    std::optional<std::string> state;
    std::string code_challenge;
    bool prompt_login = false;
    bool prompt_none = false;
    http::Pairs carried; // the parameters again, for the page's forms
};

// An error shown on a page: the request cannot be trusted to redirect.
struct PageError {
    std::string text;
};

// An error sent back to the client's redirect URI.
struct RedirectError {
    std::string redirect_uri;
    std::optional<std::string> state;
    std::string error;
    std::string description;
};

using AuthorizeOutcome = std::variant<AuthorizeRequest, PageError, RedirectError>;

} // namespace

struct AuthServer::Impl {
    AuthConfig config;
    std::shared_ptr<AccountStore> store;
    Clock clock;
    SigningKey key;
    std::mutex purge_mutex;
    Time last_purge{};
    VerifiedTokenCache verified_tokens;

    Impl(AuthConfig c, std::shared_ptr<AccountStore> s, Clock k, SigningKey signing)
        : config(std::move(c)), store(std::move(s)), clock(std::move(k)), key(std::move(signing)) {}

    Time now() const { return std::chrono::floor<std::chrono::seconds>(clock()); }
    std::string endpoint(std::string_view path) const { return config.public_origin + std::string(path); }
    PasswordCost cost() const { return {config.password_ops_limit, config.password_mem_limit}; }

    http::SetCookie cookie(std::string_view name, std::string value, std::optional<std::chrono::seconds> max_age,
                           http::SameSite same_site = http::SameSite::lax, std::string path = "/") const {
        http::SetCookie c;
        c.name = std::string(name);
        c.value = std::move(value);
        c.path = std::move(path);
        c.max_age = max_age;
        c.http_only = true;
        c.secure = config.secure_cookies();
        c.same_site = same_site;
        return c;
    }

    // ------------------------------------------------------------ requests

    AuthorizeOutcome validate_authorize(const http::Form& form) const {
        for (const auto& name : {"client_id", "redirect_uri"})
            if (form.count(name) > 1) return PageError{"This sign-in link is malformed: it names more than one " +
                                                       std::string(name) + "."};
        auto client_id = form.get("client_id");
        if (!client_id || client_id->empty())
            return PageError{"This sign-in link does not say which application is asking."};
        const ClientConfig* client = config.find_client(*client_id);
        if (!client) return PageError{"This sign-in link names an application this service does not know."};
        auto redirect_uri = form.get("redirect_uri");
        if (!redirect_uri || !redirect_uri_allowed(*client, config.public_origin, *redirect_uri))
            return PageError{"This sign-in link would send you to an address the application has not registered, "
                             "so it was stopped."};

        AuthorizeRequest request;
        request.client = client;
        request.redirect_uri = *redirect_uri;
        request.state = form.get("state");
        auto fail = [&](std::string error, std::string description) -> AuthorizeOutcome {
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
        if (!method || *method != "S256")
            return fail("invalid_request", "code_challenge_method must be S256.");
        if (challenge->size() != 43 || !is_base64url(*challenge))
            return fail("invalid_request", "code_challenge is not an S256 challenge.");
        request.code_challenge = *challenge;

        auto scope_text = form.get("scope");
        std::vector<std::string> scopes;
        if (!scope_text || trim(*scope_text).empty()) {
            scopes = kScopes;
        } else {
            for (auto& s : split_spaces(*scope_text)) {
                if (std::find(kScopes.begin(), kScopes.end(), s) == kScopes.end())
                    return fail("invalid_scope", "The scope " + s + " is not offered.");
                if (std::find(scopes.begin(), scopes.end(), s) == scopes.end()) scopes.push_back(s);
            }
        }
        for (const auto& s : scopes) request.scope += (request.scope.empty() ? "" : " ") + s;

        if (auto prompt = form.get("prompt")) {
            auto values = split_spaces(*prompt);
            for (const auto& v : values) {
                if (v == "login") request.prompt_login = true;
                else if (v == "none") request.prompt_none = true;
                else if (v != "consent" && v != "select_account")
                    return fail("invalid_request", "The prompt value " + v + " is not supported.");
            }
            if (request.prompt_none && values.size() > 1)
                return fail("invalid_request", "prompt=none cannot be combined with other values.");
        }

        for (const auto& name : kAuthorizeParams)
            if (auto value = form.get(name)) request.carried.emplace_back(name, *value);
        return request;
    }

    std::string error_redirect(const RedirectError& e) const {
        http::Pairs pairs = {{"error", e.error}, {"error_description", e.description}};
        if (e.state) pairs.emplace_back("state", *e.state);
        pairs.emplace_back("iss", config.issuer());
        return with_query(e.redirect_uri, pairs);
    }

    std::string form_targets(const AuthorizeRequest& a) const {
        if (a.client->kind == ClientKind::desktop_loopback) return "http://127.0.0.1:*";
        return {};
    }

    // ------------------------------------------------------------ sessions

    struct CurrentSession {
        std::string token;
        BrowserSession session;
    };

    std::optional<CurrentSession> browser_session(const Request& request) const {
        auto token = http::find_cookie(request, kSessionCookie);
        if (!token || token->empty() || token->size() > 64 || !is_base64url(*token)) return std::nullopt;
        auto session = store->find_browser_session(token_hash(*token), now());
        if (!session) return std::nullopt;
        return CurrentSession{*token, *session};
    }

    std::string start_browser_session(Response& response, const std::string& user_id,
                                      const std::optional<CurrentSession>& previous) {
        if (previous) store->delete_browser_session(token_hash(previous->token));
        std::string token = random_token();
        Time t = now();
        store->create_browser_session(token_hash(token), {user_id, t, t + config.browser_session_lifetime});
        http::add_cookie(response, cookie(kSessionCookie, token, config.browser_session_lifetime));
        return token;
    }

    // The pre-session cookie ties a page's CSRF token to this browser.
    struct PreSession {
        std::string value;
        bool fresh = false;
    };

    PreSession pre_session(const Request& request) const {
        auto value = http::find_cookie(request, kPreSessionCookie);
        if (value && value->size() == 43 && is_base64url(*value)) return {*value, false};
        return {random_token(), true};
    }

    std::string csrf_for_pre(const std::string& pre) const { return mac(key.mac_key(), "pre|" + pre); }
    std::string csrf_for_session(const std::string& session) const { return mac(key.mac_key(), "session|" + session); }

    void keep_pre_session(Response& response, const PreSession& pre) const {
        if (pre.fresh) http::add_cookie(response, cookie(kPreSessionCookie, pre.value, std::nullopt));
    }

    bool pre_csrf_ok(const Request& request, const http::Form& form) const {
        auto pre = http::find_cookie(request, kPreSessionCookie);
        auto sent = form.get("csrf_token");
        if (!pre || !sent || pre->size() != 43) return false;
        return constant_time_equal(csrf_for_pre(*pre), *sent);
    }

    // ------------------------------------------------------------ rate limit

    // Minutes until a subject may try again; nullopt when it may now.
    std::optional<long> blocked_for(const std::vector<std::string>& subjects) const {
        const Time t = now();
        // Failures older than the window no longer count, to the second.
        const Time since = t - config.sign_in_failure_window + std::chrono::seconds(1);
        std::optional<long> longest;
        for (const auto& subject : subjects) {
            if (store->count_sign_in_failures(subject, since) < config.sign_in_max_failures) continue;
            auto oldest = store->oldest_sign_in_failure(subject, since).value_or(t);
            auto wait = (oldest + config.sign_in_failure_window) - t;
            if (wait.count() <= 0) continue;
            long minutes = static_cast<long>((wait.count() + 59) / 60);
            if (minutes < 1) minutes = 1;
            if (!longest || minutes > *longest) longest = minutes;
        }
        return longest;
    }

    static std::string blocked_message(long minutes) {
        return "Too many failed sign-ins. For your safety, signing in is paused for this account and this "
               "address. Try again in " +
               std::to_string(minutes) + (minutes == 1 ? " minute." : " minutes.");
    }

    static std::vector<std::string> subjects(const std::string& email, const http::Peer& peer) {
        return {"account:" + lower(email), "address:" + peer.address};
    }

    // ------------------------------------------------------------ issuing

    std::string issue_code(const AuthorizeRequest& a, const std::string& user_id) {
        std::string code = random_token();
        Time t = now();
        store->insert_code({token_hash(code), a.client->id, a.redirect_uri, a.code_challenge, user_id, a.scope, t,
                            t + config.code_lifetime});
        http::Pairs pairs = {{"code", code}};
        if (a.state) pairs.emplace_back("state", *a.state);
        pairs.emplace_back("iss", config.issuer());
        return with_query(a.redirect_uri, pairs);
    }

    std::string access_token(const TokenFamily& family) const {
        Time t = now();
        AccessClaims claims;
        claims.issuer = config.issuer();
        claims.subject = family.user_id;
        claims.client_id = family.client_id;
        claims.family_id = family.id;
        claims.scope = family.scope;
        claims.token_id = new_id();
        claims.issued_at = t;
        claims.expires_at = t + config.access_token_lifetime;
        return sign_access_token(key, claims);
    }

    Response token_reply(const Request& request, const ClientConfig& client, const TokenFamily& family,
                         const std::string& refresh) const {
        json body = {{"access_token", access_token(family)},
                     {"token_type", "Bearer"},
                     {"expires_in", config.access_token_lifetime.count()},
                     {"scope", family.scope}};
        const bool web = client.kind == ClientKind::web;
        if (!refresh.empty() && !web) body["refresh_token"] = refresh;
        Response response = json_response(request, Status::ok, body);
        if (!refresh.empty() && web)
            http::add_cookie(response, cookie(kRefreshCookie, refresh, config.refresh_token_lifetime,
                                              http::SameSite::strict, std::string(kTokenPath)));
        return response;
    }

    Response clear_refresh_cookie(Response response) const {
        http::add_cookie(response, cookie(kRefreshCookie, "", std::chrono::seconds(0), http::SameSite::strict,
                                          std::string(kTokenPath)));
        return response;
    }

    // ------------------------------------------------------------ handlers

    Response metadata(const Request& request) const {
        json body = {
            {"issuer", config.issuer()},
            {"authorization_endpoint", endpoint("/oauth/authorize")},
            {"token_endpoint", endpoint("/oauth/token")},
            {"userinfo_endpoint", endpoint("/oauth/userinfo")},
            {"jwks_uri", endpoint("/oauth/jwks")},
            {"revocation_endpoint", endpoint(kRevokePath)},
            {"revocation_endpoint_auth_methods_supported", {"none"}},
            {"response_types_supported", {"code"}},
            {"response_modes_supported", {"query"}},
            {"grant_types_supported", {"authorization_code", "refresh_token"}},
            {"code_challenge_methods_supported", {"S256"}},
            {"scopes_supported", kScopes},
            {"token_endpoint_auth_methods_supported", {"none"}},
            {"subject_types_supported", {"public"}},
            {"prompt_values_supported", {"none", "login", "consent", "select_account"}},
            {"claims_supported", {"sub", "name", "given_name", "family_name", "email", "picture"}},
            {"authorization_response_iss_parameter_supported", true},
        };
        Response response = json_response(request, Status::ok, body);
        response.set(field::field::cache_control, "public, max-age=300");
        response.erase(field::field::pragma);
        return response;
    }

    Response jwks(const Request& request) const {
        json jwk = {{"kty", "OKP"}, {"crv", "Ed25519"}, {"x", base64url_encode(key.public_key())},
                    {"kid", key.key_id()}, {"alg", "EdDSA"}, {"use", "sig"}};
        Response response = json_response(request, Status::ok, {{"keys", json::array({jwk})}});
        response.set(field::field::cache_control, "public, max-age=300");
        response.erase(field::field::pragma);
        return response;
    }

    Response page_error(const Request& request, Status status, const std::string& text) const {
        return html_response(request, status, render_message("Sign-in stopped", text));
    }

    std::string client_name(const AuthorizeRequest& a) const {
        return a.client->name.empty() ? std::string("Penwold") : a.client->name;
    }

    std::string link_with(std::string_view path, const http::Pairs& carried) const {
        if (carried.empty()) return std::string(path);
        return std::string(path) + "?" + http::encode_form(carried);
    }

    Response sign_in_page(const Request& request, Status status, const std::optional<AuthorizeRequest>& a,
                          std::string email, std::string error, bool asked_again = false) const {
        PreSession pre = pre_session(request);
        SignInPage page;
        page.csrf_token = csrf_for_pre(pre.value);
        if (a) {
            page.carried.fields = a->carried;
            page.client_name = client_name(*a);
        }
        page.email = std::move(email);
        page.error = std::move(error);
        page.asked_again = asked_again;
        page.create_account_href = link_with("/oauth/create-account", a ? a->carried : http::Pairs{});
        Response response = html_response(request, status, render_sign_in(page), a ? form_targets(*a) : "");
        keep_pre_session(response, pre);
        return response;
    }

    Response create_account_page(const Request& request, Status status, const std::optional<AuthorizeRequest>& a,
                                 std::string name, std::string email, std::string error) const {
        PreSession pre = pre_session(request);
        CreateAccountPage page;
        page.csrf_token = csrf_for_pre(pre.value);
        if (a) {
            page.carried.fields = a->carried;
            page.client_name = client_name(*a);
        }
        page.name = std::move(name);
        page.email = std::move(email);
        page.error = std::move(error);
        page.min_password_length = config.password_min_length;
        page.sign_in_href = a ? link_with("/oauth/authorize", a->carried) : std::string("/user");
        Response response = html_response(request, status, render_create_account(page), a ? form_targets(*a) : "");
        keep_pre_session(response, pre);
        return response;
    }

    Response authorize(const Request& request) {
        auto query = http::parse_target_query(to_view(request.target()));
        if (!query) return page_error(request, Status::bad_request, "This sign-in link is malformed.");
        auto outcome = validate_authorize(*query);
        if (auto* e = std::get_if<PageError>(&outcome)) return page_error(request, Status::bad_request, e->text);
        if (auto* e = std::get_if<RedirectError>(&outcome)) return redirect(request, Status::found, error_redirect(*e));
        auto& a = std::get<AuthorizeRequest>(outcome);

        auto session = browser_session(request);
        if (session && !a.prompt_login) {
            if (store->find_user(session->session.user_id))
                return redirect(request, Status::found, issue_code(a, session->session.user_id));
        }
        if (a.prompt_none)
            return redirect(request, Status::found,
                            error_redirect({a.redirect_uri, a.state, "login_required", "The writer is not signed in."}));
        std::string email;
        if (session)
            if (auto user = store->find_user(session->session.user_id)) email = user->email;
        return sign_in_page(request, Status::ok, a, email, "", a.prompt_login && session.has_value());
    }

    // The authorization request a form carried, re-validated; nullopt when
    // the form signs in to the account page instead.
    std::variant<std::optional<AuthorizeRequest>, Response> carried_request(const Request& request,
                                                                            const http::Form& form) const {
        bool any = false;
        for (const auto& name : kAuthorizeParams) any = any || form.has(name);
        if (!any) return std::optional<AuthorizeRequest>();
        http::Form params;
        for (const auto& [name, value] : form.pairs())
            if (std::find(kAuthorizeParams.begin(), kAuthorizeParams.end(), name) != kAuthorizeParams.end())
                params.add(name, value);
        auto outcome = validate_authorize(params);
        if (auto* e = std::get_if<PageError>(&outcome)) return page_error(request, Status::bad_request, e->text);
        if (auto* e = std::get_if<RedirectError>(&outcome))
            return redirect(request, request.method() == Verb::post ? Status::see_other : Status::found,
                            error_redirect(*e));
        return std::optional<AuthorizeRequest>(std::get<AuthorizeRequest>(std::move(outcome)));
    }

    Response expired_form(const Request& request) const {
        return html_response(request, Status::forbidden,
                             render_message("This form has expired",
                                            "The form was not sent from this page or is too old. Go back, reload "
                                            "the page and try again."));
    }

    Response finish_sign_in(const Request& request, const std::optional<AuthorizeRequest>& a, const std::string& user_id) {
        auto previous = browser_session(request);
        Response response = a ? redirect(request, Status::see_other, issue_code(*a, user_id))
                              : redirect(request, Status::see_other, "/user");
        start_browser_session(response, user_id, previous);
        return response;
    }

    Response sign_in(const Request& request, const http::Peer& peer) {
        if (!is_form_post(request)) return page_error(request, Status::unsupported_media_type, "Unexpected form.");
        auto form = http::parse_form(request.body());
        if (!form) return page_error(request, Status::bad_request, "This form is malformed.");
        if (!pre_csrf_ok(request, *form)) return expired_form(request);
        auto carried = carried_request(request, *form);
        if (auto* r = std::get_if<Response>(&carried)) return std::move(*r);
        auto a = std::get<std::optional<AuthorizeRequest>>(std::move(carried));

        std::string email = trim(form->value("email"));
        std::string password = form->value("password");
        auto keys = subjects(email, peer);
        if (auto minutes = blocked_for(keys))
            return sign_in_page(request, Status::too_many_requests, a, email, blocked_message(*minutes));

        auto user = email.empty() ? std::nullopt : store->find_user_by_email(email);
        bool ok = false;
        if (user) {
            ok = auth::verify_password(user->password_hash, password);
        } else {
            // Spend the same effort for an unknown email, so timing does not
            // tell which emails have accounts.
            static const std::string dummy = auth::hash_password("penwold-no-such-account", cost());
            auth::verify_password(dummy, password);
        }
        if (!ok) {
            for (const auto& k : keys) store->record_sign_in_failure(k, now());
            if (auto minutes = blocked_for(keys))
                return sign_in_page(request, Status::too_many_requests, a, email, blocked_message(*minutes));
            return sign_in_page(request, Status::unauthorized, a, email,
                                "That email and password do not match an account.");
        }
        store->clear_sign_in_failures(keys[0]);
        return finish_sign_in(request, a, user->id);
    }

    Response create_account_form(const Request& request) const {
        auto query = http::parse_target_query(to_view(request.target()));
        if (!query) return page_error(request, Status::bad_request, "This link is malformed.");
        auto carried = carried_request(request, *query);
        if (auto* r = std::get_if<Response>(&carried)) return std::move(*r);
        return create_account_page(request, Status::ok, std::get<std::optional<AuthorizeRequest>>(carried), "", "", "");
    }

    Response create_account(const Request& request) {
        if (!is_form_post(request)) return page_error(request, Status::unsupported_media_type, "Unexpected form.");
        auto form = http::parse_form(request.body());
        if (!form) return page_error(request, Status::bad_request, "This form is malformed.");
        if (!pre_csrf_ok(request, *form)) return expired_form(request);
        auto carried = carried_request(request, *form);
        if (auto* r = std::get_if<Response>(&carried)) return std::move(*r);
        auto a = std::get<std::optional<AuthorizeRequest>>(std::move(carried));

        std::string name = form->value("name");
        std::string email = trim(form->value("email"));
        auto created = make_user(email, name, form->value("password"));
        if (!created)
            return create_account_page(request, Status::bad_request, a, name, email, created.error().message);
        return finish_sign_in(request, a, created.value());
    }

    enum class NameRule { required, from_email_when_empty };

    Result<std::string> make_user(std::string_view email_in, std::string_view name_in, std::string_view password,
                                  NameRule rule = NameRule::required) {
        std::string email = trim(email_in);
        std::string name = collapse_spaces(name_in);
        if (!plausible_email(email)) return Error{"Enter a valid email address."};
        if (name.empty() && rule == NameRule::from_email_when_empty) name = email.substr(0, email.find('@'));
        if (name.empty()) return Error{"Enter your name."};
        if (name.size() > 200 || !valid_utf8_text(name)) return Error{"That name cannot be used."};
        if (auto problem = password_problem(password, config.password_min_length)) return Error{*problem};
        auto [given, family] = split_name(name);
        User user;
        user.id = new_id();
        user.email = email;
        user.name = name;
        user.given_name = given;
        user.family_name = family;
        user.password_hash = auth::hash_password(password, cost());
        user.created_at = now();
        if (store->create_user(user) == CreateUserOutcome::email_taken)
            return Error{"An account with this email already exists. Sign in instead."};
        return user.id;
    }

    Response token(const Request& request) {
        if (!is_form_post(request))
            return oauth_error(request, Status::bad_request, "invalid_request",
                               "The token request must be application/x-www-form-urlencoded.");
        auto form = http::parse_form(request.body());
        if (!form) return oauth_error(request, Status::bad_request, "invalid_request", "The form is malformed.");
        for (const auto& [name, value] : form->pairs())
            if (form->count(name) > 1)
                return oauth_error(request, Status::bad_request, "invalid_request",
                                   "The parameter " + name + " appears twice.");
        auto client_id = form->get("client_id");
        if (!client_id) return oauth_error(request, Status::bad_request, "invalid_request", "client_id is required.");
        const ClientConfig* client = config.find_client(*client_id);
        if (!client) return oauth_error(request, Status::bad_request, "invalid_client", "Unknown client_id.");

        auto grant = form->value("grant_type");
        if (grant == "authorization_code") return redeem(request, *form, *client);
        if (grant == "refresh_token") return refresh(request, *form, *client);
        if (grant.empty()) return oauth_error(request, Status::bad_request, "invalid_request", "grant_type is required.");
        return oauth_error(request, Status::bad_request, "unsupported_grant_type",
                           "Only authorization_code and refresh_token are supported.");
    }

    Response redeem(const Request& request, const http::Form& form, const ClientConfig& client) {
        auto code = form.get("code");
        auto redirect_uri = form.get("redirect_uri");
        auto verifier = form.get("code_verifier");
        if (!code || code->empty()) return oauth_error(request, Status::bad_request, "invalid_request", "code is required.");
        if (!redirect_uri)
            return oauth_error(request, Status::bad_request, "invalid_request", "redirect_uri is required.");
        if (!verifier || !valid_verifier(*verifier))
            return oauth_error(request, Status::bad_request, "invalid_request",
                               "code_verifier is required: 43 to 128 unreserved characters.");
        const std::string challenge = s256_challenge(*verifier);
        Time t = now();
        std::string refresh;
        Redemption r = store->redeem_code(token_hash(*code), t, new_id(), [&](const AuthorizationCode& c) {
            Acceptance acceptance;
            acceptance.accepted = c.client_id == client.id && c.redirect_uri == *redirect_uri &&
                                  constant_time_equal(c.code_challenge, challenge);
            if (acceptance.accepted && has_scope(c.scope, "offline_access")) {
                refresh = random_token();
                acceptance.refresh_token = NewRefreshToken{token_hash(refresh), t + config.refresh_token_lifetime};
            }
            return acceptance;
        });
        switch (r.outcome) {
        case RedeemOutcome::redeemed: break;
        case RedeemOutcome::unknown:
            return oauth_error(request, Status::bad_request, "invalid_grant", "The code is not valid.");
        case RedeemOutcome::expired:
            return oauth_error(request, Status::bad_request, "invalid_grant", "The code has expired.");
        case RedeemOutcome::reused:
            return oauth_error(request, Status::bad_request, "invalid_grant",
                               "The code was used already; every token issued from it is now revoked.");
        case RedeemOutcome::mismatch:
            return oauth_error(request, Status::bad_request, "invalid_grant",
                               "The code was issued to another client, redirect URI or code challenge.");
        }
        return token_reply(request, client, *r.family, refresh);
    }

    Response refresh(const Request& request, const http::Form& form, const ClientConfig& client) {
        const bool web = client.kind == ClientKind::web;
        auto presented = form.get("refresh_token");
        bool from_cookie = false;
        if (!presented && web) {
            presented = http::find_cookie(request, kRefreshCookie);
            from_cookie = presented.has_value();
            if (from_cookie) {
                // The cookie is SameSite=Strict; a cross-site page still must
                // not make this browser spend it.
                auto origin = to_view(request[field::field::origin]);
                if (!origin.empty() && origin != config.public_origin)
                    return oauth_error(request, Status::forbidden, "invalid_request",
                                       "Cross-origin refresh is not allowed.");
            }
        }
        auto fail = [&](std::string_view description) {
            Response response = oauth_error(request, Status::bad_request, "invalid_grant", description);
            return from_cookie ? clear_refresh_cookie(std::move(response)) : response;
        };
        if (!presented || presented->empty())
            return oauth_error(request, Status::bad_request, "invalid_request", "refresh_token is required.");
        if (auto scope = form.get("scope")) {
            // Narrowing is not offered; asking for no more than the family
            // holds is accepted and changes nothing.
            for (const auto& s : split_spaces(*scope))
                if (std::find(kScopes.begin(), kScopes.end(), s) == kScopes.end()) return oauth_error(request, Status::bad_request, "invalid_scope",
                                                         "The scope " + s + " was not granted.");
        }
        Time t = now();
        std::string next = random_token();
        Rotation r = store->rotate_refresh_token(token_hash(*presented), t,
                                                 {token_hash(next), t + config.refresh_token_lifetime},
                                                 [&](const TokenFamily& f) { return f.client_id == client.id; });
        switch (r.outcome) {
        case RotateOutcome::rotated: break;
        case RotateOutcome::unknown: return fail("The refresh token is not valid.");
        case RotateOutcome::expired: return fail("The refresh token has expired.");
        case RotateOutcome::revoked: return fail("The refresh token has been revoked.");
        case RotateOutcome::reused:
            return fail("The refresh token was used already; the session it belongs to is now revoked.");
        case RotateOutcome::mismatch: return fail("The refresh token was issued to another client.");
        }
        if (!store->find_user(r.family->user_id)) return fail("The account no longer exists.");
        return token_reply(request, client, *r.family, next);
    }

    // RFC 7009 for refresh tokens: the family ends. The web client's token
    // comes from its cookie, which reaches this path because it lies under
    // the token path. Unknown tokens are not an error (the outcome is the
    // same: the token does not work).
    Response revoke(const Request& request) {
        if (!is_form_post(request))
            return oauth_error(request, Status::bad_request, "invalid_request",
                               "The request must be application/x-www-form-urlencoded.");
        auto form = http::parse_form(request.body());
        if (!form) return oauth_error(request, Status::bad_request, "invalid_request", "The form is malformed.");
        auto client_id = form->get("client_id");
        const ClientConfig* client = client_id ? config.find_client(*client_id) : nullptr;
        if (!client) return oauth_error(request, Status::bad_request, "invalid_client", "Unknown client_id.");
        auto presented = form->get("token");
        bool from_cookie = false;
        if (!presented && client->kind == ClientKind::web) {
            auto origin = to_view(request[field::field::origin]);
            if (!origin.empty() && origin != config.public_origin)
                return oauth_error(request, Status::forbidden, "invalid_request", "Cross-origin revocation is not allowed.");
            presented = http::find_cookie(request, kRefreshCookie);
            from_cookie = true;
        }
        if (presented && !presented->empty()) {
            auto family = store->find_family_of_refresh_token(token_hash(*presented));
            // Only the client the token was issued to may revoke it.
            if (family && family->client_id == client->id) store->revoke_family(family->id, now());
        }
        Response response = json_response(request, Status::ok, json::object());
        return from_cookie ? clear_refresh_cookie(std::move(response)) : response;
    }

    Response userinfo(const Request& request, const std::optional<Principal>& principal) const {
        auto unauthorized = [&](std::string_view description) {
            Response response = oauth_error(request, Status::unauthorized, "invalid_token", description);
            response.set(field::field::www_authenticate,
                         "Bearer realm=\"penwold\", error=\"invalid_token\", error_description=\"" +
                             std::string(description) + "\"");
            return response;
        };
        if (!principal) return unauthorized("A valid bearer token is required.");
        auto user = store->find_user(principal->user_id);
        if (!user) return unauthorized("The account no longer exists.");
        json body = {{"sub", user->id},           {"name", user->name},   {"given_name", user->given_name},
                     {"family_name", user->family_name}, {"email", user->email},
                     {"picture", user->picture ? json(*user->picture) : json(nullptr)}};
        return json_response(request, Status::ok, body);
    }

    // ------------------------------------------------------------ /user

    Response account(const Request& request) const {
        auto session = browser_session(request);
        if (!session) return sign_in_page(request, Status::ok, std::nullopt, "", "");
        auto user = store->find_user(session->session.user_id);
        if (!user) return sign_in_page(request, Status::ok, std::nullopt, "", "");
        AccountPage page;
        page.csrf_token = csrf_for_session(session->token);
        page.name = user->name;
        page.email = user->email;
        page.min_password_length = config.password_min_length;
        auto query = http::parse_target_query(to_view(request.target())).value_or(http::Form());
        auto done = query.value("done");
        if (done == "name") page.notice = "Your name was changed.";
        else if (done == "password") page.notice = "Your password was changed. Other devices must sign in again.";
        return html_response(request, Status::ok, render_account(page));
    }

    Response account_post(const Request& request, const http::Peer& peer, std::string_view action) {
        if (!is_form_post(request)) return page_error(request, Status::unsupported_media_type, "Unexpected form.");
        auto session = browser_session(request);
        if (!session) return redirect(request, Status::see_other, "/user");
        auto form = http::parse_form(request.body());
        if (!form) return page_error(request, Status::bad_request, "This form is malformed.");
        auto sent = form->get("csrf_token");
        if (!sent || !constant_time_equal(csrf_for_session(session->token), *sent)) return expired_form(request);
        auto user = store->find_user(session->session.user_id);
        if (!user) return redirect(request, Status::see_other, "/user");

        auto again = [&](std::string error) {
            AccountPage page;
            page.csrf_token = csrf_for_session(session->token);
            page.name = user->name;
            page.email = user->email;
            page.error = std::move(error);
            page.min_password_length = config.password_min_length;
            return html_response(request, Status::bad_request, render_account(page));
        };

        if (action == "name") {
            std::string name = collapse_spaces(form->value("name"));
            if (name.empty()) return again("Enter your name.");
            if (name.size() > 200 || !valid_utf8_text(name)) return again("That name cannot be used.");
            auto [given, family] = split_name(name);
            store->update_user_name(user->id, name, given, family);
            return redirect(request, Status::see_other, "/user?done=name");
        }
        if (action == "password") {
            auto keys = subjects(user->email, peer);
            if (auto minutes = blocked_for(keys)) return again(blocked_message(*minutes));
            if (!auth::verify_password(user->password_hash, form->value("current_password"))) {
                for (const auto& k : keys) store->record_sign_in_failure(k, now());
                return again("The current password is not right.");
            }
            std::string next = form->value("new_password");
            if (auto problem = password_problem(next, config.password_min_length)) return again(*problem);
            store->update_password_hash(user->id, auth::hash_password(next, cost()));
            // Whoever knew the old password must not keep a way in.
            store->revoke_everything_of_user(user->id, now());
            Response response = redirect(request, Status::see_other, "/user?done=password");
            start_browser_session(response, user->id, std::nullopt);
            return response;
        }
        if (action == "sign-out-everywhere") {
            store->revoke_everything_of_user(user->id, now());
            Response response = html_response(
                request, Status::ok,
                render_message("Signed out everywhere",
                               "Every device and browser signed in to this account has been signed out."));
            http::add_cookie(response, cookie(kSessionCookie, "", std::chrono::seconds(0)));
            return response;
        }
        // sign-out
        store->delete_browser_session(token_hash(session->token));
        Response response =
            html_response(request, Status::ok, render_message("Signed out", "This browser is signed out."));
        http::add_cookie(response, cookie(kSessionCookie, "", std::chrono::seconds(0)));
        return response;
    }

    void maybe_purge() {
        std::unique_lock lock(purge_mutex, std::try_to_lock);
        if (!lock) return;
        Time t = now();
        if (t - last_purge < std::chrono::minutes(10)) return;
        last_purge = t;
        try {
            store->purge_expired(t);
        } catch (const std::exception& e) {
            std::cerr << "auth: purging expired records failed: " << e.what() << "\n";
        }
    }
};

AuthServer::AuthServer(AuthConfig config, std::shared_ptr<AccountStore> store, Clock clock) {
    ensure_sodium();
    if (!store) throw std::invalid_argument("AuthServer needs an account store");
    if (!clock) clock = std::chrono::system_clock::now;
    while (!config.public_origin.empty() && config.public_origin.back() == '/') config.public_origin.pop_back();
    if (config.public_origin.empty()) throw std::runtime_error("the public origin is not set");
    for (const auto& client : config.clients) {
        bool ok = client.id.size() == 16;
        for (unsigned char c : client.id) ok = ok && std::isalnum(c);
        if (!ok) throw std::runtime_error("the OAuth client id \"" + client.id + "\" is not 16 letters and digits");
    }
    if (config.password_ops_limit < crypto_pwhash_OPSLIMIT_MIN || config.password_mem_limit < crypto_pwhash_MEMLIMIT_MIN)
        throw std::runtime_error("the password hashing limits are below libsodium's minimum");
    SigningKey key = SigningKey::generate();
    if (!config.signing_key_file.empty()) {
        auto loaded = SigningKey::load_or_create(config.signing_key_file);
        if (!loaded) throw std::runtime_error(loaded.error().message);
        key = loaded.value();
    }
    impl_ = std::make_unique<Impl>(std::move(config), std::move(store), std::move(clock), std::move(key));
}

AuthServer::~AuthServer() = default;

const AuthConfig& AuthServer::config() const { return impl_->config; }

std::optional<Response> AuthServer::handle(const Request& request, const http::Peer& peer) {
    std::string_view target = to_view(request.target());
    std::string_view path = target.substr(0, target.find('?'));
    const Verb verb = request.method() == Verb::head ? Verb::get : request.method();
    auto& impl = *impl_;

    enum class Kind { json, page };
    auto answer = [&](Kind kind, auto&& produce) -> std::optional<Response> {
        impl.maybe_purge();
        try {
            Response response = produce();
            if (request.method() == Verb::head) response.body().clear();
            return response;
        } catch (const std::exception& e) {
            std::cerr << "auth: " << path << " failed: " << e.what() << "\n";
            if (kind == Kind::json)
                return oauth_error(request, Status::service_unavailable, "temporarily_unavailable",
                                   "The service could not finish the request. Try again.");
            return html_response(request, Status::service_unavailable,
                                 render_message("Something went wrong",
                                                "The service could not finish the request. Try again in a moment."));
        }
    };
    auto only = [&](Verb allowed, std::string_view allow, Kind kind, auto&& produce) -> std::optional<Response> {
        if (verb != allowed) return method_not_allowed(request, allow);
        return answer(kind, produce);
    };

    if (path == "/.well-known/oauth-authorization-server" || path == "/.well-known/openid-configuration")
        return only(Verb::get, "GET, HEAD", Kind::json, [&] { return impl.metadata(request); });
    if (path == "/oauth/jwks") return only(Verb::get, "GET, HEAD", Kind::json, [&] { return impl.jwks(request); });
    if (path == "/oauth/authorize")
        return only(Verb::get, "GET, HEAD", Kind::page, [&] { return impl.authorize(request); });
    if (path == "/oauth/sign-in")
        return only(Verb::post, "POST", Kind::page, [&] { return impl.sign_in(request, peer); });
    if (path == "/oauth/create-account") {
        if (verb == Verb::get) return answer(Kind::page, [&] { return impl.create_account_form(request); });
        return only(Verb::post, "GET, HEAD, POST", Kind::page, [&] { return impl.create_account(request); });
    }
    if (path == kTokenPath) return only(Verb::post, "POST", Kind::json, [&] { return impl.token(request); });
    if (path == kRevokePath) return only(Verb::post, "POST", Kind::json, [&] { return impl.revoke(request); });
    if (path == "/oauth/userinfo") {
        if (verb != Verb::get && verb != Verb::post) return method_not_allowed(request, "GET, HEAD, POST");
        return answer(Kind::json, [&] { return impl.userinfo(request, authenticate(request)); });
    }
    if (path == "/user") return only(Verb::get, "GET, HEAD", Kind::page, [&] { return impl.account(request); });
    for (std::string_view action : {"name", "password", "sign-out-everywhere", "sign-out"}) {
        if (path == "/user/" + std::string(action))
            return only(Verb::post, "POST", Kind::page, [&] { return impl.account_post(request, peer, action); });
    }
    return std::nullopt;
}

// How far ahead of ours a client's clock may be when it presents a token.
constexpr std::chrono::seconds kAccessTokenLeeway{60};

std::optional<Principal> AuthServer::authenticate(const Request& request) {
    auto header = to_view(request[field::field::authorization]);
    if (header.size() < 8) return std::nullopt;
    if (lower(header.substr(0, 7)) != "bearer ") return std::nullopt;
    std::string token = trim(header.substr(7));
    if (token.empty()) return std::nullopt;
    const Time now = impl_->now();
    const std::string key = token_hash(token);
    std::optional<AccessClaims> cached = impl_->verified_tokens.find(key);
    if (cached) {
        // Signed by our key for our issuer, seen before; its time is checked
        // again on every request, as the full check would.
        if (cached->expires_at <= now || cached->issued_at > now + kAccessTokenLeeway) return std::nullopt;
    } else {
        auto verified = verify_access_token(impl_->key, token, impl_->config.issuer(), now, kAccessTokenLeeway);
        if (!verified.claims) return std::nullopt;
        cached = std::move(verified.claims);
        impl_->verified_tokens.put(key, *cached);
    }
    const auto& claims = *cached;
    if (!impl_->config.find_client(claims.client_id)) return std::nullopt;
    std::optional<TokenFamily> family;
    try {
        family = impl_->store->find_family(claims.family_id);
    } catch (const std::exception& e) {
        std::cerr << "auth: token family lookup failed: " << e.what() << "\n";
        return std::nullopt;
    }
    if (!family || family->revoked_at || family->user_id != claims.subject || family->client_id != claims.client_id)
        return std::nullopt;
    return Principal{claims.subject, claims.client_id};
}

Result<std::string> AuthServer::create_user(std::string_view email, std::string_view name, std::string_view password) {
    // Administrators may leave the name out; the writer can set it on /user.
    return impl_->make_user(email, name, password, Impl::NameRule::from_email_when_empty);
}

Result<TokenSet> AuthServer::issue_tokens(const std::string& user_id, const std::string& client_id) {
    auto& impl = *impl_;
    const ClientConfig* client = impl.config.find_client(client_id);
    if (!client) return Error{"unknown client " + client_id};
    if (!impl.store->find_user(user_id)) return Error{"unknown user " + user_id};
    // Goes through a real code so the family is created exactly as a
    // sign-in would create it.
    std::string verifier = random_token();
    AuthorizeRequest a;
    a.client = client;
    a.redirect_uri = client->kind == ClientKind::web ? impl.config.public_origin + "/callback"
                                                     : std::string("http://127.0.0.1:1/callback");
    a.scope = "openid profile email offline_access";
    a.code_challenge = s256_challenge(verifier);
    std::string location = impl.issue_code(a, user_id);
    auto query = http::parse_target_query(location);
    std::string code = query ? query->value("code") : std::string();
    Time t = impl.now();
    std::string refresh = random_token();
    auto r = impl.store->redeem_code(token_hash(code), t, new_id(), [&](const AuthorizationCode&) {
        return Acceptance{true, NewRefreshToken{token_hash(refresh), t + impl.config.refresh_token_lifetime}};
    });
    if (r.outcome != RedeemOutcome::redeemed || !r.family) return Error{"the code could not be redeemed"};
    return TokenSet{impl.access_token(*r.family), refresh, r.family->scope, impl.config.access_token_lifetime,
                    r.family->id};
}

std::string AuthServer::hash_password(std::string_view password) const {
    return auth::hash_password(password, impl_->cost());
}

bool AuthServer::verify_password(const std::string& hash, std::string_view password) const {
    return auth::verify_password(hash, password);
}

} // namespace penwold::auth
