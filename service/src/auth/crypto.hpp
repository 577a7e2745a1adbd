#pragma once

// The few cryptographic pieces the accounts code needs, on libsodium:
// Base64url, random tokens and their stored hashes, Argon2id passwords,
// keyed MACs for form tokens.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace penwold::auth {

// Calls sodium_init() once; throws when libsodium cannot start.
void ensure_sodium();

std::string base64url_encode(std::string_view bytes);
// Strict: unpadded URL-safe alphabet only. Nullopt for anything else.
std::optional<std::string> base64url_decode(std::string_view text);

// 32 random bytes, Base64url (43 characters).
std::string random_token();
// SHA-256 of the token's text, Base64url: what the store keeps.
std::string token_hash(std::string_view token);
// The PKCE S256 transform: Base64url(SHA-256(verifier)).
std::string s256_challenge(std::string_view verifier);

// Compares without leaking where two texts first differ.
bool constant_time_equal(std::string_view a, std::string_view b);

struct PasswordCost {
    std::uint64_t ops_limit;
    std::size_t mem_limit;
};

// Argon2id (crypto_pwhash_str_alg). Throws std::runtime_error when the
// machine cannot spare the memory.
std::string hash_password(std::string_view password, PasswordCost cost);
bool verify_password(const std::string& hash, std::string_view password);

// HMAC-SHA-256 of `message` under a 32-byte key, Base64url.
std::string mac(std::string_view key, std::string_view message);

} // namespace penwold::auth
