#pragma once

// Small UTF-8 helpers. The interface counts in UTF-16 code units (JavaScript
// strings); the service stores UTF-8, so the counting code decodes code
// points and weighs each by its UTF-16 length.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::manuscript {

// Decodes UTF-8; every malformed byte becomes U+FFFD, as a browser would read it.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);
// Appends one code point, encoded.
void append_utf8(std::string& out, char32_t cp);

inline std::size_t utf16_length(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

// JavaScript's `\s`: ASCII white space, NBSP, the Unicode space separators,
// the line and paragraph separators and the byte-order mark.
bool is_js_space(char32_t cp);

} // namespace penwold::manuscript
