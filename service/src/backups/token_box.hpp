#pragma once

// Dropbox tokens at rest: sealed with libsodium's secretbox (XSalsa20 and
// Poly1305) under the service's token key, so the database never holds them
// in clear.

#include <filesystem>
#include <optional>
#include <string>

namespace penwold::backups {

class TokenBox {
public:
    // `key` is 32 bytes.
    explicit TokenBox(std::string key);

    // The key from a setting: 32 bytes written in Base64url (unpadded) or as
    // 64 hex digits. Throws an unavailable base::Error naming the problem.
    static TokenBox from_text(const std::string& text);
    // The key in `path`, created (mode 0600) with a fresh random key when the
    // file does not exist. A file readable by group or others is refused.
    static TokenBox from_file(const std::filesystem::path& path);

    // "s1." and the nonce and ciphertext in Base64url.
    std::string seal(const std::string& plain) const;
    // None for anything this key did not seal.
    std::optional<std::string> open(const std::string& sealed) const;

private:
    std::string key_;
};

} // namespace penwold::backups
