#pragma once

#include "app/settings.h"
#include "base/error_or.h"
#include "base/url.h"

#include <optional>
#include <string>

namespace penwold::app {

// The development page URL from the environment: nullopt when unset or
// empty, an error when set to something that is not an http(s) URL.
ErrorOr<std::optional<Url>> development_page_url(const EnvironmentLookup&);

std::string local_page_url(std::uint16_t port);

} // namespace penwold::app
