#pragma once

// The page's HTTP client on libcurl. A request is opened, then sent; the
// send answers with the head once it has arrived, and the body is read as a
// stream of chunks, each followed by a flag byte (1 = the body has ended).
// Handles are numeric resource ids shared by requests and bodies.

#include "base/error_or.h"
#include "commands/http_scope.h"
#include "commands/registry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace penwold::commands {

struct HttpHead {
    long status{0};
    std::string status_text;
    std::string url;
    HeaderList headers;
    std::uint64_t body_id{0};
};

class HttpClient {
public:
    explicit HttpClient(HttpScope scope);
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Checks the URL against the scope before anything touches the network.
    ErrorOr<std::uint64_t> open(std::string method, std::string url, HeaderList headers, std::optional<Bytes> body);
    // Blocks until the head arrives (task pool only).
    ErrorOr<HttpHead> send(std::uint64_t request_id);
    // Blocks until a chunk or the end is there (task pool only).
    ErrorOr<Bytes> read_body(std::uint64_t body_id);
    void cancel_request(std::uint64_t request_id);
    void cancel_body(std::uint64_t body_id);

    // Aborts every transfer and waits for their threads.
    void shutdown();

    struct Transfer;
    struct PendingRequest;

private:
    std::mutex mutex_;
    HttpScope scope_;
    std::uint64_t next_id_{1};
    std::map<std::uint64_t, std::shared_ptr<PendingRequest>> requests_;
    std::map<std::uint64_t, std::shared_ptr<Transfer>> bodies_;
};

} // namespace penwold::commands
