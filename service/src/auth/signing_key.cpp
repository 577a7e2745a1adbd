/*
 * Makes, stores and loads the Ed25519 key, and signs and verifies with it. Everything the key
 * holds is derived from one 32-byte seed in from_seed, so the file needs to keep only that seed,
 * and each load gives the same key id and MAC key. load_or_create reads an existing file or writes
 * a new one under a temporary name, links it into place and reads it back through the same checks.
 * Buffers that held the seed or secret key are wiped at several points once they are no longer
 * needed.
 */
#include "auth/signing_key.hpp"

#include "auth/crypto.hpp"
#include "base/error.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace penwold::auth {

namespace {

// The key is the operator's to mend: a failed start, not a client's fault.
base::Error key_error(const std::string& message) {
    return base::Error(base::ErrorKind::unavailable, message);
}

// Written as the first line of a new key file and compared exactly when reading, so changing it
// makes existing files unreadable to the service.
constexpr std::string_view kMagic = "penwold-ed25519-seed-v1";

std::string errno_text() {
    return std::strerror(errno);
}

// Returns the 32 raw digest bytes, not hex; the string may contain zero bytes.
std::string sha256_raw(std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// Checks the permissions before opening the file, then the first line, then the seed's length.
// Lines after the second are ignored.
SigningKey read_key(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw key_error("cannot read the signing key " + path + ": " + errno_text());
    // 077 covers all group and other bits, not just reading: 0640 & 077 is 040 and is refused,
    // while 0600 & 077 is 0 and passes.
    if ((st.st_mode & 077) != 0)
        throw key_error("the signing key " + path +
                        " is readable by other users; refusing to use it. If nobody else could have read it, run "
                        "`chmod 600 " +
                        path + "`; otherwise delete it so a new key is made (everyone signs in again)");
    std::ifstream in(path);
    if (!in) throw key_error("cannot open the signing key " + path);
    std::string magic, encoded;
    std::getline(in, magic);
    std::getline(in, encoded);
    if (magic != kMagic) throw key_error("the signing key " + path + " is not in a format this service knows");
    auto seed = base::base64url_decode(encoded);
    // Text that does not decode and text that decodes to the wrong length are treated alike, so
    // from_seed below gets exactly 32 bytes.
    if (!seed || seed->size() != crypto_sign_SEEDBYTES) throw key_error("the signing key " + path + " is damaged");
    auto key = SigningKey::from_seed(*seed);
    sodium_memzero(seed->data(), seed->size());
    return key;
}

} // namespace

SigningKey SigningKey::from_seed(std::string_view seed) {
    base::ensure_sodium();
    if (seed.size() != crypto_sign_SEEDBYTES)
        throw base::Error(base::ErrorKind::internal, "an Ed25519 seed has 32 bytes");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
    SigningKey key;
    key.public_key_.assign(reinterpret_cast<const char*>(pk), sizeof pk);
    key.secret_key_.assign(reinterpret_cast<const char*>(sk), sizeof sk);
    sodium_memzero(sk, sizeof sk);
    // 12 bytes encode to exactly 16 Base64url characters without padding. The id depends only on
    // the public key, so it stays the same across restarts.
    key.key_id_ = base::base64url_encode(sha256_raw(key.public_key_).substr(0, 12));
    // The fixed prefix keeps this hash apart from other uses of the seed. Changing the prefix
    // changes the MAC key, and form tokens made before would no longer match.
    key.mac_key_ = sha256_raw(std::string("penwold form tokens\n") + std::string(seed));
    return key;
}

// The seed is wiped and never stored, so this key cannot be made again once the object is gone.
SigningKey SigningKey::generate() {
    base::ensure_sodium();
    std::string seed(crypto_sign_SEEDBYTES, '\0');
    randombytes_buf(seed.data(), seed.size());
    auto key = from_seed(seed);
    sodium_memzero(seed.data(), seed.size());
    return key;
}

SigningKey SigningKey::load_or_create(const std::string& path) {
    base::ensure_sodium();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return read_key(path);
    // Only a missing file leads to a new key. Another error, such as a folder that may not be
    // searched, stops here, since a key may well exist there.
    if (errno != ENOENT) throw key_error("cannot look at the signing key " + path + ": " + errno_text());

    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent and needs no folder.
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        if (ec) throw key_error("cannot create the folder of the signing key " + path + ": " + ec.message());
    }

    // Draws the seed here instead of calling generate(), because the file needs the seed itself
    // and generate() does not hand it out.
    std::string seed(crypto_sign_SEEDBYTES, '\0');
    randombytes_buf(seed.data(), seed.size());
    std::string text = std::string(kMagic) + "\n" + base::base64url_encode(seed) + "\n";
    sodium_memzero(seed.data(), seed.size());

    // The temporary file sits beside the final one because link() works only within one file
    // system. The process id and random part keep processes starting together apart, and O_EXCL
    // refuses a name already in use.
    std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + base::random_token().substr(0, 8);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw key_error("cannot create the signing key " + path + ": " + errno_text());
    ::fchmod(fd, 0600); // whatever the umask says
    std::size_t written = 0;
    bool ok = true;
    // write() may take only part of the text, so the loop goes on from the count so far; an
    // interrupted call is simply repeated.
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the link gives it its final name, or a crash could leave
    // that name on an empty or partial file.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    sodium_memzero(text.data(), text.size());
    if (!ok) {
        ::unlink(temp.c_str());
        throw key_error("cannot write the signing key " + path + ": " + errno_text());
    }
    // link() never replaces an existing file: when another process made the
    // key first, both use that one.
    int linked = ::link(temp.c_str(), path.c_str());
    // Kept because the unlink() that follows may change errno, which decides below whether the
    // failed link matters.
    int link_errno = errno;
    ::unlink(temp.c_str());
    if (linked != 0 && link_errno != EEXIST) {
        errno = link_errno;
        throw key_error("cannot put the signing key in place at " + path + ": " + errno_text());
    }
    // Syncing the folder makes the new name itself last through a crash. This is best effort: a
    // failure here is ignored.
    if (!parent.empty()) {
        int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    // Reads the file back instead of using the seed drawn above, because after EEXIST the file
    // holds another process's key.
    return read_key(path);
}

std::string SigningKey::sign(std::string_view message) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char*>(secret_key_.data()));
    return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
}

// libsodium takes no signature length and reads 64 bytes, so a shorter signature has to be turned
// away first.
bool SigningKey::verify(std::string_view message, std::string_view signature) const {
    if (signature.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       reinterpret_cast<const unsigned char*>(public_key_.data())) == 0;
}

} // namespace penwold::auth
