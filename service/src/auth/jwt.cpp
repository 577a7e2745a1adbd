/*
 * Signs access tokens and ID tokens as three Base64url parts joined by dots, and checks access
 * tokens when they come back. The signature covers the encoded header and payload as text, and
 * verify_access_token checks it over the text it received. That check goes from the outside in:
 * shape, header, signature, and only then the claims, so issuer and time problems are reported
 * only for tokens this key signed. Whether the token family in sid has been revoked is not decided
 * here.
 */
#include "auth/jwt.hpp"

#include "auth/crypto.hpp"

#include <nlohmann/json.hpp>

namespace penwold::auth {

using nlohmann::json;

// The client id is written under two names, azp and client_id; verify_access_token reads it back
// from azp. Times are whole seconds since the Unix epoch.
std::string sign_access_token(const SigningKey& key, const AccessClaims& claims) {
    json header = {{"alg", "EdDSA"}, {"typ", "JWT"}, {"kid", key.key_id()}};
    json payload = {
            {"iss", claims.issuer},
            {"sub", claims.subject},
            {"azp", claims.client_id},
            {"client_id", claims.client_id},
            {"sid", claims.family_id},
            {"scope", claims.scope},
            {"jti", claims.token_id},
            {"iat", claims.issued_at.time_since_epoch().count()},
            {"exp", claims.expires_at.time_since_epoch().count()},
    };
    std::string signing_input = base::base64url_encode(header.dump()) + "." + base::base64url_encode(payload.dump());
    return signing_input + "." + base::base64url_encode(key.sign(signing_input));
}

std::string sign_id_token(const SigningKey& key, const IdClaims& claims) {
    json header = {{"alg", "EdDSA"}, {"typ", "JWT"}, {"kid", key.key_id()}};
    // The extra claims go in first, so the assignments below win: a "sub" in extra is overwritten
    // by claims.subject.
    json payload = claims.extra.is_object() ? claims.extra : json::object();
    payload["iss"] = claims.issuer;
    payload["sub"] = claims.subject;
    payload["aud"] = claims.audience;
    payload["azp"] = claims.audience;
    payload["sid"] = claims.session_id;
    payload["iat"] = claims.issued_at.time_since_epoch().count();
    payload["exp"] = claims.expires_at.time_since_epoch().count();
    if (claims.auth_time) payload["auth_time"] = claims.auth_time->time_since_epoch().count();
    if (claims.nonce) payload["nonce"] = *claims.nonce;
    // A name stored before names were checked may not be UTF-8: replaced,
    // as the user info reply does, rather than failing the sign-in.
    const std::string body = payload.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string signing_input = base::base64url_encode(header.dump()) + "." + base::base64url_encode(body);
    return signing_input + "." + base::base64url_encode(key.sign(signing_input));
}

VerifiedToken verify_access_token(const SigningKey& key, std::string_view token, std::string_view issuer,
                                  std::chrono::sys_seconds now, std::chrono::seconds leeway) {
    // The problem starts as malformed, so the bare returns below report that without setting it.
    VerifiedToken result;
    // Bounds the decoding and parsing spent on a token before its signature is known to be good.
    if (token.size() > 4096) return result;
    auto first = token.find('.');
    if (first == std::string_view::npos) return result;
    auto second = token.find('.', first + 1);
    // Exactly two dots are required: "a.b.c" goes on, while "a.b" and "a.b.c.d" stop here.
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return result;

    auto header_text = base::base64url_decode(token.substr(0, first));
    auto payload_text = base::base64url_decode(token.substr(first + 1, second - first - 1));
    auto signature = base::base64url_decode(token.substr(second + 1));
    if (!header_text || !payload_text || !signature) return result;

    // With false as the last argument, bad JSON gives a discarded value instead of an exception,
    // and is_object is false for it.
    json header = json::parse(*header_text, nullptr, false);
    json payload = json::parse(*payload_text, nullptr, false);
    if (!header.is_object() || !payload.is_object()) return result;
    // Only the one algorithm and the one key: no `alg: none`, no confusion.
    // Read as text only when they are text: `"alg": 5` or `"kid": null` is a
    // malformed token like any other, never an exception.
    auto header_text_of = [&](const char* name) -> std::string {
        auto it = header.find(name);
        return it != header.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (header_text_of("alg") != "EdDSA" || header_text_of("kid") != key.key_id()) {
        result.problem = TokenProblem::bad_signature;
        return result;
    }
    // The part before the second dot is what the signers call signing_input. Dumping the parsed
    // JSON again could change spacing or key order and break the match.
    if (!key.verify(token.substr(0, second), *signature)) {
        result.problem = TokenProblem::bad_signature;
        return result;
    }

    auto text = [&](const char* name) -> std::optional<std::string> {
        auto it = payload.find(name);
        if (it == payload.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    // Refuses times written as text or with a fraction; they count as missing.
    auto number = [&](const char* name) -> std::optional<std::int64_t> {
        auto it = payload.find(name);
        if (it == payload.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<std::int64_t>();
    };
    auto iss = text("iss"), sub = text("sub"), azp = text("azp"), sid = text("sid");
    auto exp = number("exp"), iat = number("iat");
    // scope and jti are not required and become empty text further down.
    if (!iss || !sub || !azp || !sid || !exp || !iat || sub->empty() || sid->empty()) return result;
    if (*iss != issuer) {
        result.problem = TokenProblem::wrong_issuer;
        return result;
    }
    const auto now_s = now.time_since_epoch().count();
    // No leeway on this side, and exp itself is already too late: at 1000, an exp of 1000 has
    // expired and 1001 has not.
    if (*exp <= now_s) {
        result.problem = TokenProblem::expired;
        return result;
    }
    // Tolerates an issuing clock slightly ahead: at 1000 with the default 60 seconds, an iat of
    // 1060 passes and 1061 does not.
    if (*iat > now_s + leeway.count()) {
        result.problem = TokenProblem::not_yet_valid;
        return result;
    }
    AccessClaims claims;
    claims.issuer = *iss;
    claims.subject = *sub;
    claims.client_id = *azp;
    claims.family_id = *sid;
    claims.scope = text("scope").value_or("");
    claims.token_id = text("jti").value_or("");
    claims.issued_at = std::chrono::sys_seconds(std::chrono::seconds(*iat));
    claims.expires_at = std::chrono::sys_seconds(std::chrono::seconds(*exp));
    // Set only after the last check, so the presence of claims is what tells a caller the token
    // passed.
    result.claims = std::move(claims);
    return result;
}

} // namespace penwold::auth
