#pragma once

// The service's one UTF-8 check and decoder. Every piece of text that comes
// from outside (forms, JSON bodies, the command line) is held to
// `valid_utf8` or `valid_text` before it is stored. The interface counts in
// UTF-16 code units (JavaScript strings); the service stores UTF-8, so the
// counting code decodes code points and weighs each by its UTF-16 length.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::base {

// Decodes UTF-8; every malformed byte becomes U+FFFD, as a browser would read it.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);
// Appends one code point, encoded.
void append_utf8(std::string& out, char32_t cp);

// The next code point of `s` from `i` (moved past it), decoded as
// decode_utf8 does: every malformed byte is one U+FFFD.
inline char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        cp = b & 0x1F;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        cp = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        cp = b & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    bool ok = i + static_cast<std::size_t>(extra) < s.size();
    if (ok) {
        for (int k = 1; k <= extra; ++k) {
            unsigned char c = byte(i + static_cast<std::size_t>(k));
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Length of the well-formed UTF-8 sequence at `s[i]` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
inline std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    const std::size_t left = s.size() - i;
    const auto cont = [&](std::size_t k) { return (b(i + k) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && b(i + 1) < 0xA0) return 0; // overlong
        if (c == 0xED && b(i + 1) > 0x9F) return 0; // surrogates
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && b(i + 1) < 0x90) return 0; // overlong
        if (c == 0xF4 && b(i + 1) > 0x8F) return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

// The whole of `text` is well-formed UTF-8 (as utf8_sequence_length).
bool valid_utf8(std::string_view text);

// Well-formed UTF-8 without control characters (below U+0020, DEL): what a name
// or another one-line label may hold.
bool valid_text(std::string_view text);

inline std::size_t utf16_length(char32_t cp) {
    return cp >= 0x10000 ? 2 : 1;
}

// JavaScript's `\s`: ASCII white space, NBSP, the Unicode space separators,
// the line and paragraph separators and the byte-order mark.
bool is_js_space(char32_t cp);

} // namespace penwold::base
