/*
 * Keeps Dropbox tokens encrypted under one 32-byte key that the object holds for its lifetime. The
 * key arrives as text or from a file, and both paths end in the constructor, which checks its
 * length. After that, seal and open share nothing but the key, because each sealed string carries
 * its own nonce. Bad keys throw, while a sealed string that cannot be opened gives an empty
 * optional.
 */
#include "backups/token_box.hpp"

#include "base/error.hpp"
#include "base/random.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace penwold::backups {

namespace {

using base::Error;
using base::ErrorKind;

// open() skips this prefix by a fixed count of 3, so the two must change together.
constexpr const char* kPrefix = "s1.";

std::optional<std::string> from_hex(const std::string& text) {
    if (text.size() != 2 * crypto_secretbox_KEYBYTES) return std::nullopt;
    std::string out(crypto_secretbox_KEYBYTES, '\0');
    std::size_t len = 0;
    // With no end pointer to inspect, the length check also catches a parse that stopped early at
    // a non-hex character.
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                       &len, nullptr) != 0 ||
        len != out.size())
        return std::nullopt;
    return out;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

} // namespace

TokenBox::TokenBox(std::string key) : key_(std::move(key)) {
    base::ensure_sodium();
    // libsodium reads 32 bytes from key_.data() without knowing its size, so a shorter key would
    // be read past its end.
    if (key_.size() != crypto_secretbox_KEYBYTES)
        throw Error(ErrorKind::unavailable, "the Dropbox token key must be 32 bytes");
}

TokenBox TokenBox::from_text(const std::string& text) {
    const std::string t = trimmed(text);
    // The two forms cannot be confused: 64 hex digits are also legal Base64url, but would decode
    // to 48 bytes, not 32.
    if (auto key = from_hex(t)) return TokenBox(*key);
    if (auto key = base::base64url_decode(t); key && key->size() == crypto_secretbox_KEYBYTES) return TokenBox(*key);
    throw Error(ErrorKind::unavailable,
                "the Dropbox token key must be 32 bytes, written as 64 hex digits or in Base64url");
}

TokenBox TokenBox::from_file(const std::filesystem::path& path) {
    // The key may be generated below, before the constructor gets to start libsodium.
    base::ensure_sodium();
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        // Tests all group and other bits, so mode 0640 is refused (0640 & 077 is 040).
        if ((info.st_mode & 077) != 0)
            throw Error(ErrorKind::unavailable, "the Dropbox token key " + path.string() +
                                                        " is readable by others; make it private (chmod 600)");
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) throw Error(ErrorKind::unavailable, "cannot read the Dropbox token key " + path.string());
        return from_text(text.str());
    }
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    const std::string text = base::base64url_encode(key) + "\n";
    // O_EXCL makes creation fail if the file has appeared since the stat, so a key another process
    // just wrote is never overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) throw Error(ErrorKind::unavailable, "cannot create the Dropbox token key " + path.string());
    // The key must reach the disk before it seals anything, since tokens sealed under a lost key
    // cannot be opened.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) throw Error(ErrorKind::unavailable, "cannot write the Dropbox token key " + path.string());
    return TokenBox(key);
}

std::string TokenBox::seal(const std::string& plain) const {
    // Layout is nonce (24 bytes), MAC (16), then ciphertext as long as the text: 10 bytes make a
    // 50-byte box, 67 Base64url characters, 70 with the prefix.
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    // A fresh nonce per call is required by secretbox, and makes equal texts seal differently.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), out, reinterpret_cast<const unsigned char*>(key_.data()));
    return kPrefix + base::base64url_encode(box);
}

std::optional<std::string> TokenBox::open(const std::string& sealed) const {
    if (sealed.rfind(kPrefix, 0) != 0) return std::nullopt;
    auto box = base::base64url_decode(std::string_view(sealed).substr(3));
    // Without this check the subtraction below would wrap around; exactly 40 bytes is a sealed
    // empty string.
    if (!box || box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(box->data());
    std::string plain(box->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
                                   box->size() - crypto_secretbox_NONCEBYTES, in,
                                   reinterpret_cast<const unsigned char*>(key_.data())) != 0)
        return std::nullopt;
    return plain;
}

} // namespace penwold::backups
