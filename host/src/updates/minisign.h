#pragma once

// Release signatures in minisign's format, checked with libsodium's Ed25519.
//
// A public-key file is two lines: "untrusted comment: ..." and the Base64 of
// "Ed", an 8-byte key id and the 32-byte key. A signature file is four: an
// untrusted comment, the Base64 of "Ed" (or "ED" when the file was hashed
// with BLAKE2b-512 first), the key id and the 64-byte signature, then
// "trusted comment: ..." and the Base64 of a second signature over the first
// signature followed by the trusted comment's text. The release feed carries
// both files as Base64 of their text.

#include "base/error_or.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace penwold::updates {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment; // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The key as the settings hold it: the Base64 of the key file's text.
ErrorOr<PublicKey> parse_public_key(std::string_view encoded_file);
// The signature as the feed holds it: the Base64 of the signature file's text.
ErrorOr<Signature> parse_signature(std::string_view encoded_file);

// The message's signature by `key`, and the trusted comment's; an error that
// says which part failed otherwise.
ErrorOr<void> verify(const PublicKey& key, const Signature& signature, std::string_view message);

// A `name:value` field of the trusted comment (fields are separated by
// spaces or tabs), e.g. the release's `version`.
std::optional<std::string> trusted_field(const Signature& signature, std::string_view name);

} // namespace penwold::updates
