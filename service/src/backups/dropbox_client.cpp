/*
 * Turns each Dropbox operation into one or more blocking HTTPS POSTs and its JSON reply into plain
 * structs, strings or a thrown DropboxError. Every call goes through post, which reports a
 * transport failure itself and hands back whatever HTTP status arrived; the callers then decide
 * which statuses count as success, mostly through json_of. OAuth calls send form fields, file
 * calls send raw bytes with their arguments in a header, and the remaining API calls send JSON or
 * no body. The client keeps no token or session between calls: the caller passes the access token
 * each time, and only the endpoints are shared state.
 */
#include "backups/dropbox_client.hpp"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>

namespace penwold::backups {

namespace {

using nlohmann::json;

struct Reply {
    long status = 0;
    std::string body;
};

// libcurl may call this many times for one reply, so it appends. Returning anything other than
// size * count would make libcurl abort the transfer with a write error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Setting up libcurl's global state must happen once before any handle is used, and requests can
// come from several threads. call_once makes later callers wait until the first has finished.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Percent-encodes one form key or value, so "a&b" becomes "a%26b" and cannot split a field. The
// buffer belongs to libcurl and must be released with curl_free, after it has been copied into
// result. A failed encoding gives an empty string.
std::string escape(CURL* curl, const std::string& text) {
    char* out = curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()));
    std::string result = out ? out : "";
    curl_free(out);
    return result;
}

// One POST. Header values are the caller's; none of them is ever logged.
Reply post(const DropboxEndpoints& endpoints, const std::string& url, const std::vector<std::string>& headers,
           const std::string& body) {
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw DropboxError{0, "cannot start an HTTP request"};
    curl_slist* list = nullptr;
    bool typed = false;
    for (const auto& h : headers) {
        list = curl_slist_append(list, h.c_str());
        // rfind with position 0 tests only the start of the header, so the match is a prefix test.
        // It is case-sensitive: a caller must spell the name exactly this way, or a second
        // Content-Type entry is added below.
        typed = typed || h.rfind("Content-Type:", 0) == 0;
    }
    // A call without arguments has no body and must carry no Content-Type
    // (Dropbox refuses the form type libcurl would add).
    if (!typed) list = curl_slist_append(list, "Content-Type:");
    // libcurl adds "Expect: 100-continue" for large bodies; Dropbox does not need it.
    list = curl_slist_append(list, "Expect:");
    // Takes ownership only once the list is complete, because appending to it returns the head
    // pointer anew. libcurl does not copy the list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, curl_slist_free_all);
    Reply reply;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the bytes; body outlives the transfer because
    // perform runs before this function returns. The explicit size on the next line is needed
    // because an archive holds zero bytes, at which libcurl would otherwise stop counting.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
    // This limits the whole request, not the wait between bytes. An upload session sends one
    // request per chunk, so each chunk gets the full timeout to itself.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(endpoints.timeout.count()));
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    // Keeps libcurl from using signals for its timeouts, which would be unsuitable in a process
    // with several threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    CURLcode code = curl_easy_perform(curl.get());
    // Only transport trouble lands here. A 4xx or 5xx reply still counts as CURLE_OK, since
    // CURLOPT_FAILONERROR is not set, and reaches the caller with its status and body.
    if (code != CURLE_OK)
        throw DropboxError{0, std::string("Dropbox could not be reached: ") + curl_easy_strerror(code)};
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

// Dropbox's error text: `error_summary` for the API, `error_description`
// for the OAuth endpoints.
DropboxError failure(const Reply& reply, const std::string& what) {
    // With exceptions off, a body that is not JSON gives a discarded value, which is not an
    // object. A 502 with an HTML page therefore ends as "Dropbox refused the upload: HTTP 502".
    json body = json::parse(reply.body, nullptr, false);
    std::string detail;
    if (body.is_object()) {
        // The order matters: an OAuth reply can hold both a readable error_description and a short
        // code in error, and the readable one should win. In API replies error may be an object,
        // which the string test skips.
        for (const char* key : {"error_summary", "error_description", "error"})
            if (body.contains(key) && body[key].is_string()) {
                detail = body[key].get<std::string>();
                break;
            }
    }
    if (detail.empty()) detail = "HTTP " + std::to_string(reply.status);
    return DropboxError{static_cast<int>(reply.status), what + ": " + detail};
}

// The common gate for replies whose content matters: any status but 200 becomes a DropboxError
// with that status, so a 401 still answers true to unauthorized(). It checks only that the body
// parses, so callers must test its shape themselves.
json json_of(const Reply& reply, const std::string& what) {
    if (reply.status != 200) throw failure(reply, what);
    json body = json::parse(reply.body, nullptr, false);
    if (body.is_discarded()) throw DropboxError{static_cast<int>(reply.status), what + ": the reply is not JSON"};
    return body;
}

std::string form(CURL* curl, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        out += escape(curl, k) + "=" + escape(curl, v);
    }
    return out;
}

// Makes a short-lived handle just for the encoding, so that callers can build the body before post
// opens its own handle.
std::string form_text(const std::vector<std::pair<std::string, std::string>>& fields) {
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    return form(curl.get(), fields);
}

// Only the access token is required. The other fields keep their defaults when absent: a refresh
// reply need not repeat the refresh token, so an empty one means the caller must hold on to the
// one it has. The error carries 200 because the HTTP exchange itself succeeded.
DropboxTokens tokens_of(const json& body) {
    DropboxTokens t;
    if (!body.is_object() || !body.contains("access_token") || !body["access_token"].is_string())
        throw DropboxError{200, "Dropbox's token reply holds no access token"};
    t.access_token = body["access_token"].get<std::string>();
    if (body.contains("refresh_token") && body["refresh_token"].is_string())
        t.refresh_token = body["refresh_token"].get<std::string>();
    if (body.contains("expires_in") && body["expires_in"].is_number_integer())
        t.expires_in = std::chrono::seconds(body["expires_in"].get<std::int64_t>());
    if (body.contains("account_id") && body["account_id"].is_string())
        t.account_id = body["account_id"].get<std::string>();
    return t;
}

std::string bearer(const std::string& token) {
    return "Authorization: Bearer " + token;
}

// The Dropbox-API-Arg header: JSON with every non-ASCII character escaped.
std::string api_arg(const json& arg) {
    return "Dropbox-API-Arg: " + arg.dump(-1, ' ', true);
}

// Shared by the single upload and the session's finish so that both store files under the same
// rules. With "add" and no autorename, a different file already at the path makes the upload fail
// instead of being overwritten or stored under another name. "mute" spares the writer a
// notification for each backup.
json commit_info(const std::string& path) {
    return {{"path", path}, {"mode", "add"}, {"autorename", false}, {"mute", true}};
}

std::string display_path(const json& metadata, const std::string& fallback) {
    if (metadata.is_object() && metadata.contains("path_display") && metadata["path_display"].is_string())
        return metadata["path_display"].get<std::string>();
    return fallback;
}

} // namespace

DropboxClient::DropboxClient(DropboxEndpoints endpoints) : endpoints_(std::move(endpoints)) {}

std::string DropboxClient::authorize_address(const std::string& redirect_uri, const std::string& state,
                                             const std::string& code_challenge) const {
    const std::string sep = endpoints_.authorize_url.find('?') == std::string::npos ? "?" : "&";
    return endpoints_.authorize_url + sep +
           form_text({{"client_id", endpoints_.app_key},
                      {"response_type", "code"},
                      {"redirect_uri", redirect_uri},
                      {"state", state},
                      {"code_challenge", code_challenge},
                      {"code_challenge_method", "S256"},
                      {"token_access_type", "offline"}});
}

// redirect_uri must equal the one given to authorize_address, and code_verifier must be the text
// whose S256 hash was sent there as the challenge, or the server refuses the code.
DropboxTokens DropboxClient::exchange_code(const std::string& code, const std::string& redirect_uri,
                                           const std::string& code_verifier) const {
    auto reply = post(endpoints_, endpoints_.token_url, {"Content-Type: application/x-www-form-urlencoded"},
                      form_text({{"grant_type", "authorization_code"},
                                 {"code", code},
                                 {"redirect_uri", redirect_uri},
                                 {"code_verifier", code_verifier},
                                 {"client_id", endpoints_.app_key},
                                 {"client_secret", endpoints_.app_secret}}));
    return tokens_of(json_of(reply, "Dropbox refused the authorisation"));
}

DropboxTokens DropboxClient::refresh(const std::string& refresh_token) const {
    auto reply = post(endpoints_, endpoints_.token_url, {"Content-Type: application/x-www-form-urlencoded"},
                      form_text({{"grant_type", "refresh_token"},
                                 {"refresh_token", refresh_token},
                                 {"client_id", endpoints_.app_key},
                                 {"client_secret", endpoints_.app_secret}}));
    return tokens_of(json_of(reply, "Dropbox refused to renew the connection"));
}

std::string DropboxClient::account_email(const std::string& access_token) const {
    // An RPC endpoint without arguments takes no body and no Content-Type.
    auto reply = post(endpoints_, endpoints_.api_base + "/2/users/get_current_account", {bearer(access_token)}, "");
    json body = json_of(reply, "Dropbox did not name the account");
    // A reply without an e-mail gives an empty string rather than an error, so callers must allow
    // for one.
    return body.is_object() && body.contains("email") && body["email"].is_string() ? body["email"].get<std::string>()
                                                                                   : std::string();
}

std::string DropboxClient::upload(const std::string& access_token, const std::string& path,
                                  const std::string& bytes) const {
    const std::string octets = "Content-Type: application/octet-stream";
    // At least 1, because with a chunk of 0 the offset in the loop below would never advance.
    const std::size_t chunk = std::max<std::size_t>(endpoints_.chunk_bytes, 1);
    if (bytes.size() <= chunk) {
        auto reply = post(endpoints_, endpoints_.content_base + "/2/files/upload",
                          {bearer(access_token), octets, api_arg(commit_info(path))}, bytes);
        return display_path(json_of(reply, "Dropbox refused the upload"), path);
    }
    // Opens the session with the first chunk already in it, which is why offset starts at chunk
    // and not at 0.
    auto started = post(endpoints_, endpoints_.content_base + "/2/files/upload_session/start",
                        {bearer(access_token), octets, api_arg({{"close", false}})}, bytes.substr(0, chunk));
    json session = json_of(started, "Dropbox refused the upload");
    if (!session.is_object() || !session.contains("session_id") || !session["session_id"].is_string())
        throw DropboxError{200, "Dropbox's upload session reply holds no session id"};
    const std::string id = session["session_id"].get<std::string>();
    std::size_t offset = chunk;
    // Runs only while more than one chunk is left, so the finish request carries the last 1 to
    // chunk bytes and is never empty. With 8 MiB chunks, 20 MiB goes as start 8, append 8, finish
    // 4; 16 MiB goes as start 8, finish 8 with no append. The subtraction cannot wrap, since
    // offset stays below the size.
    while (bytes.size() - offset > chunk) {
        json cursor = {{"session_id", id}, {"offset", offset}};
        auto appended = post(endpoints_, endpoints_.content_base + "/2/files/upload_session/append_v2",
                             {bearer(access_token), octets, api_arg({{"cursor", cursor}, {"close", false}})},
                             bytes.substr(offset, chunk));
        // Nothing in this reply is needed, so only the status is checked. A failed chunk ends the
        // upload before finish, and no file is created.
        if (appended.status != 200) throw failure(appended, "Dropbox refused part of the upload");
        offset += chunk;
    }
    json cursor = {{"session_id", id}, {"offset", offset}};
    auto finished = post(endpoints_, endpoints_.content_base + "/2/files/upload_session/finish",
                         {bearer(access_token), octets, api_arg({{"cursor", cursor}, {"commit", commit_info(path)}})},
                         bytes.substr(offset));
    return display_path(json_of(finished, "Dropbox refused the end of the upload"), path);
}

std::vector<DropboxFile> DropboxClient::list_files(const std::string& access_token, const std::string& folder) const {
    std::vector<DropboxFile> files;
    const std::vector<std::string> headers = {bearer(access_token), "Content-Type: application/json"};
    auto reply = post(endpoints_, endpoints_.api_base + "/2/files/list_folder", headers,
                      json{{"path", folder}, {"recursive", false}}.dump());
    // A folder is missing until something is stored in it, and Dropbox reports that as a 409
    // naming not_found. Any other 409 falls through to json_of and throws.
    if (reply.status == 409 && reply.body.find("not_found") != std::string::npos) return files;
    for (;;) {
        json body = json_of(reply, "Dropbox did not list the backups");
        if (!body.is_object() || !body.contains("entries") || !body["entries"].is_array())
            throw DropboxError{200, "Dropbox's folder listing holds no entries"};
        for (const auto& entry : body["entries"]) {
            // Subfolders and deleted entries carry other tags and are left out.
            if (!entry.is_object() || entry.value(".tag", "") != "file") continue;
            DropboxFile f;
            f.name = entry.value("name", "");
            f.path_display = entry.value("path_display", "");
            f.path_lower = entry.value("path_lower", "");
            if (entry.contains("size") && entry["size"].is_number_unsigned())
                f.size = entry["size"].get<std::uint64_t>();
            files.push_back(std::move(f));
        }
        if (!body.value("has_more", false) || !body.contains("cursor") || !body["cursor"].is_string()) break;
        // Asks for the next page with the cursor of the last one; the loop then checks it like the
        // first. A failure on a later page throws, so the caller does not get a list cut short by
        // an error.
        reply = post(endpoints_, endpoints_.api_base + "/2/files/list_folder/continue", headers,
                     json{{"cursor", body["cursor"]}}.dump());
    }
    return files;
}

void DropboxClient::remove(const std::string& access_token, const std::string& path) const {
    auto reply = post(endpoints_, endpoints_.api_base + "/2/files/delete_v2",
                      {bearer(access_token), "Content-Type: application/json"}, json{{"path", path}}.dump());
    // Makes deletion repeatable: a file removed by the writer or by another run counts as success.
    if (reply.status == 409 && reply.body.find("not_found") != std::string::npos) return; // gone already
    json_of(reply, "Dropbox did not delete an old backup");
}

void DropboxClient::revoke(const std::string& access_token) const {
    auto reply = post(endpoints_, endpoints_.api_base + "/2/auth/token/revoke", {bearer(access_token)}, "");
    // A 401 means the token is already invalid, which is the state wanted, so it passes. The body
    // is not parsed, as nothing in it is used.
    if (reply.status != 200 && reply.status != 401) throw failure(reply, "Dropbox did not revoke the connection");
}

} // namespace penwold::backups
