#pragma once

// Settings of the accounts and authorization server. The configuration
// loader fills them from the shipped defaults, the configuration file and
// the environment; everything here has a default that works on loopback.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace penwold::auth {

enum class ClientKind {
    // A native app receiving the redirect on a loopback listener:
    // `http://127.0.0.1:{any port}/callback` (RFC 8252, section 7.3).
    desktop_loopback,
    // The interface served on this service's own origin:
    // `{public origin}/callback`, refresh token kept in an HttpOnly cookie.
    web,
};

struct ClientConfig {
    std::string id; // 16 letters and digits
    ClientKind kind = ClientKind::desktop_loopback;
    std::string name; // shown on the sign-in page ("Penwold for desktop")
};

struct AuthConfig {
    // The service's public origin, scheme://host[:port] without a trailing
    // slash. It is the issuer (`iss`) and the base of every endpoint URL.
    std::string public_origin = "http://127.0.0.1:5290";

    std::vector<ClientConfig> clients;

    std::chrono::seconds access_token_lifetime{3600};
    std::chrono::seconds code_lifetime{60};
    // Each refresh token lives this long from its issue; rotation issues a
    // fresh one, so an active session never lapses while an idle one does.
    std::chrono::seconds refresh_token_lifetime{std::chrono::hours(24 * 30)};
    // How long the browser stays signed in to the sign-in pages.
    std::chrono::seconds browser_session_lifetime{std::chrono::hours(24 * 7)};

    // The Ed25519 signing key, created (mode 0600) on first start. Empty:
    // a key kept in memory only, for tests; tokens die with the process.
    std::string signing_key_file;

    // Cookies carry `Secure`. Unset: true unless the public origin is http.
    std::optional<bool> secure_cookies_override;

    // Argon2id cost (libsodium crypto_pwhash). The defaults are libsodium's
    // INTERACTIVE limits; tests lower them to keep the suite fast.
    std::uint64_t password_ops_limit = 2;
    std::size_t password_mem_limit = 64u * 1024u * 1024u;
    std::size_t password_min_length = 8;

    // A rotated refresh token presented again this soon after its rotation,
    // by the same client, while its successor is unused, gets that same
    // successor (two tabs refreshing at once, a retry after a lost reply);
    // later it counts as reuse and ends the family. 0: never.
    std::chrono::seconds refresh_reuse_grace{5};

    // Failed sign-ins are throttled, never locked: once a subject has
    // `sign_in_free_failures` failures within `sign_in_failure_window`, each
    // further try waits `sign_in_base_delay` doubled for every failure past
    // that, at most `sign_in_max_delay`, counted from the latest failure. The
    // subjects: the account together with the address (the tight limit), and
    // with looser limits the account alone and the address alone. A browser
    // the writer signed in from before (the device cookie) is throttled on its
    // own, so nobody else's failures slow it.
    int sign_in_free_failures = 5;
    int sign_in_account_free_failures = 50;
    int sign_in_address_free_failures = 50;
    std::chrono::seconds sign_in_failure_window{15 * 60};
    std::chrono::seconds sign_in_base_delay{2};
    std::chrono::seconds sign_in_max_delay{15 * 60};
    // How long a browser stays a known device after a sign-in.
    std::chrono::seconds known_device_lifetime{std::chrono::hours(24 * 180)};

    // The peers whose X-Forwarded-For is believed (reverse proxies), as IP
    // addresses. Empty: the peer is the client.
    std::vector<std::string> trusted_proxies;

    // Account creation: at most this many tries from one address per hour,
    // and from everyone together per minute. 0: no limit.
    int account_creation_per_address_per_hour = 10;
    int account_creation_per_minute = 30;

    std::string issuer() const { return public_origin; }
    bool secure_cookies() const {
        if (secure_cookies_override) return *secure_cookies_override;
        return public_origin.rfind("http://", 0) != 0;
    }
    const ClientConfig* find_client(const std::string& id) const {
        for (const auto& client : clients)
            if (client.id == id) return &client;
        return nullptr;
    }
};

} // namespace penwold::auth
