/*
 * Small text helpers that work byte by byte and hold no state. Most look at ASCII alone; the
 * white-space test also recognises the UTF-8 byte sequences of Unicode spaces. The functions
 * returning strings hand back copies, whereas trim_view returns a view that is valid only as long
 * as the caller's text.
 */
#include "base/strings.hpp"

namespace penwold::base {

std::string_view trim_view(std::string_view text, std::string_view spaces) {
    const auto begin = text.find_first_not_of(spaces);
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(spaces);
    return text.substr(begin, end - begin + 1);
}

std::string trim(std::string_view text, std::string_view spaces) {
    return std::string(trim_view(text, spaces));
}

// Compares byte ranges instead of using the C library, so the result does not depend on the locale
// and UTF-8 bytes stay as they are.
std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr shortens its count at the end of the text, so a text shorter than the prefix simply
    // compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

std::vector<std::string> split_spaces(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j > i) out.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string collapse_spaces(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A space is only remembered here and written before the next visible character, so
            // leading and trailing runs vanish: " a  b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// Empty text counts as white space. Each branch steps over one whole space character, and the
// first byte that starts anything else ends the scan.
bool only_white_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            ++i;
            continue;
        }
        auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        if (c == 0xC2 && i + 1 < text.size() && at(1) == 0xA0) { // U+00A0
            i += 2;
            continue;
        }
        if (c == 0xE1 && i + 2 < text.size() && at(1) == 0x9A && at(2) == 0x80) { // U+1680
            i += 3;
            continue;
        }
        if (c == 0xE2 && i + 2 < text.size()) {
            unsigned second = at(1), third = at(2);
            // After E2 80, the third bytes A8, A9 and AF are U+2028, U+2029 and U+202F.
            bool general = second == 0x80 && (third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF);
            bool math = second == 0x81 && third == 0x9F; // U+205F
            if (general || math) {
                i += 3;
                continue;
            }
        }
        if (c == 0xE3 && i + 2 < text.size() && at(1) == 0x80 && at(2) == 0x80) { // U+3000
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace penwold::base
