/*
 * Settles which start of the program owns the user's window: an exclusive flock picks the winner,
 * and a Unix socket beside it carries a later start's arguments there. claim checks the folder,
 * then alternates between trying the lock and trying hand_over until one works or patience runs
 * out. The winner gets a Primary, whose thread answers connections and passes their arguments to
 * the handler, or keeps them until one is set. Ownership rests on the lock alone, so the socket
 * file is replaced only while the lock is held.
 */
#include "instance/single_instance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace penwold::instance {

namespace {

// The most a later start may send: its arguments, NUL-separated.
constexpr std::size_t max_message_bytes = 64 * 1024;
constexpr int receive_timeout_ms = 2000;
constexpr const char* lock_name = "instance.lock";
constexpr const char* socket_name = "instance.sock";
constexpr const char* handed_over_reply = "ok\n";

// Reads errno, so call it before close or anything else that can change it.
Error system_error(const std::string& what) {
    return Error(what + ": " + std::strerror(errno));
}

// The folder must be ours alone: a directory (not a link), owned by this
// user, closed to everyone else.
ErrorOr<void> prepare_directory(const std::filesystem::path& directory) {
    // A folder that already exists is accepted here and judged by the checks below.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        return system_error("cannot create " + directory.string());
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) return system_error("cannot look at " + directory.string());
    // lstat does not follow links, so a link fails S_ISDIR. Mode 0750 & 077 leaves 050 and is
    // refused; 0700 leaves 0.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return Error(directory.string() + " is not a private folder of this user, so it cannot hold the instance lock");
    return {};
}

ErrorOr<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= keeps room for the final NUL: with Linux's 108-byte sun_path, the longest path is 107
    // bytes.
    if (path.native().size() >= sizeof(address.sun_path))
        return Error("the instance socket's path is too long: " + path.string());
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

// Sends the arguments to the running start; true when it took them.
bool hand_over(const std::filesystem::path& socket_path, const Arguments& arguments) {
    auto address = socket_address(socket_path);
    if (address.is_error()) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool taken = false;
    timeval timeout{receive_timeout_ms / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // A failed connect leaves taken false, and claim then tries the lock again.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof(sockaddr_un)) == 0) {
        std::string message;
        for (const auto& argument : arguments) {
            message += argument;
            // The last argument gets its NUL too, so empty ones survive: "a" and "" travel as a,
            // NUL, NUL.
            message += '\0';
        }
        bool sent = true;
        // send may take only part of the message, so the loop goes on from done. Without arguments
        // nothing is sent, and the reply still decides.
        for (std::size_t done = 0; sent && done < message.size();) {
            auto wrote = ::send(fd, message.data() + done, message.size() - done, MSG_NOSIGNAL);
            sent = wrote > 0;
            done += sent ? static_cast<std::size_t>(wrote) : 0;
        }
        ::shutdown(fd, SHUT_WR);
        // Shutting the write side marks the end of the message; the listener replies only once it
        // has seen that.
        char reply[8] = {};
        auto got = sent ? ::recv(fd, reply, sizeof reply - 1, 0) : -1;
        taken = got > 0 && std::string_view(reply, static_cast<std::size_t>(got)) == handed_over_reply;
    }
    ::close(fd);
    return taken;
}

// Each NUL closes one argument, so a, NUL, NUL gives "a" and ""; bytes after the last NUL are
// dropped.
Arguments split_arguments(const std::string& message) {
    Arguments arguments;
    std::size_t start = 0;
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\0') {
            arguments.emplace_back(message, start, i - start);
            start = i + 1;
        }
    }
    return arguments;
}

} // namespace

// Primary's constructor is private and std::make_unique cannot reach it; this friend can.
struct Access {
    static std::unique_ptr<Primary> make(int lock_fd, int listen_fd, std::filesystem::path socket_path) {
        return std::unique_ptr<Primary>(new Primary(lock_fd, listen_fd, std::move(socket_path)));
    }
};

std::filesystem::path default_directory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime && std::filesystem::path(runtime).is_absolute())
        return std::filesystem::path(runtime) / "penwold";
    return std::filesystem::path("/tmp") / ("penwold-" + std::to_string(::getuid()));
}

Primary::Primary(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {
    // Without the pipe the listener could never be stopped: the lock is held
    // all the same, and later starts wait for this one to end.
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
        stop_pipe_[0] = stop_pipe_[1] = -1;
        return;
    }
    // Started last, because listen uses the pipe and the socket at once.
    thread_ = std::thread([this] { listen(); });
}

// The listener ends before its pipe is closed, and the lock goes last, after the socket file has
// been removed.
Primary::~Primary() {
    stop_listening();
    for (int fd : stop_pipe_)
        if (fd >= 0) ::close(fd);
    ::close(lock_fd_);
}

// Early arguments are taken out under the mutex but handed over after its release, on the caller's
// thread.
void Primary::set_handler(OtherStartHandler handler) {
    std::deque<Arguments> early;
    {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
        early.swap(early_);
    }
    for (auto& arguments : early) handler_(std::move(arguments));
}

void Primary::deliver(Arguments arguments) {
    OtherStartHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (!handler_) {
            early_.push_back(std::move(arguments));
            return;
        }
        // Calling a copy outside the mutex keeps a slow handler from blocking set_handler.
        handler = handler_;
    }
    handler(std::move(arguments));
}

void Primary::stop_listening() {
    // -1 means already stopped, which makes the destructor's second call harmless.
    if (listen_fd_ < 0) return;
    if (thread_.joinable()) {
        char wake = 1;
        // The byte wakes the endless poll. The join must finish before the socket closes, so the
        // listener's own thread must never call this.
        [[maybe_unused]] auto ignored = ::write(stop_pipe_[1], &wake, 1);
        thread_.join();
    }
    // Unlinked first, so that a later start never connects to a socket
    // nobody will answer.
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
    listen_fd_ = -1;
}

void Primary::listen() {
    for (;;) {
        pollfd watched[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before accept, so a stop wins over a connection that is also waiting.
        if (watched[1].revents) return;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Only this user's own programs may ask.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        // A client that sends nothing for two seconds is dropped, as this one thread serves all
        // connections in turn.
        timeval timeout{receive_timeout_ms / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string message;
        char chunk[4096];
        bool complete = false;
        // Exactly 65536 bytes still pass if the end follows. One more read can bring the total to
        // at most 69632, and then the client is closed without a reply.
        while (message.size() <= max_message_bytes) {
            auto got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got == 0) {
                complete = true;
                break;
            }
            if (got < 0) break;
            message.append(chunk, static_cast<std::size_t>(got));
        }
        // The reply goes out before deliver, so the later start need not wait for the handler.
        if (complete) {
            ::send(fd, handed_over_reply, std::strlen(handed_over_reply), MSG_NOSIGNAL);
            ::close(fd);
            deliver(split_arguments(message));
            continue;
        }
        ::close(fd);
    }
}

ErrorOr<Claim> claim(const std::filesystem::path& directory, const Arguments& arguments, HandOver mode,
                     std::chrono::milliseconds patience) {
    TRY(prepare_directory(directory));
    auto lock_path = directory / lock_name;
    auto socket_path = directory / socket_name;
    auto address = TRY(socket_address(socket_path));

    // The file's existence means nothing; only the flock counts, and the kernel drops it when the
    // holder ends, even by a crash. O_CLOEXEC frees it on a restart through execv too.
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return system_error("cannot open " + lock_path.string());

    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;
        // EWOULDBLOCK means another start holds the lock; other errors would not pass by waiting.
        if (errno != EWOULDBLOCK) {
            auto error = system_error("cannot lock " + lock_path.string());
            ::close(lock_fd);
            return error;
        }
        // This can fail while the holder is not yet listening or is closing, hence the retry. The
        // empty Claim tells the caller to end.
        if (mode == HandOver::Yes && hand_over(socket_path, arguments)) {
            ::close(lock_fd);
            return Claim{};
        }
        // Tested after the attempts, so even zero patience gets one try.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(lock_fd);
            return Error("Penwold is already running but did not answer; close it and start again");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // Ours now: whatever socket file is left belongs to a start that ended.
    ::unlink(socket_path.c_str());
    int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) {
        auto error = system_error("cannot open the instance socket");
        ::close(lock_fd);
        return error;
    }
    // bind refuses a path that exists, which is why the old file had to go first.
    if (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd, 8) != 0) {
        auto error = system_error("cannot listen on " + socket_path.string());
        ::close(listen_fd);
        ::close(lock_fd);
        return error;
    }
    // From here the Primary owns both descriptors and closes them.
    return Claim{Access::make(lock_fd, listen_fd, std::move(socket_path))};
}

} // namespace penwold::instance
