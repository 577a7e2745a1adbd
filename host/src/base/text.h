#pragma once

// Small string helpers shared by the host's folders.

#include <string>
#include <string_view>

namespace penwold {

// Without leading and trailing spaces, tabs, carriage returns and line feeds.
std::string_view trim(std::string_view text);

// ASCII letters in lower case; every other byte unchanged.
std::string ascii_lower(std::string_view text);
char ascii_lower(char c);

} // namespace penwold
