/*
 * Parses minisign keys and signatures out of their doubly encoded text and checks a message
 * against them. Each parser decodes the outer Base64, splits the text into lines, decodes the
 * inner Base64 and copies fixed byte ranges into a plain struct. A caller parses both, then calls
 * verify, which checks one signature over the message and a second over the first signature and
 * the trusted comment. What trusted_field reads counts as signed only once verify has succeeded
 * for that same Signature.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <vector>

namespace penwold::updates {

namespace {

ErrorOr<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    // Room for the decoded bytes, rounded up: 56 characters decode to at most 42 bytes and get 56
    // / 4 * 3 + 3 = 45. The resize below cuts it to the real length.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character and still returns 0, so
    // a half-read text shows only in where `end` stands. Whitespace is skipped.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return Error("it is not Base64 text");
    out.resize(length);
    return out;
}

// The lines of a small text file, without their line ends.
std::vector<std::string> lines_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::string current;
    for (auto byte : bytes) {
        if (byte == '\n') {
            if (!current.empty() && current.back() == '\r') current.pop_back();
            lines.push_back(std::move(current));
            current.clear();
        } else {
            current += static_cast<char>(byte);
        }
    }
    // Keeps a last line that has no line end; a text that ends in one gives no extra empty line.
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

bool starts_with(const std::string& line, std::string_view prefix) {
    // compare stops at the line's own end, so a line shorter than the prefix is simply unequal.
    return line.compare(0, prefix.size(), prefix) == 0;
}

bool init_sodium() {
    // Runs once, even with several threads; sodium_init answers 1 when it was already done, and a
    // failure is remembered, not retried.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

ErrorOr<PublicKey> parse_public_key(std::string_view encoded_file) {
    auto file = from_base64(encoded_file);
    if (file.is_error()) return Error("the update key cannot be read: " + file.error().message());
    auto lines = lines_of(file.value());
    if (lines.size() < 2 || !starts_with(lines[0], "untrusted comment:"))
        return Error("the update key is not a minisign public key file");
    auto key = from_base64(lines[1]);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The size is tested before the bytes
    // are indexed.
    if (key.is_error() || key.value().size() != 42 || key.value()[0] != 'E' || key.value()[1] != 'd')
        return Error("the update key is not an Ed25519 minisign key");
    PublicKey out;
    std::copy(key.value().begin() + 2, key.value().begin() + 10, out.key_id.begin());
    std::copy(key.value().begin() + 10, key.value().end(), out.key.begin());
    return out;
}

ErrorOr<Signature> parse_signature(std::string_view encoded_file) {
    auto file = from_base64(encoded_file);
    if (file.is_error()) return Error("the release signature cannot be read: " + file.error().message());
    auto lines = lines_of(file.value());
    if (lines.size() < 4 || !starts_with(lines[0], "untrusted comment:") || !starts_with(lines[2], "trusted comment: "))
        return Error("the release signature is not a minisign signature file");
    auto first = from_base64(lines[1]);
    auto global = from_base64(lines[3]);
    // The first blob is 2 + 8 + 64 = 74 bytes; the second is a bare 64-byte signature.
    if (first.is_error() || first.value().size() != 74 || global.is_error() || global.value().size() != 64)
        return Error("the release signature is malformed");
    const auto& bytes = first.value();
    Signature out;
    if (bytes[0] == 'E' && bytes[1] == 'D')
        out.prehashed = true;
    else if (!(bytes[0] == 'E' && bytes[1] == 'd'))
        return Error("the release signature uses an algorithm this program does not know");
    std::copy(bytes.begin() + 2, bytes.begin() + 10, out.key_id.begin());
    std::copy(bytes.begin() + 10, bytes.end(), out.signature.begin());
    out.trusted_comment = lines[2].substr(std::string_view("trusted comment: ").size());
    std::copy(global.value().begin(), global.value().end(), out.global_signature.begin());
    return out;
}

ErrorOr<void> verify(const PublicKey& key, const Signature& signature, std::string_view message) {
    if (!init_sodium()) return Error("the signature check could not start");
    // The id only picks out a clearer message; the proof is in the two checks below.
    if (key.key_id != signature.key_id) return Error("the release was signed with another key");
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    const auto* signed_bytes = reinterpret_cast<const unsigned char*>(message.data());
    std::size_t signed_length = message.size();
    if (signature.prehashed) {
        crypto_generichash(digest.data(), digest.size(), signed_bytes, signed_length, nullptr, 0);
        // From here the signature covers the 64-byte digest, not the message.
        signed_bytes = digest.data();
        signed_length = digest.size();
    }
    if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes, signed_length, key.key.data()) != 0)
        return Error("the download does not match its signature");
    std::vector<unsigned char> trusted(signature.signature.begin(), signature.signature.end());
    // Byte for byte what was signed: the 64 signature bytes, then the comment without its prefix
    // or line end.
    trusted.insert(trusted.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), trusted.data(), trusted.size(),
                                    key.key.data()) != 0)
        return Error("the signature's trusted comment was altered");
    return {};
}

std::optional<std::string> trusted_field(const Signature& signature, std::string_view name) {
    const std::string& text = signature.trusted_comment;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        std::string_view field(text.data() + at, end - at);
        // The first match wins. For "version", the field "version:1.3.0" gives "1.3.0",
        // "versions:2" fails at the colon, and "version:" gives an empty string rather than
        // nothing.
        if (field.size() > name.size() && field.substr(0, name.size()) == name && field[name.size()] == ':')
            return std::string(field.substr(name.size() + 1));
        at = end;
    }
    return std::nullopt;
}

} // namespace penwold::updates
