/*
 * Checks JSON text and cuts an object into fields without building a tree of values. object_fields
 * walks the outer object itself and hands each value to Scanner::value, which checks it to its
 * end; the field's text is the slice between the two cursor positions. Scanner's steps share that
 * cursor, i: on success a step leaves it just past what it read, and after a failure the scan is
 * given up. decode_string relies on those checks having passed. json_nests_deeper_than stands
 * apart, counting brackets without checking the grammar.
 */
#include "http/json_scan.hpp"

#include "base/utf8.hpp"

#include <array>
#include <cmath>
#include <cstdlib>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace penwold::http {

namespace {

// 1 for the bytes a string may hold as they are (printable ASCII other than
// the quote and the backslash); the rest take a closer look.
constexpr std::array<unsigned char, 256> kPlain = [] {
    // 0x7f is marked too, since JSON lets a string hold it unescaped. Bytes from 0x80 up stay 0
    // and go to the UTF-8 check.
    std::array<unsigned char, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = 1;
    t['"'] = 0;
    t['\\'] = 0;
    return t;
}();

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits at s[i], or -1.
long hex4(std::string_view s, std::size_t i) {
    // An escape may be cut off by the end of the text, so the length is tested before any digit is
    // read.
    if (s.size() < i + 4) return -1;
    long v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        int d = hex_digit(s[i + k]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

JsonKind kind_of(char c) {
    switch (c) {
    case '{':
        return JsonKind::object;
    case '[':
        return JsonKind::array;
    case '"':
        return JsonKind::string;
    case 't':
    case 'f':
        return JsonKind::boolean;
    case 'n':
        return JsonKind::null;
    // Judged by the first character alone, so the answer means something only once the scanner has
    // accepted the value.
    default:
        return JsonKind::number;
    }
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A cursor over s. peek(), number() and scalar() read s[i] at once, so more() must hold before
// they are called.
struct Scanner {
    std::string_view s;
    std::size_t i = 0;

    bool more() const { return i < s.size(); }
    char peek() const { return s[i]; }
    void spaces() {
        while (i < s.size() && is_space(s[i])) ++i;
    }

    // At the opening quote; after the closing one on success.
    bool string() {
        ++i;
        const std::size_t n = s.size();
        while (i < n) {
#ifdef __SSE2__
            // Sixteen plain bytes at a time: no quote, backslash, control
            // character or byte of a multi-byte sequence among them.
            while (i + 16 <= n) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
                const __m128i special = _mm_or_si128(
                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                        // Signed: bytes >= 0x80 are negative, so "< 0x20" also catches them.
                        _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
                const int mask = _mm_movemask_epi8(special);
                if (mask == 0) {
                    i += 16;
                    continue;
                }
                // The lowest set bit marks the first special byte: a quote at offset 5 gives a
                // mask ending in 100000, and ctz returns 5. The code below judges that byte.
                i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                break;
            }
            if (i >= n) break;
#endif
            const auto c = static_cast<unsigned char>(s[i]);
            // Also takes the last bytes of the text, when fewer than sixteen are left.
            if (kPlain[c]) {
                ++i;
                continue;
            }
            if (c == '"') {
                ++i;
                return true;
            }
            if (c == '\\') {
                if (i + 1 >= n) return false;
                const char e = s[i + 1];
                if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                    i += 2;
                    continue;
                }
                if (e != 'u') return false;
                const long cp = hex4(s, i + 2);
                if (cp < 0) return false;
                // Past the backslash, the u and four digits. After a high half, i now stands where
                // the low half's backslash must be.
                i += 6;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return false; // a low half alone
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (i + 1 >= n || s[i] != '\\' || s[i + 1] != 'u') return false;
                    const long low = hex4(s, i + 2);
                    // This catches hex4's -1 for bad digits as well, since it is below 0xDC00.
                    if (low < 0xDC00 || low > 0xDFFF) return false;
                    i += 6;
                }
                continue;
            }
            if (c < 0x20) return false; // control characters must be escaped
            const std::size_t len = base::utf8_sequence_length(s, i);
            if (len == 0) return false;
            i += len;
        }
        return false;
    }

    bool digits() {
        const std::size_t start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        return i > start;
    }

    bool number() {
        const std::size_t start = i;
        if (s[i] == '-') ++i;
        if (!more()) return false;
        const std::size_t int_start = i;
        // A leading zero stands alone: of 01 only the 0 is taken, and the caller then finds a 1
        // where a comma or closing bracket belongs.
        if (s[i] == '0')
            ++i;
        else if (!digits())
            return false;
        const std::size_t int_digits = i - int_start;
        if (more() && s[i] == '.') {
            ++i;
            if (!digits()) return false;
        }
        bool exponent = false;
        if (more() && (s[i] == 'e' || s[i] == 'E')) {
            exponent = true;
            ++i;
            if (more() && (s[i] == '+' || s[i] == '-')) ++i;
            if (!digits()) return false;
        }
        // Only an exponent or a very long integer part can leave a double's
        // range; the parser refuses those ("number overflow").
        if (exponent || int_digits > 300) {
            // strtod needs a terminated string, hence the copy. 1e400 becomes infinity and is
            // refused, while 1e-400 shrinks towards zero and passes. Integer parts of up to 300
            // digits stay below 1e300, well inside a double's range of about 1.8e308.
            const std::string token(s.substr(start, i - start));
            if (!std::isfinite(std::strtod(token.c_str(), nullptr))) return false;
        }
        return true;
    }

    bool literal(std::string_view word) {
        // Near the end of the text substr gives a shorter slice, which cannot equal the word.
        if (s.substr(i, word.size()) != word) return false;
        i += word.size();
        return true;
    }

    bool scalar() {
        switch (s[i]) {
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            // kind_of calls any other character a number; here it must really start like one.
            return (s[i] == '-' || is_digit(s[i])) && number();
        }
    }

    // One value of any kind, nesting followed with a stack of its own. With
    // `members`, an object's own members (not those nested deeper) are
    // handed back too.
    bool value(std::vector<JsonField>* members = nullptr) {
        spaces();
        if (!more()) return false;
        if (s[i] != '{' && s[i] != '[') return scalar();
        // An array's elements have no keys, so nothing is collected from it.
        if (s[i] != '{') members = nullptr;
        // Holds the brackets still open, innermost last, so deep nesting uses heap memory and not
        // the call stack.
        std::vector<char> open{s[i]};
        ++i;
        bool first = true;
        // The member of the outer object being read, when collecting.
        std::size_t key_start = 0, key_end = 0, value_start = 0;
        const auto member_done = [&] {
            // Size 1 means only the outer object is open, so the value that just ended is its own
            // member.
            if (!members || open.size() != 1) return;
            members->push_back({decode_string(s.substr(key_start, key_end - key_start)),
                                kind_of(s[value_start]),
                                s.substr(value_start, i - value_start),
                                {}});
        };
        while (true) {
            spaces();
            if (!more()) return false;
            const char close = open.back() == '{' ? '}' : ']';
            if (s[i] == close) {
                ++i;
                open.pop_back();
                if (open.empty()) return true;
                // The container just closed was itself a value: in {"a":{"b":1}} the inner brace
                // completes member a, whose slice runs from value_start to i.
                member_done();
                first = false;
                continue;
            }
            if (!first) {
                // Once a comma is read, the closing bracket is not looked for again, so [1,] fails
                // in scalar() and {"a":1,} fails at the missing key.
                if (s[i] != ',') return false;
                ++i;
                spaces();
                if (!more()) return false;
            }
            if (open.back() == '{') {
                const std::size_t start = i;
                if (s[i] != '"' || !string()) return false;
                const std::size_t end = i;
                spaces();
                if (!more() || s[i] != ':') return false;
                ++i;
                spaces();
                if (!more()) return false;
                // Deeper keys must not overwrite these positions, as the outer member is still
                // being read.
                if (open.size() == 1) {
                    key_start = start;
                    key_end = end;
                    value_start = i;
                }
            }
            if (s[i] == '{' || s[i] == '[') {
                open.push_back(s[i]);
                ++i;
                // No comma is due before the first element of the container just opened.
                first = true;
                continue;
            }
            if (!scalar()) return false;
            member_done();
            first = false;
        }
    }
};

} // namespace

std::optional<std::vector<JsonField>> object_fields(std::string_view text, bool with_members) {
    Scanner sc{text};
    // Steps over a UTF-8 byte order mark at the start.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") sc.i = 3;
    sc.spaces();
    if (!sc.more() || sc.peek() != '{') return std::nullopt;
    ++sc.i;
    std::vector<JsonField> fields;
    sc.spaces();
    // The empty object is handled apart because the loop below demands a key at once.
    if (sc.more() && sc.peek() == '}') {
        ++sc.i;
    } else {
        while (true) {
            if (!sc.more() || sc.peek() != '"') return std::nullopt;
            const std::size_t key_start = sc.i;
            if (!sc.string()) return std::nullopt;
            std::string key = decode_string(text.substr(key_start, sc.i - key_start));
            sc.spaces();
            if (!sc.more() || sc.peek() != ':') return std::nullopt;
            ++sc.i;
            sc.spaces();
            if (!sc.more()) return std::nullopt;
            const std::size_t value_start = sc.i;
            // Must be read before value() moves the cursor off the first character.
            const JsonKind kind = kind_of(sc.peek());
            std::vector<JsonField> members;
            if (!sc.value(with_members ? &members : nullptr)) return std::nullopt;
            fields.push_back({std::move(key), kind, text.substr(value_start, sc.i - value_start), std::move(members)});
            sc.spaces();
            if (!sc.more()) return std::nullopt;
            if (sc.peek() == '}') {
                ++sc.i;
                break;
            }
            if (sc.peek() != ',') return std::nullopt;
            ++sc.i;
            // The loop goes back to the key test, so a comma before the closing brace is refused.
            sc.spaces();
        }
    }
    sc.spaces();
    // Only white space may follow the object: `{} {}` is refused.
    if (sc.more()) return std::nullopt;
    return fields;
}

const JsonField* find_field(const std::vector<JsonField>& fields, std::string_view key) {
    // Searches from the back, so the last of several fields with one key wins; object_fields keeps
    // all of them in order.
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        if (it->key == key) return &*it;
    return nullptr;
}

std::string decode_string(std::string_view json_string) {
    // The argument must be a string that Scanner::string() accepted, quotes included. The reads of
    // s[i + 1] and of the hex digits below have no checks of their own.
    std::string_view s = json_string.substr(1, json_string.size() - 2);
    std::string out;
    out.reserve(s.size());
    // Start of the plain stretch not copied yet; it is appended in one piece at the next escape or
    // at the end.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '\\') {
            ++i;
            continue;
        }
        out.append(s.data() + run, i - run);
        const char e = s[i + 1];
        i += 2;
        switch (e) {
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            unsigned long cp = static_cast<unsigned long>(hex4(s, i));
            i += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                const auto low = static_cast<unsigned long>(hex4(s, i + 2));
                i += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            base::append_utf8(out, static_cast<char32_t>(cp));
            break;
        }
        default:
            out.push_back(e);
            break; // the quote, the backslash, the slash
        }
        run = i;
    }
    out.append(s.data() + run, s.size() - run);
    return out;
}

// Stops at the first bracket too many: [[1]] with max_depth 1 gives true at the second bracket.
// Kinds of bracket are not matched, so false does not mean that the text is valid JSON.
bool json_nests_deeper_than(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Steps over the escaped character, so an escaped quote does not end the string and
            // brackets after it are not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The test for depth > 0 keeps a stray closing bracket from wrapping the unsigned
            // count.
            --depth;
        }
    }
    return false;
}

} // namespace penwold::http
