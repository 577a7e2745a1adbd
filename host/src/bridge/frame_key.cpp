/*
 * Makes a random key and writes it into the shim's script text.
 */
#include "bridge/shim_source.h"

#include <cstdint>
#include <random>
#include <string>

namespace penwold::bridge {

std::string new_frame_key() {
    // 128 bits from the system's random source, as hex.
    std::random_device source;
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 4; ++i) {
        auto word = static_cast<std::uint32_t>(source());
        // Takes the lowest four bits first, so 0x1234abcd becomes "dcba4321"; four words give 32
        // digits.
        for (int nibble = 0; nibble < 8; ++nibble, word >>= 4) key += digits[word & 0xf];
    }
    return key;
}

std::string shim_with_frame_key(std::string_view key) {
    std::string script(shim_source());
    // Each search resumes after the inserted key, so inserted text is never scanned again.
    for (auto at = script.find(frame_key_placeholder); at != std::string::npos;
         at = script.find(frame_key_placeholder, at + key.size()))
        script.replace(at, frame_key_placeholder.size(), key);
    return script;
}

} // namespace penwold::bridge
