#pragma once

// The fake AI provider (fake_provider.py) on loopback, scripted through a
// file in its folder, and the reading of a turn's streamed chunks.

#include "service_process.hpp"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace penwold::testing {

class FakeProvider {
public:
    FakeProvider();
    ~FakeProvider();
    FakeProvider(const FakeProvider&) = delete;
    FakeProvider& operator=(const FakeProvider&) = delete;

    // The replies of the next requests, in order.
    void script(const nlohmann::json& replies) const;
    std::vector<nlohmann::json> lines(const char* name) const;
    std::vector<nlohmann::json> requests() const { return lines("requests.jsonl"); }
    std::uint16_t port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    TempFolder folder_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// The stream's chunks, `[DONE]` as the string "[DONE]".
std::vector<nlohmann::json> chunks_of(const std::string& body);

} // namespace penwold::testing
