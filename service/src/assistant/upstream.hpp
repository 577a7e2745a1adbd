#pragma once

// Outbound HTTPS calls to AI providers: libcurl's multi interface driven
// from the service's I/O context (its sockets watched by Asio, its timer an
// Asio timer), so a call that waits on a slow provider holds no thread.
// libcurl verifies certificates; the proxy setting, when set, is used, and
// otherwise libcurl honours the usual https_proxy / no_proxy variables.
// Cancelling a call removes it from the multi handle, which closes its
// connection at once.

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penwold::assistant {

struct UpstreamRequest {
    std::string url;
    std::vector<std::string> headers; // "Name: value"
    std::string body;                 // POSTed as it stands
    bool get = false;                 // a GET (the body is ignored)
    std::chrono::seconds connect_timeout{15};
};

// One call in flight. `next()` waits for more of the reply; its pieces are
// the body as it arrives. Lives on the I/O context's thread only.
class UpstreamCall {
public:
    virtual ~UpstreamCall() = default;
    // Body bytes that arrived since the last call; nullopt once the call
    // ended (complete, failed or cancelled) and nothing is left.
    virtual boost::asio::awaitable<std::optional<std::string>> next() = 0;
    // The status once the head arrived (0 before, and for a failed connection).
    virtual int status() const = 0;
    // A reply header (name in lower case); empty when absent.
    virtual std::string header(const std::string& lower_case_name) const = 0;
    // Set when the transfer failed below HTTP (connection, TLS, timeout).
    virtual std::optional<std::string> failure() const = 0;
    // Stops the call and closes its connection; `next()` then ends.
    virtual void cancel() = 0;
};

class Upstream {
public:
    // `proxy`: a proxy URL for every call, empty for libcurl's defaults.
    Upstream(boost::asio::io_context& io, std::string proxy);
    ~Upstream();
    Upstream(const Upstream&) = delete;
    Upstream& operator=(const Upstream&) = delete;

    // Starts the call; on the I/O context's thread.
    std::shared_ptr<UpstreamCall> post(UpstreamRequest request);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace penwold::assistant
