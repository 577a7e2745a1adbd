/*
 * Produces random URL-safe identifiers and fixed-form UTC timestamps with milliseconds; the two
 * functions share no state.
 */
#include "store/ids.hpp"

#include <sodium.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace penwold::store {

std::string random_id() {
    // Runs once even when the first calls are concurrent. sodium_init returns 1 if already
    // initialised, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    // 16 bytes encode to 22 characters without padding, plus the terminating zero.
    char out[sodium_base64_ENCODED_LEN(16, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

std::string format_timestamp(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
    auto secs = static_cast<std::time_t>(ms / 1000);
    int millis = static_cast<int>(ms % 1000);
    // Division truncates toward zero, so -1 ms splits into 0 s and -1 ms; this makes it -1 s and
    // 999 ms, 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        secs -= 1;
    }
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

} // namespace penwold::store
