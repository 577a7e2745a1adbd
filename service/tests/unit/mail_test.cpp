// The feedback mail as it goes out: headers that outside text cannot add
// to, and a body that survives any text.

#include "mail/smtp.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

using namespace penwold::mail;

namespace {

std::string decode(const std::string& b64) {
    // Decoded base64 is never longer than its text, so this size is enough; the real length is set
    // at the end.
    std::string out(b64.size(), '\0');
    std::size_t len = 0;
    // CR and LF are skipped, so a body folded into lines decodes in one call. With no end pointer
    // given, libsodium reports failure if it stops before the end of the input.
    EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(), b64.size(),
                                "\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    out.resize(len);
    return out;
}

SmtpSettings settings() {
    SmtpSettings s;
    s.host = "smtp.example.com";
    s.from = "penwold@example.com";
    s.to = {"a@example.com", "b@example.com"};
    return s;
}

TEST(Mail, OutsideTextNeverStartsAHeaderAndTheBodyKeepsIt) {
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)); // 2026-01-01, a Thursday
    // The subject tries to open a Bcc header with a line break and ends in a control character.
    // The body mixes bare LF with CRLF and holds a line with a single dot.
    Message m{"Help\r\nBcc: victim@evil.test\x01", "Line one\nBcc: not a header\r\n.\nlast line ünï\n"};
    const std::string text = build_message(settings(), m, at, "id1@example.com");

    const auto split = text.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    // The + 2 keeps the last header's CRLF. Without it the final find would return npos, npos + 2
    // would wrap to 1, and the loop below would not end.
    const std::string head = text.substr(0, split + 2);
    std::vector<std::string> names;
    for (std::size_t at_line = 0; at_line < head.size();) {
        auto end = head.find("\r\n", at_line);
        names.push_back(head.substr(at_line, head.find(':', at_line) - at_line));
        at_line = end + 2;
    }
    // The exact list proves that the Bcc text added no header of its own.
    EXPECT_EQ(names, (std::vector<std::string>{"Date", "From", "To", "Subject", "Message-ID", "MIME-Version",
                                               "Content-Type", "Content-Transfer-Encoding"}));
    // Each control character became one space: CR and LF give the two after Help, and \x01 gives
    // the one before the line end.
    EXPECT_NE(head.find("Subject: Help  Bcc: victim@evil.test \r\n"), std::string::npos);
    EXPECT_NE(head.find("Date: Thu, 01 Jan 2026 00:00:00 +0000\r\n"), std::string::npos);
    EXPECT_NE(head.find("To: a@example.com, b@example.com\r\n"), std::string::npos);

    // Base64 lines of at most 76 characters; the text with CRLF line ends.
    const std::string body = text.substr(split + 4);
    for (std::size_t at_line = 0; at_line < body.size();) {
        auto end = body.find("\r\n", at_line);
        EXPECT_LE(end - at_line, 76u);
        at_line = end + 2;
    }
    // A bare LF is sent as CRLF and an existing CRLF is not doubled. The lone dot comes back
    // unchanged; base64 has no dot in its alphabet, so no encoded line can look like the end of
    // SMTP data.
    EXPECT_EQ(decode(body), "Line one\r\nBcc: not a header\r\n.\r\nlast line ünï\r\n");
}

TEST(Mail, ASubjectBeyondAsciiIsAnEncodedWord) {
    Message m{"Où est la corbeille ?", "x"};
    const std::string text = build_message(settings(), m, std::chrono::system_clock::now(), "id@example.com");
    const auto start = text.find("Subject: =?UTF-8?B?");
    ASSERT_NE(start, std::string::npos);
    // 19 is the length of the prefix searched for above: 9 characters for "Subject: " and 10 for
    // "=?UTF-8?B?". Base64 contains no question mark, so the next "?=" closes the word.
    const auto word = text.substr(start + 19, text.find("?=", start + 19) - start - 19);
    EXPECT_EQ(decode(word), "Où est la corbeille ?");
}

TEST(Mail, AddressesAreBareAndSingleLine) {
    for (const char* good : {"a@b.c", "first.last+tag@example.co.uk"}) EXPECT_TRUE(valid_address(good)) << good;
    // Display names, spaces, commas and line breaks are refused because an address is written into
    // the To header as it stands, where a comma separates recipients.
    for (const char* bad : {"", "no-at", "@b.c", "a@", "a@b@c", "A <a@b.c>", "a@b.c\r\nBcc: x@y", "a b@c.d", "a,b@c.d"})
        EXPECT_FALSE(valid_address(bad)) << bad;
}

TEST(Mail, AnUnconfiguredMailerRefusesWithoutTryingTheNetwork) {
    SmtpMailer mailer(SmtpSettings{});
    EXPECT_FALSE(mailer.configured());
    // send returns a value when it fails, so has_value() being true is the refusal.
    EXPECT_TRUE(mailer.send({"s", "b"}).has_value());
}

} // namespace
