#include "http/json_writer.hpp"

#include "base/utf8.hpp"

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace penwold::http {

namespace {

// 0: copied as it is; 1: a short escape; 2: \u00XX.
constexpr std::array<unsigned char, 128> kEscape = [] {
    std::array<unsigned char, 128> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 2;
    for (char c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) t[static_cast<unsigned char>(c)] = 1;
    return t;
}();

// The first byte at or after `i` that is not printable ASCII other than the
// quote and the backslash (text.size() when there is none).
std::size_t skip_plain(std::string_view text, std::size_t i) {
    const std::size_t n = text.size();
#ifdef __SSE2__
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))); // signed: bytes >= 0x80 count as below
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
#endif
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 || kEscape[c] != 0) return i;
        ++i;
    }
    return n;
}

} // namespace

void JsonWriter::append_string(std::string_view text) {
    // First the escaped length (and whether the text is well-formed UTF-8),
    // then the bytes, written in place: runs copied whole, escapes by hand.
    const std::size_t n = text.size();
    std::size_t extra = 0;
    for (std::size_t i = skip_plain(text, 0); i < n; i = skip_plain(text, i)) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            extra += kEscape[c] == 1 ? 1 : 5;
            ++i;
            continue;
        }
        const std::size_t len = base::utf8_sequence_length(text, i);
        if (len == 0) {
            // Malformed UTF-8 (the service never stores it itself): the whole
            // string, replaced the way the tree dump replaces it.
            out_ += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
        i += len;
    }
    const std::size_t start = out_.size();
    out_.resize(start + n + extra + 2);
    char* p = out_.data() + start;
    *p++ = '"';
    std::size_t run = 0; // start of the bytes not copied yet
    for (std::size_t i = skip_plain(text, 0); i < n; i = skip_plain(text, i)) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            ++i;
            continue;
        }
        std::memcpy(p, text.data() + run, i - run);
        p += i - run;
        *p++ = '\\';
        switch (c) {
        case '\b':
            *p++ = 'b';
            break;
        case '\t':
            *p++ = 't';
            break;
        case '\n':
            *p++ = 'n';
            break;
        case '\f':
            *p++ = 'f';
            break;
        case '\r':
            *p++ = 'r';
            break;
        case '"':
        case '\\':
            *p++ = static_cast<char>(c);
            break;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 0xF];
        }
        }
        run = ++i;
    }
    std::memcpy(p, text.data() + run, n - run);
    p += n - run;
    *p = '"';
}

} // namespace penwold::http
