#include "http/json_writer.hpp"

#include <array>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace penwold::http {

namespace {

// Length of the well-formed UTF-8 sequence at `s[i]` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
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

// 0: copied as it is; 1: a short escape; 2: \u00XX.
constexpr std::array<unsigned char, 128> kEscape = [] {
    std::array<unsigned char, 128> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 2;
    for (char c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) t[static_cast<unsigned char>(c)] = 1;
    return t;
}();

} // namespace

void JsonWriter::append_string(std::string_view text) {
    const std::size_t start = out_.size();
    out_.reserve(start + text.size() + 2);
    out_.push_back('"');
    std::size_t run = 0; // start of the bytes not copied yet
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
#ifdef __SSE2__
        // Sixteen bytes at a time while none needs a look: no quote,
        // backslash, control character or byte of a multi-byte sequence.
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))); // signed: bytes >= 0x80 count as below
            const int mask = _mm_movemask_epi8(special);
            if (mask == 0) {
                i += 16;
                continue;
            }
            i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            break;
        }
        if (i >= n) break;
#endif
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (kEscape[c] == 0) {
                ++i;
                continue;
            }
            out_.append(text.data() + run, i - run);
            if (kEscape[c] == 1) {
                out_.push_back('\\');
                switch (c) {
                case '\b': out_.push_back('b'); break;
                case '\t': out_.push_back('t'); break;
                case '\n': out_.push_back('n'); break;
                case '\f': out_.push_back('f'); break;
                case '\r': out_.push_back('r'); break;
                default: out_.push_back(static_cast<char>(c)); break;
                }
            } else {
                static constexpr char hex[] = "0123456789abcdef";
                out_ += "\\u00";
                out_.push_back(hex[c >> 4]);
                out_.push_back(hex[c & 0xF]);
            }
            run = ++i;
            continue;
        }
        const std::size_t n = utf8_sequence(text, i);
        if (n == 0) {
            // Malformed UTF-8 (the service never stores it itself): the whole
            // string again, replaced the way the tree dump replaces it.
            out_.resize(start);
            out_ += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
        i += n;
    }
    out_.append(text.data() + run, text.size() - run);
    out_.push_back('"');
}

} // namespace penwold::http
