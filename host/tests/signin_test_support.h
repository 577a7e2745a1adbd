#pragma once

// Helpers for the sign-in listener tests: a clock moved by hand, a recording
// window, captured log lines, and a tiny HTTP client.

#include "base/clock.h"
#include "base/error_or.h"
#include "signin/foreground.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace penwold::signin::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class ManualClock final : public Clock {
public:
    TimePoint now() const override { return TimePoint(std::chrono::nanoseconds(offset_.load())); }
    void advance(std::chrono::nanoseconds by) { offset_ += by.count(); }

private:
    std::atomic<std::int64_t> offset_{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
};

// `await_sign_in` on a thread of its own. Should a test fail while the wait
// still runs, the clock jumps far ahead on the way out, so the wait gives up
// and the failure is reported instead of hanging.
class BackgroundWait {
public:
    template <typename Await>
    BackgroundWait(std::shared_ptr<ManualClock> clock, Await await)
        : clock_(std::move(clock)), future_(std::async(std::launch::async, std::move(await))) {}
    BackgroundWait(BackgroundWait&&) = default;
    ~BackgroundWait() {
        if (future_.valid() && future_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            clock_->advance(std::chrono::hours(1'000'000));
    }

    // Whether the wait ended within `guard`.
    bool ready_within(std::chrono::milliseconds guard) { return future_.wait_for(guard) == std::future_status::ready; }
    bool ended() { return ready_within(std::chrono::milliseconds(0)); }

    // What the wait answered: the query, or "error: " and the text.
    std::string answer() {
        auto result = future_.get();
        return result.is_error() ? "error: " + result.error().message() : std::string(result.value());
    }

private:
    std::shared_ptr<ManualClock> clock_;
    std::future<ErrorOr<std::string>> future_;
};

// Whether `condition` holds, looked at until `guard` has passed. For what
// another thread does just after the event a test waits for.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds guard = std::chrono::seconds(20)) {
    for (auto until = std::chrono::steady_clock::now() + guard;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class RecordingForeground final : public Foreground {
public:
    void bring_main_window_to_front() override { ++requests; }
    // The listener raises the window right after handing over the query.
    bool raised_once() {
        return eventually([this] { return requests.load() >= 1; }) && requests.load() == 1;
    }
    std::atomic<int> requests{0};
};

class LogLines {
public:
    void add(std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& line) const {
        for (const auto& each : lines())
            if (each == line) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Holds a listening socket on 127.0.0.1 the way another program would.
class PortHolder {
public:
    explicit PortHolder(std::uint16_t port) : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), port)) {}
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
};

// Ports that are free right now and that no outgoing connection will take
// as its own local port: they lie below the system's ephemeral range, which
// is where connect() picks from. Chosen at random so that tests running side
// by side do not meet.
inline std::vector<std::uint16_t> free_ports(std::size_t count) {
    unsigned ephemeral_low = 32768;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        unsigned low = 0, high = 0;
        if (std::fscanf(range, "%u %u", &low, &high) == 2 && low > 2048) ephemeral_low = low;
        std::fclose(range);
    }
    unsigned first = ephemeral_low > 12000 ? ephemeral_low - 12000 : 1024;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<unsigned> pick(first, ephemeral_low - 1);

    std::vector<std::unique_ptr<PortHolder>> holders;
    std::vector<std::uint16_t> ports;
    for (int attempt = 0; ports.size() < count && attempt < 1000; ++attempt) {
        auto port = static_cast<std::uint16_t>(pick(random));
        if (std::find(ports.begin(), ports.end(), port) != ports.end()) continue;
        try {
            holders.push_back(std::make_unique<PortHolder>(port));
            ports.push_back(port);
        } catch (const std::exception&) {}
    }
    if (ports.size() < count) throw std::runtime_error("no free ports for the test");
    return ports;
}

// Whether a new listener could take the port now.
inline bool port_is_free(std::uint16_t port) {
    asio::io_context io;
    tcp::acceptor acceptor(io);
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    return !ec;
}

struct Answer {
    unsigned status{0};
    std::string content_type;
    std::string body;
};

// One GET, as a browser would send it; nothing when nobody listens.
inline std::optional<Answer> get(std::uint16_t port, const std::string& target) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    beast::error_code ec;
    stream.socket().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec) return std::nullopt;
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request.set(http::field::user_agent, "penwold-tests");
    http::write(stream, request, ec);
    if (ec) return std::nullopt;
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response, ec);
    if (ec) return std::nullopt;
    return Answer{response.result_int(), std::string(response[http::field::content_type]), response.body()};
}

} // namespace penwold::signin::testing
