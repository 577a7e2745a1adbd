/*
 * Turns a subject and body into a complete mail message and delivers it over SMTP with libcurl.
 * Sending first builds the whole message in memory, then hands libcurl the envelope addresses and
 * a read callback that feeds it the text piece by piece. Headers pass through one cleaning step
 * and the body through line-end conversion and base64, so the wire text is plain ASCII apart from
 * non-ASCII bytes in addresses or the message id. Failures come back as text, and success as an
 * empty optional.
 */
#include "mail/smtp.hpp"

#include "base/random.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

namespace penwold::mail {

namespace {

std::string base64(std::string_view bytes) {
    if (bytes.empty()) return {};
    // The length libsodium reports includes the closing NUL: 3 bytes need 4 characters but give 5
    // here. The resize below drops the surplus.
    const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(size, '\0');
    sodium_bin2base64(out.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// UTF-8 bytes fail whether char is signed (they are negative) or unsigned (they exceed 0x7e). An
// empty string passes.
bool ascii_printable(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// RFC 5322 date in UTC: "Thu, 18 Dec 2025 14:05:09 +0000".
std::string mail_date(std::chrono::system_clock::time_point now) {
    // Fixed tables keep the names English; strftime's names follow the process locale.
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// A subject as an RFC 2047 encoded word when it is not plain ASCII.
std::string encoded_subject(const std::string& subject) {
    if (ascii_printable(subject)) return subject;
    // "é" is the bytes C3 A9, so it becomes "=?UTF-8?B?w6k=?=".
    return "=?UTF-8?B?" + base64(subject) + "?=";
}

// The message and how far libcurl has read it; `at` never passes the end of `data`.
struct Upload {
    std::string data;
    std::size_t at = 0;
};

// libcurl's read callback: copies what fits and moves the cursor. With room for 16384 bytes, a
// 40000-byte message goes out as 16384, 16384 and 7232; a further call returns 0, which means end
// of data.
std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, upload->data.size() - upload->at);
    std::memcpy(buffer, upload->data.data() + upload->at, n);
    upload->at += n;
    return n;
}

std::once_flag curl_ready;

} // namespace

bool valid_address(std::string_view address) {
    if (address.empty() || address.size() > 254 || !ascii_printable(address)) return false;
    if (address.find_first_of(" <>,;\"()[]\\") != std::string_view::npos) return false;
    const auto at = address.find('@');
    // Exactly one @ with text on both sides: "a@b" passes, while "@b", "a@" and "a@b@c" do not.
    return at != std::string_view::npos && at > 0 && at + 1 < address.size() &&
           address.find('@', at + 1) == std::string_view::npos;
}

// Replaces byte for byte, so the length stays the same: "a\r\nBcc: x" becomes "a  Bcc: x". The
// unsigned cast keeps UTF-8 bytes from counting as control characters.
std::string header_safe(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return out;
}

// The time and id are passed in, so equal arguments give an identical message.
std::string build_message(const SmtpSettings& settings, const Message& message,
                          std::chrono::system_clock::time_point now, const std::string& message_id) {
    std::string to;
    for (const auto& r : settings.to) {
        if (!to.empty()) to += ", ";
        to += header_safe(r);
    }
    std::string out;
    out += "Date: " + mail_date(now) + "\r\n";
    out += "From: " + header_safe(settings.from) + "\r\n";
    out += "To: " + to + "\r\n";
    // Cleaning comes before encoding; otherwise a tab or line break would make an ASCII subject
    // count as non-ASCII and travel inside the base64.
    out += "Subject: " + encoded_subject(header_safe(message.subject)) + "\r\n";
    out += "Message-ID: <" + header_safe(message_id) + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "\r\n";
    // Line ends of the text become CRLF before encoding, as text/plain wants.
    std::string text;
    for (std::size_t i = 0; i < message.body.size(); ++i) {
        char c = message.body[i];
        if (c == '\r') {
            if (i + 1 < message.body.size() && message.body[i + 1] == '\n') ++i;
            text += "\r\n";
        } else if (c == '\n') {
            text += "\r\n";
        } else {
            text += c;
        }
    }
    const std::string encoded = base64(text);
    // MIME allows at most 76 characters on a base64 line: a 100-byte text encodes to 136
    // characters, sent as lines of 76 and 60.
    for (std::size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + "\r\n";
    return out;
}

SmtpMailer::SmtpMailer(SmtpSettings settings) : settings_(std::move(settings)) {
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> SmtpMailer::send(const Message& message) {
    if (!configured()) return "mail delivery is not configured";
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return "could not start the mail client";

    // Without an @, find gives npos and adding 1 wraps to 0, so the whole sender serves as the
    // domain.
    const std::string domain = settings_.from.substr(settings_.from.find('@') + 1);
    Upload upload{
            build_message(settings_, message, std::chrono::system_clock::now(), base::random_id() + "@" + domain)};
    const bool implicit_tls = settings_.tls == TlsMode::tls;
    std::string host = settings_.host;
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    const std::string url =
            std::string(implicit_tls ? "smtps://" : "smtp://") + host + ":" + std::to_string(settings_.port);

    curl_slist* recipients = nullptr;
    for (const auto& r : settings_.to) recipients = curl_slist_append(recipients, ("<" + r + ">").c_str());
    // libcurl keeps the list by pointer, as it does `upload` and `error`, so all three must live
    // until the transfer ends.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients_owner(recipients, curl_slist_free_all);
    const std::string from = "<" + settings_.from + ">";
    char error[CURL_ERROR_SIZE] = {0};

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.data.size()));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a process with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // ALL makes the transfer fail when the server offers no STARTTLS, rather than carry on
    // unencrypted.
    if (settings_.tls == TlsMode::starttls) curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!settings_.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
    }
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return std::nullopt;
    // The buffer holds the more specific reason but may stay empty; then the general text for the
    // code is used.
    std::string why = error[0] ? error : curl_easy_strerror(rc);
    return why;
}

} // namespace penwold::mail
