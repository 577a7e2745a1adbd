/*
 * Turns libsodium's random bytes into Base64url text and converts between bytes and that text. The
 * random helpers start the library themselves before drawing bytes.
 */
#include "base/random.hpp"

#include "base/error.hpp"

#include <sodium.h>

namespace penwold::base {

namespace {
std::string random_bytes_text(std::size_t count) {
    ensure_sodium();
    std::string bytes(count, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    return base64url_encode(bytes);
}
} // namespace

void ensure_sodium() {
    // The static runs sodium_init once, even with several threads, and keeps its result, so after
    // a failed start each later call throws again.
    static const int status = sodium_init();
    if (status < 0) throw Error(ErrorKind::unavailable, "libsodium could not be initialised");
}

std::string base64url_encode(std::string_view bytes) {
    // The macro counts the terminating NUL: 16 bytes need 22 characters, so size is 23.
    const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    std::string out(size, '\0');
    sodium_bin2base64(out.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(size - 1); // drop the terminating NUL
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    std::string out(text.size() * 3 / 4 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return std::nullopt;
    // With an end pointer given, libsodium can stop at a foreign character and still report
    // success, so leftover text has to be refused here.
    if (end != text.data() + text.size()) return std::nullopt;
    out.resize(length);
    return out;
}

std::string random_id() {
    return random_bytes_text(16);
}

std::string random_token() {
    return random_bytes_text(32);
}

} // namespace penwold::base
