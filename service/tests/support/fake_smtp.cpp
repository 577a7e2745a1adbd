/*
 * Plays the server side of SMTP on a loopback port and keeps what clients send for tests to
 * inspect. The constructor binds the port and starts one thread, which accepts connections and
 * runs each session to its end before taking the next. Sessions append to the recorded lists under
 * a mutex, and the accessors return copies under the same mutex, so a test may read them while a
 * client is still connected.
 */
#include "fake_smtp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace penwold::testing {

namespace {

// send may take only part of the data, so the loop advances until nothing is left. MSG_NOSIGNAL
// turns a vanished peer into an error return instead of a SIGPIPE that would end the test program.
void send_line(int fd, const std::string& line) {
    std::string out = line + "\r\n";
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Reads one CRLF-terminated line (without it); false when the peer left.
bool read_line(int fd, std::string& buffer, std::string& line) {
    while (true) {
        auto end = buffer.find("\r\n");
        if (end != std::string::npos) {
            // Only the first line is taken out. One recv can bring several lines, and the rest
            // stays in the buffer for the next call, so a session must pass the same buffer each
            // time.
            line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            return true;
        }
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string address_in(const std::string& command) {
    auto open = command.find('<');
    auto close = command.find('>', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return command.substr(open + 1, close - open - 1);
}

} // namespace

FakeSmtpServer::FakeSmtpServer(Options options) : options_(options) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("fake smtp: socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reports below; tests can then run
    // side by side.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0)
        throw std::runtime_error("fake smtp: bind");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, once the socket is listening and port_ is set, since serve() uses the socket
    // at once.
    thread_ = std::thread([this] { serve(); });
}

FakeSmtpServer::~FakeSmtpServer() {
    // The flag has to be set before the join. An idle thread sees it within about 50 ms, but a
    // session in progress is finished first. The socket is closed only after the join because the
    // thread still polls it.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::vector<ReceivedMail> FakeSmtpServer::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> FakeSmtpServer::auth_plain() const {
    std::lock_guard lock(mutex_);
    return auth_plain_;
}

std::vector<std::string> FakeSmtpServer::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void FakeSmtpServer::serve() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The timeout exists so that the loop gets back to stopping_ even when no client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        session(fd);
        ::close(fd);
    }
}

void FakeSmtpServer::session(int fd) {
    // A silent client makes recv fail after 10 seconds, which ends the session and keeps the
    // destructor's join from hanging on it.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string buffer, line;
    ReceivedMail mail;
    send_line(fd, "220 fake.smtp.test ESMTP ready");
    while (read_line(fd, buffer, line)) {
        {
            // The lock covers only the push, so a test reading the lists does not wait on network
            // traffic.
            std::lock_guard lock(mutex_);
            commands_.push_back(line);
        }
        // Four letters are enough to tell the commands apart, and substr accepts a shorter line.
        // Upper-casing lets mail from work like MAIL FROM.
        const std::string verb = upper(line.substr(0, 4));
        if (verb == "EHLO") {
            send_line(fd, "250-fake.smtp.test");
            send_line(fd, "250-AUTH PLAIN");
            send_line(fd, "250 8BITMIME");
        } else if (verb == "AUTH") {
            // AUTH PLAIN, with the initial response or after a 334.
            std::string response = line.size() > 11 ? line.substr(11) : "";
            // "AUTH PLAIN " is 11 characters long, so anything after it is the initial response.
            // Otherwise the client sends it as a line of its own, which goes to auth_plain_ but
            // not to commands_.
            if (response.empty()) {
                send_line(fd, "334 ");
                if (!read_line(fd, buffer, response)) return;
            }
            {
                std::lock_guard lock(mutex_);
                auth_plain_.push_back(response);
            }
            send_line(fd, "235 Authentication successful");
        } else if (verb == "HELO" || verb == "NOOP") {
            send_line(fd, "250 OK");
        } else if (verb == "MAIL") {
            // A new MAIL drops the sender and recipients of the previous transaction, so one
            // connection can deliver several messages.
            mail = ReceivedMail{};
            mail.mail_from = address_in(line);
            send_line(fd, "250 OK");
        } else if (verb == "RCPT") {
            if (options_.refuse_recipients) {
                send_line(fd, "550 No such mailbox here");
                continue;
            }
            mail.rcpt_to.push_back(address_in(line));
            send_line(fd, "250 OK");
        } else if (verb == "DATA") {
            send_line(fd, "354 End data with <CR><LF>.<CR><LF>");
            std::string data;
            while (read_line(fd, buffer, line) && line != ".") {
                // Clients double a leading dot so that text cannot look like the end marker: "..x"
                // on the wire is stored as ".x".
                if (!line.empty() && line[0] == '.') line.erase(0, 1); // dot-unstuffing
                data += line + "\r\n";
            }
            mail.data = data;
            {
                std::lock_guard lock(mutex_);
                messages_.push_back(mail);
            }
            send_line(fd, "250 OK queued");
        } else if (verb == "RSET") {
            mail = ReceivedMail{};
            send_line(fd, "250 OK");
        } else if (verb == "QUIT") {
            send_line(fd, "221 Bye");
            return;
        } else {
            send_line(fd, "502 Command not implemented");
        }
    }
}

} // namespace penwold::testing
