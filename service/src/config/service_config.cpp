/*
 * Builds the service's configuration in layers, each overwriting the one before: built-in
 * defaults, the JSON configuration file, environment variables, then the command line. load_config
 * runs the layers in that order and ends with checks that span several settings. The file and the
 * environment share the same tables and reader functions, so a value meets the same rules from
 * either, and the error names the key or variable it came from. Everything outside, such as
 * variables and file contents, arrives through Sources, which process_sources fills from the
 * running process. auth_config then translates the finished result for the sign-in code.
 */
#include "config/service_config.hpp"

#include "base/error.hpp"
#include "config/build_info.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include <sodium.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace penwold::config {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A setting that cannot work: the message names it and says what it takes.
struct Failure : base::Error {
    Failure(const std::string& message) : base::Error(base::ErrorKind::bad_input, message) {}
};

// Explicit ranges keep the answer independent of the locale, which std::isalnum would not. An
// empty id fails on its length, which is how load_config notices one that no layer supplied.
bool valid_client_id(const std::string& id) {
    if (id.size() != 16) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Takes a scheme and a host with an optional port, and nothing after them: a path, query,
// fragment, user part or space is refused. The scheme is compared as written, so upper case fails.
// Even one trailing slash fails, so callers strip it first.
bool valid_origin(const std::string& origin) {
    auto sep = origin.find("://");
    if (sep == std::string::npos) return false;
    auto scheme = origin.substr(0, sep);
    if (scheme != "http" && scheme != "https") return false;
    auto rest = origin.substr(sep + 3);
    return !rest.empty() && rest.find_first_of("/?#@ ") == std::string::npos;
}

// Removes every trailing slash, not just one; text made only of slashes becomes empty, which
// valid_origin then refuses.
std::string strip_trailing_slash(std::string origin) {
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin;
}

// std::stoll stops at the first character it cannot use and reports the position in `used`.
// Comparing that with the full length refuses trailing text: "30s" reads 30 with `used` 2 out of
// 3. Text without a number and numbers too large for long long both throw and end in the catch.
std::chrono::seconds parse_seconds(const std::string& name, const std::string& text) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (...) {
        throw Failure{name + ": expected a whole number of seconds, got \"" + text + "\""};
    }
    if (used != text.size() || value <= 0)
        throw Failure{name + ": expected a positive whole number of seconds, got \"" + text + "\""};
    return std::chrono::seconds(value);
}

// The result lies between 1 and 256, so the cast to unsigned cannot lose anything.
unsigned parse_count(const std::string& name, const std::string& text) {
    auto seconds = parse_seconds(name, text).count(); // same rule: a positive integer
    if (seconds > 256) throw Failure{name + ": at most 256"};
    return static_cast<unsigned>(seconds);
}

// The order of the tests matters, since || stops at the first that holds: std::stol is reached
// only with one to nine digits, which fit even a 32-bit long, so it cannot throw. A sign or a
// blank is refused, while leading zeros pass: "007" gives 7.
unsigned parse_limit(const std::string& name, const std::string& text) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) || std::stol(text) == 0)
        throw Failure{name + ": expected a whole number above 0, got \"" + text + "\""};
    auto count = std::stol(text);
    if (count > 100000) throw Failure{name + ": at most 100000"};
    return static_cast<unsigned>(count);
}

// A size in bytes: a whole number from 1 to 2^31.
std::size_t parse_bytes(const std::string& name, const std::string& text) {
    // Ten digits are needed for the largest value, 2147483648, and can exceed a 32-bit long, hence
    // std::stoll here where parse_limit uses std::stol.
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) || std::stoll(text) == 0)
        throw Failure{name + ": expected a number of bytes above 0, got \"" + text + "\""};
    auto bytes = std::stoll(text);
    if (bytes > (1LL << 31)) throw Failure{name + ": at most 2147483648"};
    return static_cast<std::size_t>(bytes);
}

// An http:// or https:// address, kept without a trailing slash.
std::string parse_url(const std::string& name, const std::string& text) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (text.rfind("https://", 0) != 0 && text.rfind("http://", 0) != 0)
        throw Failure{name + ": expected an http:// or https:// URL, got \"" + text + "\""};
    std::string url = text;
    while (url.size() > 8 && url.back() == '/') url.pop_back();
    return url;
}

// The names stand for libsodium cost levels, which auth_config turns into limits.
PasswordHashing parse_hashing(const std::string& name, const std::string& text) {
    if (text == "moderate") return PasswordHashing::moderate;
    if (text == "interactive") return PasswordHashing::interactive;
    if (text == "minimal") return PasswordHashing::minimal;
    throw Failure{name + ": expected moderate, interactive or minimal, got \"" + text + "\""};
}

// Lets through the one value parse_seconds refuses, and only when written as a single 0: "00" goes
// on to parse_seconds and fails there.
std::chrono::seconds parse_interval(const std::string& name, const std::string& text) {
    if (text == "0") return std::chrono::seconds(0);
    return parse_seconds(name, text);
}

// A limit: a whole number, 0 for none.
// A rate limit: a whole number, 0 for none.
unsigned parse_rate_limit(const std::string& name, const std::string& text) {
    // Borrows the interval reader for its rule, not its unit. The upper bound also keeps the later
    // casts to unsigned here and to int in auth_config within range.
    auto value = parse_interval(name, text).count();
    if (value > 1000000) throw Failure{name + ": at most 1000000"};
    return static_cast<unsigned>(value);
}

// Splits at commas and trims spaces, so "a, b" gives "a" and "b". An empty item is an error, which
// covers "a,,b", "a," and empty text; apply_file therefore handles an empty JSON list without
// calling this.
std::vector<std::string> parse_proxies(const std::string& name, const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The comparison is <= so that a trailing comma yields one more, empty item: for "a," the
    // second round starts at 2, the text's size. After the last item start is size + 1, which ends
    // the loop.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(start, comma - start);
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (item.empty()) throw Failure{name + ": expected IP addresses separated by commas"};
        out.push_back(item);
        start = comma + 1;
    }
    return out;
}

mail::TlsMode parse_tls(const std::string& name, const std::string& text) {
    if (text == "starttls") return mail::TlsMode::starttls;
    if (text == "tls") return mail::TlsMode::tls;
    if (text == "none") return mail::TlsMode::none;
    throw Failure{name + ": expected starttls, tls or none, got \"" + text + "\""};
}

std::uint16_t parse_port(const std::string& name, const std::string& text) {
    std::size_t used = 0;
    long value = 0;
    try {
        value = std::stol(text, &used);
    } catch (...) {
        used = 0;
    }
    // A failed conversion leaves `value` at 0, so this one test catches it too, even for empty
    // text, where `used` equals the size.
    if (used != text.size() || value <= 0 || value > 65535)
        throw Failure{name + ": expected a port from 1 to 65535, got \"" + text + "\""};
    return static_cast<std::uint16_t>(value);
}

std::string parse_address(const std::string& name, const std::string& text) {
    if (!mail::valid_address(text))
        throw Failure{name + ": expected a bare mail address like feedback@example.com, got \"" +
                      mail::header_safe(text) + "\""};
    return text;
}

// Recipients: one address, or several separated by commas.
std::vector<std::string> parse_addresses(const std::string& name, const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Trims spaces only: for " ab " b is 1 and e is 2, giving a length of 2. A part that is
        // empty or all spaces has no b, so it becomes empty text and is left to parse_address to
        // judge.
        auto b = part.find_first_not_of(' ');
        auto e = part.find_last_not_of(' ');
        part = b == std::string::npos ? "" : part.substr(b, e - b + 1);
        out.push_back(parse_address(name, part));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// `key` picks the field, while `name` appears only in messages and is either the dotted key from
// the file or the variable's name. The unknown-setting error can arise only from the file, because
// apply_env passes a fixed list of keys.
void set_smtp(mail::SmtpSettings& smtp, const std::string& key, const std::string& name, const std::string& text) {
    if (key == "host") {
        // The slash and the at sign catch a URL or a mail address given in place of a host name.
        if (text.find_first_of(" /@\r\n") != std::string::npos)
            throw Failure{name + ": expected a host name or address"};
        smtp.host = text;
    } else if (key == "port")
        smtp.port = parse_port(name, text);
    else if (key == "tls")
        smtp.tls = parse_tls(name, text);
    else if (key == "user")
        smtp.user = text;
    else if (key == "password")
        smtp.password = text;
    else if (key == "from")
        smtp.from = parse_address(name, text);
    else if (key == "to")
        smtp.to = parse_addresses(name, text);
    else
        throw Failure{"unknown setting \"smtp." + key + "\" (host, port, tls, user, password, from, to)"};
}

bool loopback_host(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// parse_listen writes its outputs only on success, so a refused text leaves the host and port as
// they were.
void set_listen(ServiceConfig& config, const std::string& name, const std::string& text) {
    if (!parse_listen(text, config.listen_host, config.listen_port))
        throw Failure{name + ": expected HOST:PORT, got \"" + text + "\""};
}

// The target changes only after the stripped origin has passed. The message quotes the text as it
// was given.
void set_origin(std::string& target, const std::string& name, const std::string& text) {
    std::string origin = strip_trailing_slash(text);
    if (!valid_origin(origin))
        throw Failure{name + ": expected an origin like http://127.0.0.1:5290, got \"" + text + "\""};
    target = origin;
}

void set_client(std::string& target, const std::string& name, const std::string& text) {
    if (!valid_client_id(text)) throw Failure{name + ": a client id is 16 letters and digits, got \"" + text + "\""};
    target = text;
}

// An absolute text ignores `base`. Normalising works on the text alone, so the path need not exist
// and symbolic links are not followed: "../data" from /etc/penwold gives /etc/data.
fs::path absolute_from(const fs::path& base, const std::string& text) {
    fs::path p(text);
    if (p.is_relative()) p = base / p;
    return p.lexically_normal();
}

// Lets the file write a number bare or quoted: 30 and "30" reach the readers as the same text.
// Fractions, booleans, null, lists and objects are refused.
std::string text_of(const json& value, const std::string& name) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<long long>());
    throw Failure{name + ": expected text or a whole number"};
}

// Only these ids are accepted as guide or advanced provider; the research ids are good for base
// URLs alone. apply_env also derives variable names from this set, so an id added here gains its
// own base URL variable.
const std::set<std::string>& assistant_providers() {
    static const std::set<std::string> ids = {"openai", "anthropic", "gemini", "deepseek", "groq", "xai", "moonshot"};
    return ids;
}

// The research providers whose search APIs the service calls.
const std::set<std::string>& research_providers() {
    static const std::set<std::string> ids = {"tavily", "brave", "exa"};
    return ids;
}

// The provider check matters for the file, where the id is a free key; apply_env takes its ids
// from these same two sets. The URL is kept as written, trailing slash included, unlike in
// parse_url.
void set_assistant_base_url(ServiceConfig& config, const std::string& provider, const std::string& name,
                            const std::string& text) {
    if (!assistant_providers().count(provider) && !research_providers().count(provider))
        throw Failure{name + ": unknown provider \"" + provider + "\""};
    if (text.rfind("https://", 0) != 0 && text.rfind("http://", 0) != 0)
        throw Failure{name + ": expected an http:// or https:// URL"};
    config.assistant.base_urls[provider] = text;
}

// Serves the file's "assistant" object and the variables in kAssistantEnv alike, with `name` used
// for messages only. baseUrls is listed in the error text but handled by the callers, since it
// holds an object rather than one value.
void set_assistant(ServiceConfig& config, const std::string& key, const std::string& name, const std::string& text) {
    auto& a = config.assistant;
    if (key == "proxy")
        a.proxy = text;
    else if (key == "stepLimit") {
        // The value is stored before the tighter bound of 50 is tested. That does no lasting harm,
        // because the throw abandons the whole configuration being built.
        a.step_limit = parse_count(name, text);
        if (a.step_limit > 50) throw Failure{name + ": at most 50"};
    } else if (key == "guideProvider") {
        // Empty text is accepted and clears the provider. Only the file can do that, since
        // apply_env treats an empty variable as unset.
        if (!text.empty() && !assistant_providers().count(text))
            throw Failure{name + ": unknown provider \"" + text + "\""};
        a.guide_provider = text;
    } else if (key == "guideModel")
        a.guide_model = text;
    else if (key == "guideKey")
        a.guide_key = text;
    else if (key == "advancedProvider") {
        if (!text.empty() && !assistant_providers().count(text))
            throw Failure{name + ": unknown provider \"" + text + "\""};
        a.advanced_provider = text;
    } else if (key == "advancedModel")
        a.advanced_model = text;
    else if (key == "advancedKey")
        a.advanced_key = text;
    else if (key == "advancedDaily")
        a.advanced_daily = text == "0" ? 0 : parse_count(name, text);
    else if (key == "scanPieceBytes") {
        // parse_limit sets the top of the range and the next line the bottom, so 1000 to 100000 is
        // accepted.
        a.scan_piece_bytes = parse_limit(name, text);
        if (a.scan_piece_bytes < 1000) throw Failure{name + ": at least 1000"};
    } else if (key == "scanConsentWords")
        a.scan_consent_words = parse_limit(name, text);
    else
        throw Failure{"unknown setting \"" + name +
                      "\" (baseUrls, proxy, stepLimit, guideProvider, guideModel, guideKey, advancedProvider, "
                      "advancedModel, advancedKey, advancedDaily, scanPieceBytes, scanConsentWords)"};
}

// A setting of one value: its key in the configuration file (none for one the
// file sets inside an object of its own), its environment variable, and how its
// text is applied. Paths are taken relative to `base`: the configuration file's
// folder, or the working folder for a variable.
struct Setting {
    // Null for the three client ids, which the file sets inside "clients".
    const char* key;
    const char* env;
    // A plain function pointer: the lambdas in the table capture nothing, so they convert to it.
    // `name` is whatever the errors should call the setting, the file's key or the variable.
    void (*apply)(ServiceConfig& config, const std::string& name, const std::string& text, const fs::path& base);
};

// The file looks a row up by key through setting_named, while apply_env walks all rows by
// variable, so a new single-value setting needs just one row here. Rows do not depend on each
// other; their order only decides which of several bad variables is reported first.
const Setting kSettings[] = {
        {"listen", "PENWOLD_SERVICE_LISTEN",
         [](auto& config, auto& name, auto& text, auto&) { set_listen(config, name, text); }},
        {"data", "PENWOLD_SERVICE_DATA",
         [](auto& config, auto&, auto& text, auto& base) { config.data_dir = absolute_from(base, text); }},
        {"publicOrigin", "PENWOLD_SERVICE_PUBLIC_ORIGIN",
         [](auto& config, auto& name, auto& text, auto&) {
             std::string origin;
             set_origin(origin, name, text);
             config.public_origin = origin;
         }},
        {"releasesDir", "PENWOLD_SERVICE_RELEASES_DIR",
         [](auto& config, auto&, auto& text, auto& base) { config.releases_dir = absolute_from(base, text); }},
        {"webRoot", "PENWOLD_SERVICE_WEB_ROOT",
         [](auto& config, auto&, auto& text, auto& base) { config.web_root = absolute_from(base, text); }},
        {"productSiteOrigin", "PENWOLD_SERVICE_PRODUCT_SITE_ORIGIN",
         [](auto& config, auto& name, auto& text, auto&) { set_origin(config.product_site_origin, name, text); }},
        {"signingKeyFile", "PENWOLD_SERVICE_SIGNING_KEY_FILE",
         [](auto& config, auto&, auto& text, auto& base) { config.signing_key_file = absolute_from(base, text); }},
        {nullptr, "PENWOLD_SERVICE_DESKTOP_CLIENT_ID",
         [](auto& config, auto& name, auto& text, auto&) { set_client(config.desktop_client_id, name, text); }},
        {nullptr, "PENWOLD_SERVICE_STAGING_CLIENT_ID",
         [](auto& config, auto& name, auto& text, auto&) { set_client(config.staging_client_id, name, text); }},
        {nullptr, "PENWOLD_SERVICE_WEB_CLIENT_ID",
         [](auto& config, auto& name, auto& text, auto&) { set_client(config.web_client_id, name, text); }},
        {"accessTokenLifetime", "PENWOLD_SERVICE_ACCESS_TOKEN_LIFETIME",
         [](auto& config, auto& name, auto& text, auto&) { config.access_token_lifetime = parse_seconds(name, text); }},
        {"codeLifetime", "PENWOLD_SERVICE_CODE_LIFETIME",
         [](auto& config, auto& name, auto& text, auto&) { config.code_lifetime = parse_seconds(name, text); }},
        {"refreshTokenLifetime", "PENWOLD_SERVICE_REFRESH_TOKEN_LIFETIME",
         [](auto& config, auto& name, auto& text, auto&) {
             config.refresh_token_lifetime = parse_seconds(name, text);
         }},
        {"passwordHashing", "PENWOLD_SERVICE_PASSWORD_HASHING",
         [](auto& config, auto& name, auto& text, auto&) { config.password_hashing = parse_hashing(name, text); }},
        {"workerThreads", "PENWOLD_SERVICE_WORKER_THREADS",
         [](auto& config, auto& name, auto& text, auto&) { config.worker_threads = parse_count(name, text); }},
        {"databaseConnections", "PENWOLD_SERVICE_DB_CONNECTIONS",
         [](auto& config, auto& name, auto& text, auto&) { config.database_connections = parse_count(name, text); }},
        {"maxConnections", "PENWOLD_SERVICE_MAX_CONNECTIONS",
         [](auto& config, auto& name, auto& text, auto&) { config.max_connections = parse_limit(name, text); }},
        {"maxTreeDepth", "PENWOLD_SERVICE_MAX_TREE_DEPTH",
         [](auto& config, auto& name, auto& text, auto&) { config.max_tree_depth = parse_limit(name, text); }},
        {"maxNodesPerProject", "PENWOLD_SERVICE_MAX_NODES_PER_PROJECT",
         [](auto& config, auto& name, auto& text, auto&) { config.max_nodes_per_project = parse_limit(name, text); }},
        {"archiveMaxUploadBytes", "PENWOLD_SERVICE_ARCHIVE_MAX_UPLOAD_BYTES",
         [](auto& config, auto& name, auto& text, auto&) {
             config.archive_max_upload_bytes = parse_bytes(name, text);
         }},
        {"archiveMaxEntries", "PENWOLD_SERVICE_ARCHIVE_MAX_ENTRIES",
         [](auto& config, auto& name, auto& text, auto&) { config.archive_max_entries = parse_limit(name, text); }},
        {"archiveMaxEntryBytes", "PENWOLD_SERVICE_ARCHIVE_MAX_ENTRY_BYTES",
         [](auto& config, auto& name, auto& text, auto&) { config.archive_max_entry_bytes = parse_bytes(name, text); }},
        {"archiveMaxInflatedBytes", "PENWOLD_SERVICE_ARCHIVE_MAX_INFLATED_BYTES",
         [](auto& config, auto& name, auto& text, auto&) {
             config.archive_max_inflated_bytes = parse_bytes(name, text);
         }},
        {"archiveMaxRatio", "PENWOLD_SERVICE_ARCHIVE_MAX_RATIO",
         [](auto& config, auto& name, auto& text, auto&) { config.archive_max_ratio = parse_limit(name, text); }},
        {"autoVersionInterval", "PENWOLD_SERVICE_AUTO_VERSION_INTERVAL",
         [](auto& config, auto& name, auto& text, auto&) {
             config.auto_version_interval = parse_interval(name, text);
         }},
        {"refreshReuseGrace", "PENWOLD_SERVICE_REFRESH_REUSE_GRACE",
         [](auto& config, auto& name, auto& text, auto&) { config.refresh_reuse_grace = parse_interval(name, text); }},
        {"accountCreationPerAddressPerHour", "PENWOLD_SERVICE_ACCOUNT_CREATION_PER_ADDRESS_PER_HOUR",
         [](auto& config, auto& name, auto& text, auto&) {
             config.account_creation_per_address_per_hour = parse_rate_limit(name, text);
         }},
        {"accountCreationPerMinute", "PENWOLD_SERVICE_ACCOUNT_CREATION_PER_MINUTE",
         [](auto& config, auto& name, auto& text, auto&) {
             config.account_creation_per_minute = parse_rate_limit(name, text);
         }},
        {"dropboxAppKey", "PENWOLD_SERVICE_DROPBOX_APP_KEY",
         [](auto& config, auto&, auto& text, auto&) { config.dropbox.app_key = text; }},
        {"dropboxAppSecret", "PENWOLD_SERVICE_DROPBOX_APP_SECRET",
         [](auto& config, auto&, auto& text, auto&) { config.dropbox.app_secret = text; }},
        {"dropboxAuthorizeUrl", "PENWOLD_SERVICE_DROPBOX_AUTHORIZE_URL",
         [](auto& config, auto& name, auto& text, auto&) { config.dropbox.authorize_url = parse_url(name, text); }},
        {"dropboxTokenUrl", "PENWOLD_SERVICE_DROPBOX_TOKEN_URL",
         [](auto& config, auto& name, auto& text, auto&) { config.dropbox.token_url = parse_url(name, text); }},
        {"dropboxApiUrl", "PENWOLD_SERVICE_DROPBOX_API_URL",
         [](auto& config, auto& name, auto& text, auto&) { config.dropbox.api_url = parse_url(name, text); }},
        {"dropboxContentUrl", "PENWOLD_SERVICE_DROPBOX_CONTENT_URL",
         [](auto& config, auto& name, auto& text, auto&) { config.dropbox.content_url = parse_url(name, text); }},
        {"dropboxTokenKey", "PENWOLD_SERVICE_DROPBOX_TOKEN_KEY",
         [](auto& config, auto&, auto& text, auto&) { config.dropbox.token_key = text; }},
        {"dropboxTokenKeyFile", "PENWOLD_SERVICE_DROPBOX_TOKEN_KEY_FILE",
         [](auto& config, auto&, auto& text, auto& base) {
             config.dropbox.token_key_file = absolute_from(base, text);
         }},
        {"dropboxUploadChunkBytes", "PENWOLD_SERVICE_DROPBOX_UPLOAD_CHUNK_BYTES",
         [](auto& config, auto& name, auto& text, auto&) {
             config.dropbox.upload_chunk_bytes = parse_bytes(name, text);
         }},
        {"dropboxSweepInterval", "PENWOLD_SERVICE_DROPBOX_SWEEP_INTERVAL",
         [](auto& config, auto& name, auto& text, auto&) {
             config.dropbox.sweep_interval = parse_interval(name, text);
         }},
        {"trustedProxies", "PENWOLD_SERVICE_TRUSTED_PROXIES",
         [](auto& config, auto& name, auto& text, auto&) { config.trusted_proxies = parse_proxies(name, text); }},
};

// The assistant's settings of one value, under "assistant" in the file.
const std::pair<const char*, const char*> kAssistantEnv[] = {
        {"proxy", "PENWOLD_SERVICE_AI_PROXY"},
        {"stepLimit", "PENWOLD_SERVICE_AI_STEP_LIMIT"},
        {"guideProvider", "PENWOLD_SERVICE_AI_GUIDE_PROVIDER"},
        {"guideModel", "PENWOLD_SERVICE_AI_GUIDE_MODEL"},
        {"guideKey", "PENWOLD_SERVICE_AI_GUIDE_KEY"},
        {"advancedProvider", "PENWOLD_SERVICE_AI_ADVANCED_PROVIDER"},
        {"advancedModel", "PENWOLD_SERVICE_AI_ADVANCED_MODEL"},
        {"advancedKey", "PENWOLD_SERVICE_AI_ADVANCED_KEY"},
        {"advancedDaily", "PENWOLD_SERVICE_AI_ADVANCED_DAILY"},
        {"scanPieceBytes", "PENWOLD_SERVICE_AI_SCAN_PIECE_BYTES"},
        {"scanConsentWords", "PENWOLD_SERVICE_AI_SCAN_CONSENT_WORDS"},
};

// Rows with a null key are skipped, so those settings cannot be written at the top level of the
// file. A null result is no error yet: apply_file goes on to the keys that hold lists or objects.
// The pointer leads into the static table and stays valid.
const Setting* setting_named(const std::string& key) {
    for (const auto& setting : kSettings)
        if (setting.key && key == setting.key) return &setting;
    return nullptr;
}

// A list in the file: each item must be text; joined with commas for the setting's own reader.
std::string joined_list(const json& value, const std::string& name, const char* expected) {
    // An empty list gives empty text, which the caller has to deal with if the setting's reader
    // refuses that.
    if (!value.is_array()) throw Failure{name + ": expected " + expected};
    std::string joined;
    for (const auto& item : value) joined += (joined.empty() ? "" : ",") + text_of(item, name);
    return joined;
}

// Overwrites only the settings the file names; the others keep their defaults. `base` is the
// file's own folder, so its relative paths do not depend on where the service was started.
void apply_file(ServiceConfig& config, const json& file, const fs::path& base) {
    if (!file.is_object()) throw Failure{"the configuration file must hold a JSON object"};
    for (const auto& [key, value] : file.items()) {
        // This key also has a row in kSettings and so must be tested before the general branch,
        // whose text_of would refuse a list. An empty list means no proxies and is cleared
        // directly, because parse_proxies rejects empty text.
        if (key == "trustedProxies") {
            std::string joined = joined_list(value, key, "a list of IP addresses");
            if (joined.empty())
                config.trusted_proxies.clear();
            else
                setting_named(key)->apply(config, key, joined, base);
        } else if (const Setting* setting = setting_named(key)) {
            setting->apply(config, key, text_of(value, key), base);
        } else if (key == "avatarImageOrigins") {
            if (!value.is_array()) throw Failure{key + ": expected a list of origins"};
            // The file's list replaces the default origins instead of adding to them, so an empty
            // list leaves none.
            config.avatar_image_origins.clear();
            for (const auto& item : value) {
                std::string origin;
                set_origin(origin, key, text_of(item, key));
                config.avatar_image_origins.push_back(origin);
            }
        } else if (key == "clients") {
            if (!value.is_object()) throw Failure{"clients: expected an object"};
            for (const auto& [kind, id] : value.items()) {
                // The dotted name, such as clients.web, lets an error point at the exact place in
                // the file.
                const std::string name = "clients." + kind;
                if (kind == "desktop")
                    set_client(config.desktop_client_id, name, text_of(id, name));
                else if (kind == "staging")
                    set_client(config.staging_client_id, name, text_of(id, name));
                else if (kind == "web")
                    set_client(config.web_client_id, name, text_of(id, name));
                else
                    throw Failure{"unknown client \"" + kind + "\" (desktop, staging or web)"};
            }
        } else if (key == "assistant") {
            if (!value.is_object()) throw Failure{"assistant: expected an object"};
            for (const auto& [field, item] : value.items()) {
                const std::string name = "assistant." + field;
                // The one assistant field that holds an object; it has to be split off before
                // text_of, which accepts only text and whole numbers.
                if (field == "baseUrls") {
                    if (!item.is_object()) throw Failure{name + ": expected an object of provider ids to URLs"};
                    for (const auto& [provider, url] : item.items())
                        set_assistant_base_url(config, provider, name + "." + provider, text_of(url, name));
                } else {
                    set_assistant(config, field, name, text_of(item, name));
                }
            }
        } else if (key == "smtp") {
            if (!value.is_object()) throw Failure{"smtp: expected an object"};
            for (const auto& [field, item] : value.items()) {
                const std::string name = "smtp." + field;
                // Recipients may be a list or one comma-separated text; both reach parse_addresses
                // in the same form. The expected-text argument is empty because is_array has
                // already been tested, so that message cannot appear.
                set_smtp(config.smtp, field, name,
                         field == "to" && item.is_array() ? joined_list(item, name, "") : text_of(item, name));
            }
        } else {
            // A misspelt setting is never silently ignored.
            throw Failure{"unknown setting \"" + key + "\" in the configuration file"};
        }
    }
}

// The cast to unsigned char is needed because std::toupper is undefined for negative values other
// than EOF, and char may be signed.
std::string upper(std::string_view text) {
    std::string out;
    for (char c : text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Asks only for names built from the tables and lists here, so a misspelt variable goes unnoticed,
// unlike a misspelt key in the file. Relative paths count from the working folder.
void apply_env(ServiceConfig& config, const Sources& s) {
    const auto get = [&](const std::string& name) -> std::optional<std::string> {
        auto value = s.env ? s.env(name) : std::nullopt;
        if (value && value->empty()) return std::nullopt; // an empty variable counts as unset
        return value;
    };
    for (const auto& setting : kSettings)
        if (auto v = get(setting.env)) setting.apply(config, setting.env, *v, s.working_dir);
    // Starts from a copy of the assistant ids and adds the research ones, since both kinds may
    // have a base URL.
    std::set<std::string> with_base_url = assistant_providers();
    with_base_url.insert(research_providers().begin(), research_providers().end());
    for (const auto& provider : with_base_url) {
        // For groq this gives PENWOLD_SERVICE_AI_GROQ_BASE_URL.
        const std::string name = "PENWOLD_SERVICE_AI_" + upper(provider) + "_BASE_URL";
        if (auto v = get(name)) set_assistant_base_url(config, provider, name, *v);
    }
    for (const auto& [field, name] : kAssistantEnv)
        if (auto v = get(name)) set_assistant(config, field, name, *v);
    // These must be keys set_smtp knows; any other would throw as soon as its variable was set.
    for (const char* field : {"host", "port", "tls", "user", "password", "from", "to"}) {
        const std::string name = "PENWOLD_SERVICE_SMTP_" + upper(field);
        if (auto v = get(name)) set_smtp(config.smtp, field, name, *v);
    }
}

// Runs first, on a fresh configuration. A default that is missing or of the wrong type at the top
// level is passed over, leaving the value ServiceConfig starts with; only defaults that are no
// JSON object at all are an error.
void apply_defaults(ServiceConfig& config, const Sources& s) {
    // With exceptions switched off by the last argument, a syntax error comes back as a discarded
    // value, tested on the next line.
    json d = json::parse(s.defaults_json, nullptr, false);
    if (d.is_discarded() || !d.is_object()) throw Failure{"the built-in defaults are not valid JSON"};
    if (auto port = d.find("servicePort"); port != d.end() && port->is_number_unsigned())
        config.listen_port = port->get<std::uint16_t>();
    if (auto site = d.find("productSiteOrigin"); site != d.end() && site->is_string())
        config.product_site_origin = strip_trailing_slash(site->get<std::string>());
    if (auto avatars = d.find("avatarImageOrigins"); avatars != d.end() && avatars->is_array())
        for (const auto& a : *avatars)
            if (a.is_string()) config.avatar_image_origins.push_back(a.get<std::string>());
    if (auto ids = d.find("oauthClientIds"); ids != d.end() && ids->is_object()) {
        // A missing id becomes empty text here without complaint. A later layer may still supply
        // it, and load_config refuses it at the end if none did.
        config.desktop_client_id = ids->value("production", "");
        config.staging_client_id = ids->value("staging", "");
        config.web_client_id = ids->value("web", "");
    }
    // The shipped origin is the default public origin only while the
    // listen address is the shipped one too (see load_config).
    config.web_root = s.default_web_root;

    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and HOME is used instead. With
    // /srv/data the folder becomes /srv/data/penwold.
    std::optional<std::string> xdg = s.env ? s.env("XDG_DATA_HOME") : std::nullopt;
    if (xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
        config.data_dir = fs::path(*xdg) / "penwold";
    } else {
        std::optional<std::string> home = s.env ? s.env("HOME") : std::nullopt;
        // Without a home the data folder must come from a later layer.
        if (home && !home->empty()) config.data_dir = fs::path(*home) / ".local" / "share" / "penwold";
    }
}

} // namespace

// Splits HOST:PORT, with brackets around an IPv6 address: "[::1]:8080" gives ::1 and 8080. Works
// on local copies and writes `host` and `port` only once everything has passed. Port 0 is accepted
// here, though parse_port refuses it.
bool parse_listen(const std::string& text, std::string& host, std::uint16_t& port) {
    std::string h;
    std::string p;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        // The size test covers text that ends at the bracket, before the character after it is
        // read.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        h = text.substr(1, close - 1);
        p = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        // Without brackets a second colon is refused, because in "::1:80" nothing tells the
        // address from the port.
        if (colon == std::string::npos || text.find(':') != colon) return false;
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
    }
    // At most five digits, checked as digits below, keep std::stoul from throwing: the largest it
    // can see is 99999, which the range test then refuses.
    if (h.empty() || p.empty() || p.size() > 5) return false;
    for (char c : p)
        if (c < '0' || c > '9') return false;
    unsigned long value = std::stoul(p);
    if (value > 65535) return false;
    // Only this exact name is turned into a number, the IPv4 loopback address; other host names
    // are kept as written.
    if (h == "localhost") h = "127.0.0.1";
    host = h;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// Later layers win: a listen address on the command line beats the variable, which beats the file,
// which beats the default. A bad value in an earlier layer still fails, even if a later one would
// have replaced it.
ServiceConfig load_config(const Sources& s) {
    {
        // All layers write to this local object, so after a throw the caller holds no half-built
        // configuration.
        ServiceConfig config;
        apply_defaults(config, s);

        // The command line's file is preferred, and the variable is asked only without one; an
        // empty variable counts as unset. With neither, the file layer is skipped and no usual
        // location is searched.
        std::optional<std::string> file = s.command_line.config_file;
        if (!file && s.env) {
            file = s.env("PENWOLD_SERVICE_CONFIG");
            if (file && file->empty()) file.reset();
        }
        if (file) {
            // The file's own path is relative to the working folder, while paths inside it are
            // relative to its parent folder, passed to apply_file below.
            fs::path path = absolute_from(s.working_dir, *file);
            // A Sources without a file reader counts as a file that cannot be read. A file that
            // was asked for must load; falling back to defaults would hide the mistake.
            auto text = s.read_file ? s.read_file(path) : std::nullopt;
            if (!text) throw Failure{"cannot read the configuration file " + path.string()};
            json parsed = json::parse(*text, nullptr, false);
            if (parsed.is_discarded()) throw Failure{"the configuration file " + path.string() + " is not valid JSON"};
            apply_file(config, parsed, path.parent_path());
        }

        apply_env(config, s);

        const auto& cli = s.command_line;
        if (cli.listen) set_listen(config, "--listen", *cli.listen);
        if (cli.data) config.data_dir = absolute_from(s.working_dir, *cli.data);
        if (cli.public_origin) {
            std::string origin;
            set_origin(origin, "--public-origin", *cli.public_origin);
            config.public_origin = origin;
        }

        // This and the checks below wait until all layers have run, because any of them may supply
        // the missing part: the mail host can come from the file and the sender from a variable.
        if (config.data_dir.empty()) throw Failure{"neither XDG_DATA_HOME nor HOME is set; pass --data DIR"};
        const auto& smtp = config.smtp;
        if (!smtp.host.empty() && (smtp.from.empty() || smtp.to.empty()))
            throw Failure{"smtp: a host needs both from and to"};
        // A password never crosses the network in clear.
        if (smtp.tls == mail::TlsMode::none && !smtp.user.empty() && !loopback_host(smtp.host))
            throw Failure{"smtp.tls: none sends the password in clear; it is allowed only for a relay on this "
                          "machine (127.0.0.1, ::1, localhost). Use starttls or tls"};
        // Ids from the file or the environment have already passed set_client; this catches
        // defaults, which were copied without a check.
        for (const auto* id : {&config.desktop_client_id, &config.staging_client_id, &config.web_client_id})
            if (!valid_client_id(*id)) throw Failure{"a registered client id is missing or not 16 letters and digits"};
        return config;
    }
}

// Connects load_config to the real process. The functions are read when load_config calls them,
// not here, whereas the working folder is fixed at this point.
Sources process_sources(CommandLine command_line) {
    Sources s;
    s.defaults_json = build::kDefaultsJson;
    s.command_line = std::move(command_line);
    s.env = [](const std::string& name) -> std::optional<std::string> {
        // The text is copied at once, since the pointer from std::getenv may stop being valid when
        // the environment changes.
        const char* v = std::getenv(name.c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    };
    s.read_file = [](const fs::path& path) -> std::optional<std::string> {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream out;
        // An empty file sets the fail bit on `out`, but str() still returns empty text, which
        // load_config then reports as invalid JSON.
        out << in.rdbuf();
        return out.str();
    };
    // With an error code, a failed lookup gives an empty path instead of throwing; relative
    // settings then simply stay relative.
    std::error_code ec;
    s.working_dir = fs::current_path(ec);
    s.default_web_root = build::kDefaultWebRoot;
    return s;
}

// Expects a configuration that load_config has checked, with valid client ids and bounded rates.
// The public origin is a separate argument, so the caller decides which one applies;
// config.public_origin is not read here.
auth::AuthConfig auth_config(const ServiceConfig& config, const std::string& public_origin) {
    auth::AuthConfig a;
    a.public_origin = public_origin;
    // The desktop and staging ids share one client kind and differ in id and display name only.
    a.clients = {
            {config.desktop_client_id, auth::ClientKind::desktop_loopback, "Penwold for desktop"},
            {config.staging_client_id, auth::ClientKind::desktop_loopback, "Penwold for desktop (staging)"},
            {config.web_client_id, auth::ClientKind::web, "Penwold on the web"},
    };
    a.access_token_lifetime = config.access_token_lifetime;
    a.code_lifetime = config.code_lifetime;
    a.refresh_token_lifetime = config.refresh_token_lifetime;
    a.signing_key_file = config.signing_key_path().string();
    a.trusted_proxies = config.trusted_proxies;
    a.refresh_reuse_grace = config.refresh_reuse_grace;
    a.account_creation_per_address_per_hour = static_cast<int>(config.account_creation_per_address_per_hour);
    a.account_creation_per_minute = static_cast<int>(config.account_creation_per_minute);
    // Both limits must come from the same libsodium level. Of the three, moderate costs the most
    // time and memory per hash and minimal the least. A new PasswordHashing value needs a case
    // here, or the limits stay at whatever AuthConfig starts with.
    switch (config.password_hashing) {
    case PasswordHashing::moderate:
        a.password_ops_limit = crypto_pwhash_OPSLIMIT_MODERATE;
        a.password_mem_limit = crypto_pwhash_MEMLIMIT_MODERATE;
        break;
    case PasswordHashing::interactive:
        a.password_ops_limit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
        a.password_mem_limit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
        break;
    case PasswordHashing::minimal:
        a.password_ops_limit = crypto_pwhash_OPSLIMIT_MIN;
        a.password_mem_limit = crypto_pwhash_MEMLIMIT_MIN;
        break;
    }
    return a;
}

} // namespace penwold::config
