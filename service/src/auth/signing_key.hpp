#pragma once

// The Ed25519 key that signs access tokens.
//
// File format (text, one line each):
//   penwold-ed25519-seed-v1
//   <32-byte seed, Base64url>
// The file is created with mode 0600 through a temporary file that is
// linked into place, so a crash never leaves a half-written key and two
// processes starting at once agree on one key. A key file readable by group
// or others is refused: the key may have been copied, and only the operator
// can tell (rotate it, or chmod 600 when the widening is known to be
// harmless).

#include <string>
#include <string_view>

namespace penwold::auth {

class SigningKey {
public:
    // A fresh key held in memory only.
    static SigningKey generate();
    static SigningKey from_seed(std::string_view seed32);
    // Throws base::Error (unavailable) with a message for the operator.
    static SigningKey load_or_create(const std::string& path);

    // Ed25519 signature of `message` (64 bytes).
    std::string sign(std::string_view message) const;
    bool verify(std::string_view message, std::string_view signature) const;

    // Base64url of the first 12 bytes of SHA-256(public key).
    const std::string& key_id() const { return key_id_; }
    const std::string& public_key() const { return public_key_; }
    // 32 bytes derived from the secret for keyed MACs (form tokens), so the
    // service needs one secret file, not two.
    const std::string& mac_key() const { return mac_key_; }

private:
    SigningKey() = default;
    std::string secret_key_; // 64 bytes: seed followed by public key
    std::string public_key_;
    std::string key_id_;
    std::string mac_key_;
};

} // namespace penwold::auth
