/*
 * Thin wrappers over libsodium that return text ready to store or compare: digests and MACs come
 * out as Base64url, password hashes as libsodium's own string.
 */
#include "auth/crypto.hpp"

#include "base/error.hpp"
#include "base/random.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace penwold::auth {

using base::base64url_encode;
using base::ensure_sodium;

namespace {
std::string sha256(std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // Raw digest bytes may include zeros, so the length is passed explicitly.
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}
} // namespace

std::string token_hash(std::string_view token) {
    return base64url_encode(sha256(token));
}

std::string s256_challenge(std::string_view verifier) {
    return base64url_encode(sha256(verifier));
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    // sodium_memcmp takes one length for both sides, so the sizes must agree first; only the
    // contents are compared in constant time.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hash_password(std::string_view password, PasswordCost cost) {
    ensure_sodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.ops_limit, cost.mem_limit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw base::Error(base::ErrorKind::unavailable, "password hashing ran out of memory");
    // The string holds the salt and cost beside the hash, so verify_password needs no PasswordCost
    // and old hashes still verify after the cost changes.
    return std::string(out);
}

bool verify_password(const std::string& hash, std::string_view password) {
    ensure_sodium();
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string mac(std::string_view key, std::string_view message) {
    // crypto_auth_hmacsha256 takes no key length and reads exactly 32 bytes, so a shorter key
    // would be read past its end.
    if (key.size() != crypto_auth_hmacsha256_KEYBYTES)
        throw base::Error(base::ErrorKind::internal, "mac key must be 32 bytes");
    unsigned char out[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(out, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                           reinterpret_cast<const unsigned char*>(key.data()));
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

} // namespace penwold::auth
