#pragma once

// Accounts for tests over HTTP. An account is created in the running
// service's own database and given tokens by the accounts server code
// itself, with the service's signing key and issuer, so the bearer tokens
// are exactly what a sign-in would hand out. Tests of the sign-in flow
// walk the pages instead.

#include "service_process.hpp"

#include <string>

namespace penwold::testing {

struct TestAccount {
    std::string user_id;
    std::string email;
    std::string password;
    std::string access_token;
    std::string refresh_token;
};

// `client` is "desktop" (default), "staging" or "web".
TestAccount create_test_account(const ServiceProcess& service, const std::string& email,
                                const std::string& client = "desktop");

// The origin the service answers as (its issuer).
std::string service_origin(const ServiceProcess& service);

} // namespace penwold::testing
