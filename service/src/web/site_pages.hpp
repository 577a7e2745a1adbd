#pragma once

// The product site's pages (release notes, help, terms, privacy), served
// by the service itself, since the product site's origin defaults to the
// service's own.

#include "http/message.hpp"

#include <optional>
#include <string_view>

namespace penwold::web {

// The page for `/changelog`, `/docs`, `/terms` or `/privacy`; nullopt for any other path.
std::optional<http::Response> site_page(std::string_view path, std::string_view version);

} // namespace penwold::web
