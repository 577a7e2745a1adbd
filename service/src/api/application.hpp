#pragma once

// The whole request handler of the service, in its fixed order:
//   1. the Host and cross-origin checks, for every request;
//   2. the account and sign-in paths;
//   3. `/api/v1/...`, only with a valid bearer token;
//   4. the product site's pages (/changelog, /docs, /terms, /privacy), then the
//      interface build at `/`, with index.html for unknown paths.
// It is a pure function of the request; the listener lives elsewhere.

#include "api/context.hpp"
#include "http/guard.hpp"
#include "http/message.hpp"
#include "web/static_site.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace penwold::api {

struct ApplicationParts {
    http::GuardPolicy guard;
    // Answers the paths the authorization server owns, nullopt for others.
    std::function<std::optional<http::Response>(const http::Request&, const http::Peer&)> account_pages;
    // The account id behind the request's bearer token, nullopt when the
    // token is missing, malformed, expired or revoked.
    std::function<std::optional<std::string>(const http::Request&)> authenticate;
    std::shared_ptr<ApiRouter> api;
    // Browser pages under `/api/` outside `/api/v1/` (links a writer follows,
    // and the replies of outside services); nullopt for other paths.
    std::function<std::optional<http::Response>(const http::Request&, const http::Target&)> api_pages;
    std::shared_ptr<const web::StaticSite> site;
    // The release feed under /releases/: the files of its folder, and an
    // empty feed (this version, no platforms) while it has no latest.json.
    std::shared_ptr<const web::StaticSite> releases;
    // Shown on the release-notes page.
    std::string version;
};

class Application {
public:
    explicit Application(ApplicationParts parts);
    http::Response handle(const http::Request& request, const http::Peer& peer) const;

private:
    ApplicationParts parts_;
};

} // namespace penwold::api
