/*
 * Carries HTTP calls over one libcurl multi handle whose sockets and timer are waited on by Asio.
 * `post` builds a call that registers itself with the multi handle; libcurl then says through two
 * callbacks which sockets and timeout to wait for, and each wait that fires goes back into libcurl
 * through `act`. Inside that step libcurl hands over header and body bytes, which collect in the
 * call until its reader, suspended in `next()`, is woken. Finished transfers are picked up after
 * each step and mark their call as ended. Nothing here is locked, so all of it must run on the I/O
 * context's thread.
 */
#include "assistant/upstream.hpp"

#include "base/error.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace penwold::assistant {

namespace asio = boost::asio;

namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string text) {
    // The parameter is unsigned because `std::tolower` is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

} // namespace

// One socket libcurl asked us to watch.
struct Watch {
    explicit Watch(asio::io_context& io, curl_socket_t fd) : descriptor(io, fd), fd(fd) {}
    asio::posix::stream_descriptor descriptor;
    curl_socket_t fd;
    int what = 0;
    // True while a wait in that direction is outstanding, so that `arm` never starts a second one
    // beside it.
    bool reading = false;
    bool writing = false;
    // Waits hold the Watch by shared pointer and can complete after libcurl dropped the socket;
    // this flag tells them to leave it alone.
    bool removed = false;
};

class CurlCall;

struct Upstream::Impl {
    Impl(asio::io_context& io, std::string proxy) : io(io), timer(io), proxy(std::move(proxy)) {
        global_init();
        multi = curl_multi_init();
        if (!multi) throw base::Error(base::ErrorKind::unavailable, "cannot start the provider client");
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    }
    ~Impl();

    static int on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
        static_cast<Impl*>(self)->watch(fd, what);
        return 0;
    }
    static int on_timer(CURLM*, long timeout_ms, void* self) {
        auto* impl = static_cast<Impl*>(self);
        // libcurl passes -1 to delete the timer. Otherwise `expires_after` cancels the earlier
        // wait, so a new timeout replaces the old one. Even a timeout of 0 goes through the event
        // loop, because libcurl must not be called again from inside its own callback.
        if (timeout_ms < 0) {
            impl->timer.cancel();
            return 0;
        }
        impl->timer.expires_after(std::chrono::milliseconds(timeout_ms));
        impl->timer.async_wait([impl](const boost::system::error_code& ec) {
            if (!ec) impl->act(CURL_SOCKET_TIMEOUT, 0);
        });
        return 0;
    }

    void watch(curl_socket_t fd, int what) {
        auto it = watches.find(fd);
        if (what == CURL_POLL_REMOVE) {
            if (it == watches.end()) return;
            auto w = it->second;
            // Set before cancelling, since a wait that already completed successfully may be
            // queued and would not see the cancellation.
            w->removed = true;
            boost::system::error_code ignored;
            w->descriptor.cancel(ignored);
            w->descriptor.release(); // libcurl closes the socket itself
            watches.erase(it);
            return;
        }
        std::shared_ptr<Watch> w;
        if (it == watches.end()) {
            w = std::make_shared<Watch>(io, fd);
            watches.emplace(fd, w);
        } else {
            w = it->second;
        }
        w->what = what;
        arm(w);
    }

    // Asio waits fire once, so each handler arms the next after libcurl has acted. The mask
    // decides the directions: CURL_POLL_INOUT is 3 and starts both waits, CURL_POLL_IN is 1 and
    // starts only the read.
    void arm(const std::shared_ptr<Watch>& w) {
        if ((w->what & CURL_POLL_IN) && !w->reading) {
            w->reading = true;
            w->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                     [this, w](const boost::system::error_code& ec) {
                                         w->reading = false;
                                         if (ec || w->removed) return;
                                         act(w->fd, CURL_CSELECT_IN);
                                         // `act` can lead back into `watch`, which may have
                                         // removed this socket or changed its mask, so both are
                                         // looked at afresh here.
                                         if (!w->removed) arm(w);
                                     });
        }
        if ((w->what & CURL_POLL_OUT) && !w->writing) {
            w->writing = true;
            w->descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                                     [this, w](const boost::system::error_code& ec) {
                                         w->writing = false;
                                         if (ec || w->removed) return;
                                         act(w->fd, CURL_CSELECT_OUT);
                                         if (!w->removed) arm(w);
                                     });
        }
    }

    void act(curl_socket_t fd, int events) {
        int running = 0;
        curl_multi_socket_action(multi, fd, events, &running);
        // libcurl only queues the news that a transfer ended, so the queue is read after every
        // step; otherwise a reader would stay suspended.
        finish_done();
    }

    void finish_done();

    asio::io_context& io;
    asio::steady_timer timer;
    std::string proxy;
    CURLM* multi = nullptr;
    std::map<curl_socket_t, std::shared_ptr<Watch>> watches;
};

class CurlCall : public UpstreamCall {
public:
    CurlCall(Upstream::Impl& impl, UpstreamRequest request)
        : impl_(impl), request_(std::move(request)), wake_(impl.io) {
        easy_ = curl_easy_init();
        if (!easy_) throw base::Error(base::ErrorKind::unavailable, "cannot start a provider call");
        for (const auto& h : request_.headers) headers_ = curl_slist_append(headers_, h.c_str());
        curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        if (request_.get) {
            curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(easy_, CURLOPT_POST, 1L);
            // libcurl keeps this pointer without copying the body, so `request_` must stay
            // unchanged while the transfer runs. The explicit size lets a body contain zero bytes.
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data());
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
        }
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlCall::on_body);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlCall::on_header);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        // Lets `finish_done` get from a finished easy handle back to its call.
        curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request_.connect_timeout.count()));
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
        // A reply that stalls for two minutes is given up.
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, 120L);
        if (!impl_.proxy.empty()) curl_easy_setopt(easy_, CURLOPT_PROXY, impl_.proxy.c_str());
        if (curl_multi_add_handle(impl_.multi, easy_) != CURLM_OK) {
            // No throw here: the caller gets a call that has already ended, whose `next()` returns
            // nullopt and whose `failure()` says why.
            ended_ = true;
            failure_ = "cannot start the provider call";
        } else {
            added_ = true;
        }
    }

    ~CurlCall() override {
        // The handle must leave the multi handle before it is cleaned up, and the header list is
        // freed last because the handle refers to it.
        if (added_) curl_multi_remove_handle(impl_.multi, easy_);
        curl_easy_cleanup(easy_);
        curl_slist_free_all(headers_);
    }

    asio::awaitable<std::optional<std::string>> next() override {
        for (;;) {
            // Checked before `ended_`, so bytes that arrived just before the end or a cancel are
            // still delivered. Pieces that arrive between two reads are joined: "ab" then "cd"
            // comes out as "abcd".
            if (!pending_.empty()) {
                std::string out = std::move(pending_);
                pending_.clear();
                co_return out;
            }
            if (ended_) co_return std::nullopt;
            boost::system::error_code ec;
            // The timer serves as a signal: it never expires by itself, and cancelling it wakes
            // the reader. Setting the expiry also cancels a wait already on it, so only one
            // `next()` may be pending per call.
            wake_.expires_at(asio::steady_timer::time_point::max());
            co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
    }
    int status() const override { return status_; }
    std::string header(const std::string& name) const override {
        auto it = reply_headers_.find(name);
        return it == reply_headers_.end() ? std::string() : it->second;
    }
    std::optional<std::string> failure() const override { return failure_; }
    void cancel() override {
        if (ended_) return;
        if (added_) curl_multi_remove_handle(impl_.multi, easy_);
        added_ = false;
        ended_ = true;
        if (!failure_) failure_ = "cancelled";
        wake_.cancel();
    }

    // The transfer ended inside libcurl.
    void done(CURLcode result) {
        if (added_) curl_multi_remove_handle(impl_.multi, easy_);
        added_ = false;
        // An HTTP error status such as 500 still ends with CURLE_OK, so `failure_` stays empty and
        // the caller has to look at `status()`.
        if (result != CURLE_OK) failure_ = curl_easy_strerror(result);
        ended_ = true;
        wake_.cancel();
    }

private:
    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        auto* call = static_cast<CurlCall*>(self);
        call->pending_.append(data, size * count);
        // Cancelling only queues the reader's resumption, so its code does not run inside this
        // libcurl callback. Returning anything but the full byte count would abort the transfer.
        call->wake_.cancel();
        return size * count;
    }
    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        auto* call = static_cast<CurlCall*>(self);
        std::string line(data, size * count);
        if (line.rfind("HTTP/", 0) == 0) {
            // A new head (after a proxy's or an interim reply's).
            auto space = line.find(' ');
            // For "HTTP/1.1 200 OK" the space is at index 8, and `atoi` reads 200 from index 9,
            // stopping at the next space.
            call->status_ = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
            call->reply_headers_.clear();
        } else if (auto colon = line.find(':'); colon != std::string::npos) {
            // Splits at the first colon, so "X-Time: 10:30" keeps "10:30" as its value. A repeated
            // header keeps its last value.
            call->reply_headers_[lower(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
        }
        return size * count;
    }

    // A plain reference, so a call must be destroyed before the Upstream that made it.
    Upstream::Impl& impl_;
    UpstreamRequest request_;
    asio::steady_timer wake_;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    bool added_ = false;
    bool ended_ = false;
    int status_ = 0;
    std::map<std::string, std::string> reply_headers_;
    std::optional<std::string> failure_;
    std::string pending_;
};

void Upstream::Impl::finish_done() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        char* owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        // Copied out first, because `done` removes the handle from the multi handle, after which
        // the message is no longer valid.
        const CURLcode result = message->data.result;
        if (owner) reinterpret_cast<CurlCall*>(owner)->done(result);
    }
}

Upstream::Impl::~Impl() {
    timer.cancel();
    for (auto& [fd, w] : watches) {
        // Outstanding waits still hold their Watch and return on this flag before touching the
        // destroyed Impl. Releasing the descriptors leaves closing the sockets to libcurl.
        w->removed = true;
        w->descriptor.release();
    }
    curl_multi_cleanup(multi);
}

Upstream::Upstream(asio::io_context& io, std::string proxy) : impl_(std::make_shared<Impl>(io, std::move(proxy))) {}
Upstream::~Upstream() = default;

// libcurl holds only raw pointers to the call, so the caller must keep the returned pointer;
// dropping the last one ends the transfer.
std::shared_ptr<UpstreamCall> Upstream::post(UpstreamRequest request) {
    auto call = std::make_shared<CurlCall>(*impl_, std::move(request));
    // Kick libcurl so the connection starts before the first timer fires.
    impl_->act(CURL_SOCKET_TIMEOUT, 0);
    return call;
}

} // namespace penwold::assistant
