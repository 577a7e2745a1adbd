#pragma once

// The browser sign-in's way back into the host. `begin_sign_in` opens a small
// HTTP listener on 127.0.0.1 and answers its port; the browser is redirected
// there at the end of the sign-in; `await_sign_in` answers the redirect's
// query string. The host reads nothing of the query: checking it is the
// page's business.

#include "base/clock.h"
#include "base/error_or.h"
#include "signin/foreground.h"
#include "signin/pending_sign_in.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::signin {

inline const std::vector<std::uint16_t> callback_ports{5280, 5281, 5282, 5283};

inline constexpr std::string_view no_sign_in_waiting_text = "no sign-in is waiting";
inline constexpr std::string_view not_completed_text = "the sign-in was not completed";

using LogSink = std::function<void(std::string_view)>;

struct Options {
    // Tried in this order; the first that binds wins.
    std::vector<std::uint16_t> ports{callback_ports};
    // How often a listener looks at its stop flag and its deadline, and how
    // often a waiting command looks at its clock.
    std::chrono::milliseconds poll_interval{250};
    // How long a connection may take to send its request line and headers.
    std::chrono::milliseconds receive_timeout{250};
    // A listener closes this long after it opened.
    std::chrono::milliseconds listener_timeout{std::chrono::seconds(300)};
    // `await_sign_in` gives up after waiting this long.
    std::chrono::milliseconds await_timeout{std::chrono::seconds(300)};
    // Defaults to the steady clock.
    std::shared_ptr<const Clock> clock;
    // Receives the Info lines; defaults to the host log.
    LogSink log;
};

// Owns the sign-in for the host's lifetime. Its end stops every listener
// still open and waits for their threads; a wait still running then answers
// "the sign-in was not completed" at once.
class LoopbackSignIn {
public:
    class Shared;

    // What a command body keeps: it stays usable after the LoopbackSignIn is
    // gone (a task queued late must not touch freed memory), and then refuses
    // to open listeners.
    class Handle {
    public:
        // Stops the previous listener, opens a new one on the first free
        // callback port and answers that port.
        ErrorOr<std::uint16_t> begin_sign_in() const;
        // Takes the latest listener's channel and waits for its redirect.
        // Blocks the calling thread for up to the await timeout.
        ErrorOr<std::string> await_sign_in() const;

    private:
        friend class LoopbackSignIn;
        explicit Handle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        std::shared_ptr<Shared> shared_;
    };

    // `foreground` may be null (no window to raise); it must outlive this.
    explicit LoopbackSignIn(Foreground* foreground, Options options = {});
    ~LoopbackSignIn();

    LoopbackSignIn(const LoopbackSignIn&) = delete;
    LoopbackSignIn& operator=(const LoopbackSignIn&) = delete;

    ErrorOr<std::uint16_t> begin_sign_in() { return handle().begin_sign_in(); }
    ErrorOr<std::string> await_sign_in() { return handle().await_sign_in(); }

    Handle handle() const { return Handle(shared_); }
    // What the end does, earlier: every listener stops, a wait still running
    // answers at once, and no new listener opens. For the host's way out,
    // before it waits for its task pool.
    void shut_down();
    PendingSignIn& pending();

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace penwold::signin
