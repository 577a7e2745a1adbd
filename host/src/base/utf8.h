#pragma once

// The host's one check for text that comes from outside (the page, the
// keychain, the system): well-formed UTF-8 only.

#include <string_view>

namespace penwold {

// True when every byte sequence in `text` is well-formed UTF-8: no stray
// continuation bytes, no truncated sequences, no overlong forms, no
// surrogates (U+D800..U+DFFF) and nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

} // namespace penwold
