#pragma once

// A tiny SMTP server on loopback for tests: it speaks enough of the real
// protocol (greeting, EHLO/HELO, AUTH PLAIN, MAIL FROM, RCPT TO, DATA, QUIT, RSET, NOOP)
// for a client such as libcurl, and records every message it accepts.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace penwold::testing {

struct ReceivedMail {
    std::string mail_from;            // the address inside MAIL FROM:<...>
    std::vector<std::string> rcpt_to; // the addresses inside RCPT TO:<...>
    std::string data;                 // what came after DATA, dot-unstuffed, without the final "."
};

class FakeSmtpServer {
public:
    struct Options {
        // Answer RCPT TO with 550, so the delivery fails.
        bool refuse_recipients = false;
    };
    explicit FakeSmtpServer(Options options);
    FakeSmtpServer() : FakeSmtpServer(Options{}) {}
    ~FakeSmtpServer();
    FakeSmtpServer(const FakeSmtpServer&) = delete;
    FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::vector<ReceivedMail> messages() const;
    // The commands the client sent, in order (one line each, without CRLF).
    std::vector<std::string> commands() const;
    // The base64 AUTH PLAIN responses the client sent.
    std::vector<std::string> auth_plain() const;

private:
    void serve();
    void session(int fd);

    Options options_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<ReceivedMail> messages_;
    std::vector<std::string> commands_;
    std::vector<std::string> auth_plain_;
};

} // namespace penwold::testing
