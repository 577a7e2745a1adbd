#pragma once

// Beast (1.74) speaks boost::string_view; the rest of the service speaks
// std::string_view. These convert without copying.

#include <boost/beast/core/string.hpp>

#include <string_view>

namespace penwold::http {

inline std::string_view to_std(boost::beast::string_view s) {
    return {s.data(), s.size()};
}
inline boost::beast::string_view to_beast(std::string_view s) {
    return {s.data(), s.size()};
}

} // namespace penwold::http
