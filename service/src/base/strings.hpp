#pragma once

// String helpers shared by the whole service. ASCII only: case folding and
// white space here never touch bytes above 0x7F, so UTF-8 text passes
// through unchanged.

#include <string>
#include <string_view>
#include <vector>

namespace penwold::base {

inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// Without the leading and trailing characters of `spaces` (by default ASCII
// white space; HTTP's optional white space is " \t").
std::string_view trim_view(std::string_view text, std::string_view spaces = kAsciiSpace);
std::string trim(std::string_view text, std::string_view spaces = kAsciiSpace);

// ASCII letters in lower case.
std::string lower(std::string_view text);

bool starts_with(std::string_view text, std::string_view prefix);

// The words of `text` between runs of spaces.
std::vector<std::string> split_spaces(std::string_view text);

// Runs of white space (space, \t, \n, \r) become one space; none at the ends.
std::string collapse_spaces(std::string_view text);

// True when the text holds nothing but white space: ASCII spacing and the
// Unicode space separators (no-break, en, em, thin, ideographic and the rest).
bool only_white_space(std::string_view text);

} // namespace penwold::base
