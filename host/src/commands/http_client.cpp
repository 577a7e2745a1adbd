/*
 * Runs each sent HTTP request on its own thread and lets callers collect the answer in blocking
 * steps: open checks and stores a request, send starts it and waits for the final head, and
 * read_body is called until it reports the end. A successful send retires the request's id and
 * gives a new one for the body. The client's mutex guards the id maps; each transfer's own mutex
 * guards what its thread hands over. Callers hold a shared_ptr while waiting, so a cancel can drop
 * an id without destroying a transfer in use.
 */
#include "commands/http_client.h"

#include "base/text.h"

#include <atomic>
#include <condition_variable>
#include <curl/curl.h>
#include <deque>
#include <thread>

namespace penwold::commands {

namespace {

// How much of a body may wait unread before the transfer pauses.
constexpr std::size_t max_buffered_bytes = 8 * 1024 * 1024;
// The most one read hands to the page at once.
constexpr std::size_t max_chunk_bytes = 256 * 1024;
// Counts redirects followed: the twentieth is still followed, and a twenty-first fails the
// request.
constexpr int max_redirects = 20;

std::once_flag curl_initialised;

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A failed transfer in words for the writer; libcurl's own text goes to no one.
std::string transport_failure(CURLcode code, const Url& url) {
    // Only the origin goes into these messages; the URL's path and query stay out.
    std::string where = url.origin();
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "The address of " + where + " could not be found. Check your internet connection.";
    case CURLE_COULDNT_CONNECT:
        return where + " cannot be reached: nothing answered. It may be down, or this computer is offline.";
    case CURLE_OPERATION_TIMEDOUT:
        return where + " took too long to answer. Try again in a moment.";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return "The connection to " + where + " broke off before it answered. Try again in a moment.";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return "The secure connection to " + where + " could not be set up, so nothing was sent.";
    default:
        return "The request to " + where + " failed (" + std::string(curl_easy_strerror(code)) + ").";
    }
}

} // namespace

// One request with all its redirects. Its thread publishes the head, then body chunks, then
// finished, and waiters rely on that order. The thread uses a plain pointer to this object, so the
// object may go only after the thread has been joined.
struct HttpClient::Transfer {
    explicit Transfer(HttpScope scope) : scope(std::move(scope)) {}

    // Cancelling comes first because the thread may be waiting in on_body for buffer space that
    // nobody will free; a bare join could then hang.
    ~Transfer() {
        cancel();
        if (thread.joinable()) thread.join();
    }

    void cancel() {
        {
            // Under the lock, so that no waiter misses the wake-up.
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        wake.notify_all();
    }

    void start(std::string method, Url url, HeaderList headers, Bytes body) {
        thread = std::thread([this, method = std::move(method), url = std::move(url), headers = std::move(headers),
                              body = std::move(body)]() mutable {
            run(std::move(method), std::move(url), headers, std::move(body));
        });
    }

    void fail(std::string message) {
        std::lock_guard lock(mutex);
        // The first error is kept. Setting finished under the same lock means that a waiter who
        // sees it also sees the message.
        if (!error) error = std::move(message);
        finished = true;
        wake.notify_all();
    }

    void run(std::string method, Url url, const HeaderList& headers, Bytes body) {
        CURL* easy = curl_easy_init();
        if (!easy) {
            fail("could not start the HTTP request");
            return;
        }
        char error_buffer[CURL_ERROR_SIZE];
        for (int redirects = 0;; ++redirects) {
            // Clears the options of the previous hop but keeps the handle's open connections for
            // reuse. The attempt fields are cleared with it, so nothing from a redirect answer
            // leaks into the next one.
            curl_easy_reset(easy);
            attempt_status = 0;
            attempt_status_text.clear();
            attempt_headers.clear();
            attempt_is_redirect = false;
            error_buffer[0] = '\0';

            curl_easy_setopt(easy, CURLOPT_URL, url.text.c_str());
            // Keeps libcurl from using signals for timeouts, which would be unsafe with transfers
            // on several threads.
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
            // Redirects are followed here, one by one, so that every hop is
            // checked against the allowed URLs.
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
            if (method == "GET") {
                curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            } else if (method == "HEAD") {
                curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            } else {
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
                // libcurl keeps this pointer without copying, so body must stay unchanged until
                // the perform call returns. It also has to survive for a redirect that repeats the
                // request.
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body.data()));
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
                // Methods such as PUT go out as a POST with the method name replaced, which lets
                // them share the body handling.
                if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            }
            curl_slist* header_list = nullptr;
            bool typed = false;
            for (const auto& [name, value] : headers) {
                typed = typed || ascii_lower(name) == "content-type";
                // libcurl reads "Name:" with nothing after it as an order to remove that header;
                // "Name;" is its form for sending one with an empty value.
                std::string line = value.empty() ? name + ";" : name + ": " + value;
                header_list = curl_slist_append(header_list, line.c_str());
            }
            // libcurl labels every body it posts as a form; a request the
            // page gave no type goes out with none.
            if (!typed) header_list = curl_slist_append(header_list, "Content-Type:");
            // Removes the "Expect: 100-continue" that libcurl may add to larger bodies, which
            // would make it pause for an interim answer before sending.
            header_list = curl_slist_append(header_list, "Expect:");
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
            curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
            curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
            // Progress reporting is off by default, and on_progress, which stops a cancelled
            // transfer that is receiving nothing, would not be called.
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
            current = easy;

            CURLcode code = curl_easy_perform(easy);
            curl_slist_free_all(header_list);

            // Tested before the result code, because a cancel makes the callbacks abort the
            // transfer and libcurl then reports that as an ordinary failure.
            if (cancelled) {
                fail("the request was cancelled");
                break;
            }
            if (code != CURLE_OK) {
                fail(transport_failure(code, url));
                break;
            }
            if (attempt_is_redirect) {
                char* location = nullptr;
                curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
                if (redirects >= max_redirects) {
                    fail("too many redirects");
                    break;
                }
                // The next address is checked against the same scope as the first one before
                // anything is sent to it.
                auto next = scope.check(location ? location : "");
                if (next.is_error()) {
                    fail("refused a redirect: " + next.error().message());
                    break;
                }
                url = next.release_value();
                // A 303 turns every method except HEAD into GET, and a 301 or 302 does so for POST
                // only. The body is dropped in these cases; 307 and 308 repeat the method and body
                // unchanged.
                if (attempt_status == 303 || ((attempt_status == 301 || attempt_status == 302) && method == "POST")) {
                    if (method != "HEAD") method = "GET";
                    body.clear();
                }
                continue;
            }
            // Does nothing if a callback has already published. It must come before finished is
            // set, since send treats finished without a head as a failure, and before the lock,
            // since it takes the same mutex.
            publish_head();
            std::lock_guard lock(mutex);
            finished = true;
            wake.notify_all();
            break;
        }
        current = nullptr;
        curl_easy_cleanup(easy);
    }

    void publish_head() {
        std::lock_guard lock(mutex);
        // The first call wins: the header callback, the body callback and the end of run may all
        // get here for one answer.
        if (head_ready) return;
        head.status = attempt_status;
        head.status_text = attempt_status_text;
        char* effective = nullptr;
        if (current && curl_easy_getinfo(current, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            head.url = effective;
        head.headers = attempt_headers;
        head_ready = true;
        wake.notify_all();
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto& self = *static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // A new response block (an interim 1xx answer or a redirect came first).
            self.attempt_headers.clear();
            self.attempt_status = 0;
            self.attempt_status_text.clear();
            auto space = line.find(' ');
            if (space != std::string_view::npos) {
                auto rest = line.substr(space + 1);
                // For "HTTP/1.1 404 Not Found" the rest after the space is "404 Not Found": three
                // characters give the status and the text from the fifth on gives "Not Found".
                // HTTP/2 sends no text, which leaves it empty.
                self.attempt_status = std::strtol(std::string(rest.substr(0, 3)).c_str(), nullptr, 10);
                self.attempt_status_text = rest.size() > 4 ? std::string(trim(rest.substr(4))) : std::string();
            }
            return line.size();
        }
        if (line == "\r\n" || line == "\n") {
            // The blank line ends a block of headers. An interim 1xx block is not the answer, so
            // nothing is published and the next status line starts afresh.
            if (self.attempt_status < 200) return line.size();
            bool has_location = false;
            for (const auto& [name, value] : self.attempt_headers) {
                if (strcasecmp(name.c_str(), "location") == 0) has_location = true;
            }
            // A redirect status without a Location header counts as the final answer and goes to
            // the caller with its body.
            self.attempt_is_redirect = is_redirect_status(self.attempt_status) && has_location;
            if (!self.attempt_is_redirect) self.publish_head();
            return line.size();
        }
        auto colon = line.find(':');
        if (colon != std::string_view::npos && colon > 0)
            self.attempt_headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                              std::string(trim(line.substr(colon + 1))));
        return line.size();
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto& self = *static_cast<Transfer*>(user);
        size_t length = size * count;
        // The body of a redirect is read and thrown away; returning the full length tells libcurl
        // to carry on.
        if (self.attempt_is_redirect) return length;
        self.publish_head();
        std::unique_lock lock(self.mutex);
        // Blocks the transfer thread while the buffer is full, which stops reading from the server
        // until read_body makes room. The test comes before the append, so the total can pass the
        // limit by less than one chunk.
        self.wake.wait(lock, [&] { return self.cancelled || self.buffered < max_buffered_bytes; });
        // Taking fewer bytes than offered makes libcurl abort the transfer.
        if (self.cancelled) return 0;
        self.chunks.emplace_back(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + length);
        self.buffered += length;
        self.wake.notify_all();
        return length;
    }

    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Transfer*>(user)->cancelled ? 1 : 0;
    }

    HttpScope scope;
    std::thread thread;
    // Atomic because on_progress and run read it without the lock.
    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    // Shared by send waiting for the head, read_body waiting for data and on_body waiting for
    // room. That is why every signal is notify_all: waking just one could pick a waiter whose
    // condition is still false.
    std::condition_variable wake;
    bool head_ready{false};
    bool finished{false};
    std::optional<std::string> error;
    HttpHead head;
    std::deque<Bytes> chunks;
    std::size_t buffered{0};

    // Touched only by the transfer thread.
    CURL* current{nullptr};
    long attempt_status{0};
    std::string attempt_status_text;
    HeaderList attempt_headers;
    bool attempt_is_redirect{false};
};

// What open stored until send uses it. The entry stays in the map while send waits, so that
// cancel_request can reach the transfer.
struct HttpClient::PendingRequest {
    std::string method;
    Url url;
    HeaderList headers;
    Bytes body;
    std::shared_ptr<Transfer> transfer; // once sent
    bool cancelled{false};
};

HttpClient::HttpClient(HttpScope scope) : scope_(std::move(scope)) {
    // libcurl's global setup runs once per process, however many clients are made.
    std::call_once(curl_initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::~HttpClient() {
    shutdown();
}

ErrorOr<std::uint64_t> HttpClient::open(std::string method, std::string url_text, HeaderList headers,
                                        std::optional<Bytes> body) {
    // Upper case is needed because run compares with "GET", "HEAD" and "POST" exactly.
    for (auto& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (method.empty() || method.find_first_of(" \t\r\n") != std::string::npos)
        return Error("invalid HTTP method \"" + method + "\"");
    for (const auto& [name, value] : headers) {
        // A line break would end the header early and turn the remainder into another header; a
        // colon in the name would move the point where the value starts.
        if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            return Error("invalid HTTP header \"" + name + "\"");
    }
    auto url = TRY(scope_.check(url_text));
    auto request = std::make_shared<PendingRequest>();
    request->method = std::move(method);
    request->url = std::move(url);
    request->headers = std::move(headers);
    request->body = body.value_or(Bytes{});
    std::lock_guard lock(mutex_);
    auto id = next_id_++;
    requests_.emplace(id, std::move(request));
    return id;
}

ErrorOr<HttpHead> HttpClient::send(std::uint64_t request_id) {
    std::shared_ptr<Transfer> transfer;
    {
        std::lock_guard lock(mutex_);
        auto it = requests_.find(request_id);
        if (it == requests_.end()) return Error("no HTTP request with id " + std::to_string(request_id));
        auto& request = *it->second;
        // Catches a second send while the first is still waiting. The body was moved into the
        // transfer, so the request could not be repeated from here.
        if (request.transfer) return Error("the HTTP request " + std::to_string(request_id) + " was already sent");
        transfer = std::make_shared<Transfer>(scope_);
        request.transfer = transfer;
        transfer->start(request.method, request.url, request.headers, std::move(request.body));
    }

    HttpHead head;
    {
        std::unique_lock lock(transfer->mutex);
        transfer->wake.wait(lock, [&] { return transfer->head_ready || transfer->finished || transfer->cancelled; });
        if (!transfer->head_ready) {
            // Released before the client's mutex is taken: the order is client first, transfer
            // second, as the lines below do, and the reverse could deadlock.
            lock.unlock();
            std::lock_guard client_lock(mutex_);
            requests_.erase(request_id);
            if (transfer->cancelled) return Error("the request was cancelled");
            std::lock_guard again(transfer->mutex);
            return Error(transfer->error.value_or("the request failed"));
        }
        head = transfer->head;
    }

    std::lock_guard lock(mutex_);
    requests_.erase(request_id);
    if (transfer->cancelled) return Error("the request was cancelled");
    // Requests and bodies draw ids from one counter, so an id never names both.
    head.body_id = next_id_++;
    bodies_.emplace(head.body_id, transfer);
    return head;
}

ErrorOr<Bytes> HttpClient::read_body(std::uint64_t body_id) {
    std::shared_ptr<Transfer> transfer;
    {
        std::lock_guard lock(mutex_);
        auto it = bodies_.find(body_id);
        if (it == bodies_.end()) return Error("no HTTP body with id " + std::to_string(body_id));
        // This copy keeps the transfer alive if cancel_body removes the id during the wait.
        transfer = it->second;
    }

    Bytes reply;
    std::optional<std::string> failure;
    {
        std::unique_lock lock(transfer->mutex);
        transfer->wake.wait(lock,
                            [&] { return !transfer->chunks.empty() || transfer->finished || transfer->cancelled; });
        // Buffered data goes out before any failure or cancellation is reported, so what arrived
        // ahead of an error is still delivered.
        if (!transfer->chunks.empty()) {
            // Whole chunks are taken until the limit is reached, so the last one may carry the
            // reply past it.
            while (!transfer->chunks.empty() && reply.size() < max_chunk_bytes) {
                auto& chunk = transfer->chunks.front();
                reply.insert(reply.end(), chunk.begin(), chunk.end());
                transfer->buffered -= chunk.size();
                transfer->chunks.pop_front();
            }
            transfer->wake.notify_all();
            // The last byte of each reply is a flag: 0 after data means read again, and a lone 1
            // means the body is over. The caller must strip it.
            reply.push_back(0);
            return reply;
        }
        if (transfer->cancelled)
            failure = "the body was cancelled";
        else if (transfer->error)
            failure = *transfer->error;
    }

    // The body is over: release the handle.
    std::shared_ptr<Transfer> released;
    {
        // The pointer is moved out so that the transfer's destructor, which joins its thread, runs
        // after the mutex is released and holds up no other request.
        std::lock_guard lock(mutex_);
        if (auto it = bodies_.find(body_id); it != bodies_.end()) {
            released = std::move(it->second);
            bodies_.erase(it);
        }
    }
    if (failure) return Error(*failure);
    return Bytes{1};
}

void HttpClient::cancel_request(std::uint64_t request_id) {
    std::shared_ptr<PendingRequest> request;
    {
        std::lock_guard lock(mutex_);
        auto it = requests_.find(request_id);
        // An unknown id is ignored. This includes a request whose send has already returned; its
        // transfer is then reached through cancel_body.
        if (it == requests_.end()) return;
        request = it->second;
        requests_.erase(it);
    }
    // Wakes a send that is waiting for the head, which then returns an error. A request not yet
    // sent is simply dropped.
    if (request->transfer) request->transfer->cancel();
}

void HttpClient::cancel_body(std::uint64_t body_id) {
    std::shared_ptr<Transfer> transfer;
    {
        std::lock_guard lock(mutex_);
        auto it = bodies_.find(body_id);
        if (it == bodies_.end()) return;
        transfer = std::move(it->second);
        bodies_.erase(it);
    }
    // Called outside the client's mutex, as is the join that follows if this was the last
    // reference.
    transfer->cancel();
}

void HttpClient::shutdown() {
    std::map<std::uint64_t, std::shared_ptr<PendingRequest>> requests;
    std::map<std::uint64_t, std::shared_ptr<Transfer>> bodies;
    {
        std::lock_guard lock(mutex_);
        // Emptying the maps under the lock lets the cancelling and joining below run without it.
        requests.swap(requests_);
        bodies.swap(bodies_);
    }
    for (auto& [id, request] : requests) {
        if (request->transfer) request->transfer->cancel();
    }
    // All transfers are cancelled before the local maps are destroyed and their threads joined, so
    // the threads wind down together instead of one after another.
    for (auto& [id, transfer] : bodies) transfer->cancel();
}

} // namespace penwold::commands
