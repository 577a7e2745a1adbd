#pragma once

// Identifiers and secrets from libsodium's random source, written in
// Base64url without padding so they fit in URLs, cookies and file names.

#include <optional>
#include <string>
#include <string_view>

namespace penwold::base {

// Calls sodium_init() once; throws an unavailable Error when libsodium
// cannot start.
void ensure_sodium();

std::string base64url_encode(std::string_view bytes);
// Strict: unpadded URL-safe alphabet only. Nullopt for anything else.
std::optional<std::string> base64url_decode(std::string_view text);

// 16 random bytes (22 characters): record and token identifiers.
std::string random_id();
// 32 random bytes (43 characters): secrets (codes, refresh tokens, sessions).
std::string random_token();

} // namespace penwold::base
