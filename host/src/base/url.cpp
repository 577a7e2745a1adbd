/*
 * Splits absolute URLs into parts with libcurl's parser and compares them with origin patterns.
 * Both sides of a comparison come from parse_url, so scheme and host are already lower case and
 * unbracketed and plain string equality is enough. A port stays unset unless the URL writes one;
 * the default for the scheme is filled in only when ports are compared or printed.
 */
#include "base/url.h"

#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <curl/curl.h>
#include <memory>

namespace penwold {

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// libcurl allocates the string it returns, so it is copied and released with curl_free here. A
// part the URL lacks gives nullopt, which parse_url treats as an error or a default, depending on
// the part.
std::optional<std::string> get_part(CURLU* handle, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string result(value);
    curl_free(value);
    return result;
}

int default_port(std::string_view scheme) {
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "http" || scheme == "ws") return 80;
    return 0;
}

} // namespace

int Url::effective_port() const {
    return port.value_or(default_port(scheme));
}

std::string Url::origin() const {
    std::string result = scheme + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
    if (port && *port != default_port(scheme)) result += ":" + std::to_string(*port);
    return result;
}

ErrorOr<Url> parse_url(std::string_view text) {
    if (text.empty()) return Error("the URL is empty");
    for (unsigned char c : text) {
        // This also refuses a NUL byte, so c_str() below hands libcurl the whole text and not just
        // the part before the NUL.
        if (c <= 0x20 || c == 0x7f) return Error("the URL contains a space or a control character");
    }
    std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
    if (!handle) return Error("out of memory");
    std::string owned(text);
    // Without a guessed scheme: "localhost:5273" is not a URL we accept.
    if (curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return Error("\"" + owned + "\" is not a valid URL");

    Url url;
    auto scheme = get_part(handle.get(), CURLUPART_SCHEME);
    auto host = get_part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return Error("\"" + owned + "\" is not a valid URL");
    url.scheme = ascii_lower(*scheme);
    url.host = ascii_lower(*host);
    if (url.host.size() > 2 && url.host.front() == '[' && url.host.back() == ']')
        url.host = url.host.substr(1, url.host.size() - 2);
    if (auto port = get_part(handle.get(), CURLUPART_PORT)) {
        int value = 0;
        auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
        // Digits must fill the whole part; from_chars alone would accept a number followed by
        // other characters.
        if (ec != std::errc() || end != port->data() + port->size())
            return Error("\"" + owned + "\" has an invalid port");
        url.port = value;
    }
    url.path = get_part(handle.get(), CURLUPART_PATH).value_or("/");
    if (url.path.empty()) url.path = "/";
    url.query = get_part(handle.get(), CURLUPART_QUERY).value_or("");
    url.text = get_part(handle.get(), CURLUPART_URL).value_or(owned);
    return url;
}

ErrorOr<OriginPattern> OriginPattern::parse(std::string_view text) {
    OriginPattern pattern;
    std::string owned(text);
    if (owned.ends_with(":*")) {
        pattern.any_port = true;
        owned.resize(owned.size() - 2);
    }
    auto url = parse_url(owned);
    if (url.is_error()) return Error("\"" + std::string(text) + "\" is not an origin");
    if (url->path != "/" || !url->query.empty()) return Error("\"" + std::string(text) + "\" is not an origin");
    pattern.scheme = url->scheme;
    pattern.host = url->host;
    if (!pattern.any_port) pattern.port = url->effective_port();
    return pattern;
}

bool OriginPattern::matches(const Url& url) const {
    if (url.scheme != scheme || url.host != host) return false;
    if (any_port) return true;
    return port && *port == url.effective_port();
}

} // namespace penwold
