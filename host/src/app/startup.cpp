/*
 * Supplies the two possible page addresses: one read from the development variable, the other
 * built from a loopback port. An unset variable is a success holding nullopt, so callers must test
 * for failure and absence separately.
 */
#include "app/startup.h"

#include "app/build_info.h"

namespace penwold::app {

ErrorOr<std::optional<Url>> development_page_url(const EnvironmentLookup& environment) {
    auto value = environment(std::string(dev_url_variable).c_str());
    if (!value || value->empty()) return std::optional<Url>();
    auto url = parse_url(*value);
    if (url.is_error() || (url->scheme != "http" && url->scheme != "https"))
        return Error(std::string(dev_url_variable) + " is not a valid http or https URL: \"" + *value + "\"");
    return std::optional<Url>(url.release_value());
}

std::string local_page_url(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

} // namespace penwold::app
