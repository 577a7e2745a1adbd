#pragma once

// Mail delivery for the service (feedback goes to the team's inbox): the
// SMTP settings, an RFC 5322 message builder, and a sender over libcurl.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::mail {

enum class TlsMode {
    starttls, // plain connection upgraded with STARTTLS, refused without it (the default)
    tls,      // TLS from the first byte (smtps, usually port 465)
    none,     // no encryption: only for a relay on the same machine
};

struct SmtpSettings {
    std::string host; // empty: delivery is off
    std::uint16_t port = 587;
    TlsMode tls = TlsMode::starttls;
    std::string user;            // empty: no authentication
    std::string password;        // never logged
    std::string from;            // envelope and header sender, a bare address
    std::vector<std::string> to; // recipients, bare addresses

    bool configured() const { return !host.empty() && !from.empty() && !to.empty(); }
};

// A bare mail address as the settings take it: local@domain, printable
// ASCII, no spaces, angle brackets, commas or line breaks.
bool valid_address(std::string_view address);

// Header text with every control character (CR and LF among them) turned
// into a space, so outside text can never start a header of its own.
std::string header_safe(std::string_view text);

struct Message {
    std::string subject;
    std::string body; // UTF-8 text
};

// The whole RFC 5322 message with CRLF line ends: Date, From, To, Subject
// (RFC 2047 encoded when not ASCII), Message-ID and a base64 UTF-8 body.
std::string build_message(const SmtpSettings& settings, const Message& message,
                          std::chrono::system_clock::time_point now, const std::string& message_id);

class Mailer {
public:
    virtual ~Mailer() = default;
    virtual bool configured() const = 0;
    // None when the message was accepted by the server; else why not.
    virtual std::optional<std::string> send(const Message& message) = 0;
};

// Sends through libcurl's SMTP support, one connection per message.
class SmtpMailer final : public Mailer {
public:
    explicit SmtpMailer(SmtpSettings settings);
    bool configured() const override { return settings_.configured(); }
    std::optional<std::string> send(const Message& message) override;

private:
    SmtpSettings settings_;
};

} // namespace penwold::mail
