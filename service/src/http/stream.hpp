#pragma once

// Streamed replies: a handler that answers over time (the assistant's reply
// stream) returns `stream_reply(...)`. The listener writes the head at once,
// then runs the producer on the I/O context, where each `write` goes out as
// one chunk (flushed). The producer holds no worker thread while it waits;
// blocking work (the database) goes through `run_blocking`. A client that
// closes its connection, and a service that stops, fire the close callbacks,
// so the producer can cancel whatever it waits on.

#include "http/message.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace penwold::http {

class StreamWriter {
public:
    virtual ~StreamWriter() = default;
    // Sends `data` as one chunk; false once the client has gone.
    virtual boost::asio::awaitable<bool> write(std::string data) = 0;
    // Runs `work` on the worker pool and resumes on the I/O context after it;
    // an exception thrown by `work` is rethrown here.
    virtual boost::asio::awaitable<void> run_blocking(std::function<void()> work) = 0;
    // True once the client closed the connection (or a write failed).
    virtual bool closed() const = 0;
    // True once the service is stopping: the producer ends its reply soon
    // (writes still go out).
    virtual bool stopping() const = 0;
    // Called (on the I/O context) when the client closes or the service
    // stops; at once when that already happened.
    virtual void on_close(std::function<void()> callback) = 0;
    virtual boost::asio::any_io_executor executor() const = 0;
};

using StreamProducer = std::function<boost::asio::awaitable<void>(StreamWriter&)>;

// Where a handler leaves a producer for the listener; one per request, set
// on the Peer by the listener. Without one, streamed replies are refused.
struct StreamHandoff {
    std::optional<StreamProducer> producer;
};

// The head of a streamed reply (status and headers of `head`, its body
// ignored) with `producer` for the body. Throws an internal Error when the
// request did not come through a listener that streams.
Response stream_reply(const Peer& peer, Response head, StreamProducer producer);

} // namespace penwold::http
