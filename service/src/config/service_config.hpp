#pragma once

// The service's settings, in layers: the shipped defaults (config/defaults.json,
// built in), then a JSON configuration file, then environment variables, then
// the command line. docs/configuration.md lists every setting.

#include "auth/config.hpp"
#include "mail/smtp.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace penwold::config {

enum class PasswordHashing {
    moderate,    // libsodium MODERATE limits
    interactive, // libsodium INTERACTIVE limits (the default)
    minimal,     // the library minimum: only for test suites
};

struct ServiceConfig {
    std::string listen_host = "127.0.0.1";
    std::uint16_t listen_port = 5290;
    std::filesystem::path data_dir;
    // Unset: "http://" + the listen host + ":" + the port actually bound.
    std::optional<std::string> public_origin;
    std::filesystem::path web_root;
    std::string product_site_origin;
    std::vector<std::string> avatar_image_origins;
    // Empty: "signing-key" in the data folder.
    std::filesystem::path signing_key_file;
    std::string desktop_client_id;
    std::string staging_client_id;
    std::string web_client_id;
    std::chrono::seconds access_token_lifetime{3600};
    std::chrono::seconds code_lifetime{60};
    std::chrono::seconds refresh_token_lifetime{std::chrono::hours(24 * 30)};
    PasswordHashing password_hashing = PasswordHashing::interactive;
    unsigned worker_threads = 4;
    unsigned database_connections = 4;
    // Open connections at most; beyond it new ones wait to be accepted.
    unsigned max_connections = 1024;
    // A project's tree: levels of nesting, and live documents and folders.
    unsigned max_tree_depth = 100;
    unsigned max_nodes_per_project = 20000;
    // Project archive imports: the upload, its entries, the bytes they
    // inflate to (each and all), and inflated bytes per compressed byte.
    std::size_t archive_max_upload_bytes = 16 * 1024 * 1024;
    unsigned archive_max_entries = 5000;
    std::size_t archive_max_entry_bytes = 16 * 1024 * 1024;
    std::size_t archive_max_inflated_bytes = 32 * 1024 * 1024;
    unsigned archive_max_ratio = 100;
    // Mail delivery of feedback; off while no host is set.
    mail::SmtpSettings smtp;
    // A content save keeps an automatic version when the document's newest
    // version is at least this old (0: every save with earlier text).
    std::chrono::seconds auto_version_interval{600};
    // Reverse proxies whose X-Forwarded-For names the client (IP addresses).
    std::vector<std::string> trusted_proxies;
    // A rotated refresh token presented again this soon gets the same
    // successor (0: never).
    std::chrono::seconds refresh_reuse_grace{5};
    // Account creation limits (0: none).
    unsigned account_creation_per_address_per_hour = 10;
    unsigned account_creation_per_minute = 30;

    // The assistant: each provider's base URL (provider id to URL; unset
    // ones use the public default), a proxy for provider calls, the step
    // limit of a turn, and the guide model answering writers without a key.
    struct Assistant {
        std::map<std::string, std::string> base_urls;
        std::string proxy;
        unsigned step_limit = 8;
        std::string guide_provider;
        std::string guide_model;
        std::string guide_key;
        // The service's advanced model for readings (none: not offered) and
        // how many readings each writer gets a day.
        std::string advanced_provider;
        std::string advanced_model;
        std::string advanced_key;
        unsigned advanced_daily = 3;
        // A scan reads at most this many bytes per request, and asks the
        // writer first above this many words.
        unsigned scan_piece_bytes = 48000;
        unsigned scan_consent_words = 4000;
    } assistant;

    // Dropbox backups: offered once the app key and secret are set. Every
    // endpoint is a setting so tests can point them at a fake.
    struct Dropbox {
        std::string app_key;
        std::string app_secret;
        std::string authorize_url = "https://www.dropbox.com/oauth2/authorize";
        std::string token_url = "https://api.dropboxapi.com/oauth2/token";
        std::string api_url = "https://api.dropboxapi.com";
        std::string content_url = "https://content.dropboxapi.com";
        // The key sealing Dropbox tokens at rest: the key itself (token_key),
        // or a file holding it; neither: "dropbox-token-key" in the data
        // folder, created on first start.
        std::string token_key;
        std::filesystem::path token_key_file;
        // Archives larger than this go up in an upload session of such chunks.
        std::size_t upload_chunk_bytes = 8 * 1024 * 1024;
        // How often the service looks for daily backups that are due (0: never).
        std::chrono::seconds sweep_interval{3600};
    } dropbox;

    std::filesystem::path dropbox_token_key_path() const {
        return dropbox.token_key_file.empty() ? data_dir / "dropbox-token-key" : dropbox.token_key_file;
    }
    std::filesystem::path database_file() const { return data_dir / "penwold.sqlite3"; }
    // The release feed's folder: latest.json and the archives it names.
    std::filesystem::path releases_dir;
    std::filesystem::path releases_folder() const {
        return releases_dir.empty() ? data_dir / "releases" : releases_dir;
    }
    std::filesystem::path signing_key_path() const {
        return signing_key_file.empty() ? data_dir / "signing-key" : signing_key_file;
    }
};

// Command-line values; each one set wins over every other layer.
struct CommandLine {
    std::optional<std::string> config_file;
    std::optional<std::string> listen;
    std::optional<std::string> data;
    std::optional<std::string> public_origin;
};

struct Sources {
    std::string defaults_json; // the shipped defaults
    CommandLine command_line;
    // Environment lookup; nullopt for an unset variable.
    std::function<std::optional<std::string>(const std::string&)> env;
    // Reads a configuration file; nullopt when it cannot be read.
    std::function<std::optional<std::string>(const std::filesystem::path&)> read_file;
    std::filesystem::path working_dir; // relative paths outside a file resolve here
    std::filesystem::path default_web_root;
};

// Throws a bad_input base::Error naming the setting that cannot work.
ServiceConfig load_config(const Sources& sources);

// The real process environment, file system and built-in defaults.
Sources process_sources(CommandLine command_line);

// "HOST:PORT" ("[::1]:PORT" for IPv6); false when malformed.
bool parse_listen(const std::string& text, std::string& host, std::uint16_t& port);

// The accounts server's settings for the origin the service answers on.
auth::AuthConfig auth_config(const ServiceConfig& config, const std::string& public_origin);

} // namespace penwold::config
