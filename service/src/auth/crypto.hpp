#pragma once

// The few cryptographic pieces the accounts code needs, on libsodium: the
// stored hashes of tokens (the tokens themselves and Base64url are in
// base/random.hpp), Argon2id passwords, keyed MACs for form tokens.

#include "base/random.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace penwold::auth {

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

// Argon2id (crypto_pwhash_str_alg). Throws base::Error (unavailable) when the
// machine cannot spare the memory.
std::string hash_password(std::string_view password, PasswordCost cost);
bool verify_password(const std::string& hash, std::string_view password);

// HMAC-SHA-256 of `message` under a 32-byte key, Base64url.
std::string mac(std::string_view key, std::string_view message);

} // namespace penwold::auth
