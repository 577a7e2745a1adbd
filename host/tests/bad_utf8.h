#pragma once

// The byte sequences every entry point that takes outside text must refuse:
// each looks like UTF-8 to a lead-and-continuation check alone.

namespace penwold::fixtures {

struct BadUtf8 {
    const char* name;
    const char* bytes;
};

inline constexpr BadUtf8 bad_utf8_sequences[] = {
        {"overlong NUL", "\xC0\x80"},
        {"overlong three-byte slash", "\xE0\x80\xAF"},
        {"surrogate U+D800", "\xED\xA0\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
};

} // namespace penwold::fixtures
