/*
 * Creates accounts by opening a service's database from the test process, without going through
 * HTTP. create_test_account loads a config for the service's data folder, runs an AuthServer over
 * that database, adds the user and issues tokens for the chosen client. The issuer comes from
 * service_origin, which therefore has to agree with the origin the process was started with.
 */
#include "accounts.hpp"

#include "auth/account_store.hpp"
#include "auth/server.hpp"
#include "config/service_config.hpp"
#include "store/pool.hpp"

#include <stdexcept>

namespace penwold::testing {

std::string service_origin(const ServiceProcess& service) {
    return service.options().public_origin.value_or("http://" + service.authority());
}

TestAccount create_test_account(const ServiceProcess& service, const std::string& email, const std::string& client) {
    config::CommandLine cli;
    cli.data = service.options().data_dir.string();
    auto sources = config::process_sources(cli);
    // Only the built-in defaults and the data folder: the caller's own
    // PENWOLD_SERVICE_* settings were not given to the service either.
    sources.env = [](const std::string& name) -> std::optional<std::string> {
        // Hides the caller's real home folder. Minimal hashing is also what the child process gets
        // by default.
        if (name == "HOME") return std::string("/nonexistent");
        if (name == "PENWOLD_SERVICE_PASSWORD_HASHING") return std::string("minimal");
        return std::nullopt;
    };
    const auto cfg = config::load_config(sources);

    auto pool = std::make_shared<store::Pool>(cfg.database_file().string(), 1);
    auth::AuthServer server(config::auth_config(cfg, service_origin(service)),
                            std::make_shared<auth::SqliteAccountStore>(pool));

    TestAccount account;
    account.email = email;
    account.password = "correct horse battery staple";
    account.user_id = server.create_user(email, "Test Writer", account.password);

    // Any name other than web or staging, a misspelt one included, silently selects the desktop
    // client.
    const std::string& client_id = client == "web"       ? cfg.web_client_id
                                   : client == "staging" ? cfg.staging_client_id
                                                         : cfg.desktop_client_id;
    auto tokens = server.issue_tokens(account.user_id, client_id);
    account.access_token = tokens.access_token;
    account.refresh_token = tokens.refresh_token;
    return account;
}

} // namespace penwold::testing
