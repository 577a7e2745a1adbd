#pragma once

// One window per user: the first start holds a lock and listens on a local
// socket beside it; a later start finds the lock taken, passes its
// arguments to the first over the socket (which brings its window to the
// front) and ends. Both live in a folder only the user can enter.

#include "base/error_or.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace penwold::instance {

using Arguments = std::vector<std::string>;
using OtherStartHandler = std::function<void(Arguments)>;

// $XDG_RUNTIME_DIR/penwold, else /tmp/penwold-<uid>.
std::filesystem::path default_directory();

// The running first start: the lock and the listener.
class Primary {
public:
    ~Primary();
    Primary(const Primary&) = delete;
    Primary& operator=(const Primary&) = delete;

    // Called on the listener's thread with each later start's arguments;
    // starts that came before the handler was set are handed to it at once.
    void set_handler(OtherStartHandler);

    // Stops answering later starts (they then wait for the lock), keeping
    // the lock until the process ends or this object goes.
    void stop_listening();

private:
    friend struct Access;
    Primary(int lock_fd, int listen_fd, std::filesystem::path socket_path);
    void listen();
    void deliver(Arguments);

    int lock_fd_;
    int listen_fd_;
    int stop_pipe_[2]{-1, -1};
    std::filesystem::path socket_path_;
    std::mutex mutex_;
    OtherStartHandler handler_;
    std::deque<Arguments> early_;
    std::thread thread_;
};

struct Claim {
    // Set when this start is the first; empty when a running one took over.
    std::unique_ptr<Primary> primary;
};

enum class HandOver {
    // A later start gives its arguments to the running one and ends.
    Yes,
    // A later start must be the window itself (a driven one): it waits for
    // the running one to end.
    No,
};

// Becomes the first start, or hands `arguments` to the running one. A first
// start that holds the lock but does not take the arguments (it is closing,
// or `hand_over` is No) is waited for up to `patience`; after that the claim
// fails.
ErrorOr<Claim> claim(const std::filesystem::path& directory, const Arguments& arguments,
                     HandOver hand_over = HandOver::Yes, std::chrono::milliseconds patience = std::chrono::seconds(5));

} // namespace penwold::instance
