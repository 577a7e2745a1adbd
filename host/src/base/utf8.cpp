/*
 * Walks the text one sequence at a time: the lead byte sets the length and the range of the second
 * byte, and later bytes need only be continuation bytes. Empty text is valid.
 */
#include "base/utf8.h"

namespace penwold {

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    while (i < text.size()) {
        unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The allowed range of the second byte narrows for the leads whose
        // full range would reach overlong forms, surrogates or > U+10FFFF.
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            // U+D800 would be encoded as ED A0 80; with the limit at 9F its second byte fails. The
            // other three limits work the same way.
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the text, and keeps the reads below within
        // bounds.
        if (i + length > text.size()) return false;
        unsigned char second = byte(i + 1);
        if (second < low || second > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

} // namespace penwold
