#pragma once

// A signed-in writer's calls over HTTP, as the interface makes them, and a
// service with two writers that a whole test suite shares.

#include "accounts.hpp"
#include "http_client.hpp"
#include "service_process.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace penwold::testing {

// One request with a bearer token, and a JSON body when given.
HttpReply call(std::uint16_t port, Verb verb, const std::string& target, const std::string& token,
               const std::optional<nlohmann::json>& body = std::nullopt);

struct Writer {
    std::uint16_t port;
    std::string token;

    HttpReply send(Verb verb, const std::string& target,
                   const std::optional<nlohmann::json>& body = std::nullopt) const;
    // The reply's JSON; a status other than 2xx fails the test (not fatally).
    nlohmann::json ok(Verb verb, const std::string& target,
                      const std::optional<nlohmann::json>& body = std::nullopt) const;
    // A new fiction project's id.
    std::string project(const std::string& name) const;
    // A new node's id: a document or folder under `parent` (null: the top level).
    std::string node(const std::string& project_id, const std::string& title, const std::string& kind = "document",
                     const nlohmann::json& parent = nullptr) const;
    // The project's nodes as the workspace payload lists them.
    nlohmann::json documents(const std::string& project_id, bool lean = true) const;
    // The first node whose `key` equals `value`, or null.
    nlohmann::json find(const std::string& project_id, const std::string& key, const std::string& value) const;
};

// A started service with a temporary data folder and two accounts, alice and bob.
class TwoWriters {
public:
    // `configure` may add to the options (environment, origin) before the start.
    explicit TwoWriters(const std::function<void(ServiceProcess::Options&)>& configure = {});

    Writer as_alice() const { return {service->port(), alice.access_token}; }
    Writer as_bob() const { return {service->port(), bob.access_token}; }

    TempFolder data;
    std::unique_ptr<ServiceProcess> service;
    TestAccount alice;
    TestAccount bob;
};

} // namespace penwold::testing
