#pragma once

// Dropbox's HTTP API as the backups use it: the OAuth 2 code exchange with
// PKCE and the refresh grant, the account's e-mail, uploads (one request, or
// an upload session of start, append and finish for large files), listing a
// folder, deleting a file and revoking a token. Blocking calls over libcurl;
// every base URL comes from the configuration.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace penwold::backups {

struct DropboxEndpoints {
    std::string authorize_url = "https://www.dropbox.com/oauth2/authorize";
    std::string token_url = "https://api.dropboxapi.com/oauth2/token";
    std::string api_base = "https://api.dropboxapi.com";
    std::string content_base = "https://content.dropboxapi.com";
    std::string app_key;
    std::string app_secret;
    // Files larger than this go up in an upload session, in chunks of this size.
    std::size_t chunk_bytes = 8 * 1024 * 1024;
    std::chrono::seconds timeout{300};

    bool configured() const { return !app_key.empty() && !app_secret.empty(); }
};

// A call that did not give the expected reply. `status` 0: no HTTP reply at
// all (refused, cut, timed out). The message never holds a token.
struct DropboxError {
    int status = 0;
    std::string message;
    bool unauthorized() const { return status == 401; }
};

struct DropboxTokens {
    std::string access_token;
    std::string refresh_token; // empty when the reply held none
    std::chrono::seconds expires_in{0};
    std::string account_id;
};

struct DropboxFile {
    std::string name;
    std::string path_display;
    std::string path_lower;
    std::uint64_t size = 0;
};

class DropboxClient {
public:
    explicit DropboxClient(DropboxEndpoints endpoints);

    const DropboxEndpoints& endpoints() const { return endpoints_; }

    // The address the writer's browser is sent to.
    std::string authorize_address(const std::string& redirect_uri, const std::string& state,
                                  const std::string& code_challenge) const;

    // Each throws DropboxError.
    DropboxTokens exchange_code(const std::string& code, const std::string& redirect_uri,
                                const std::string& code_verifier) const;
    DropboxTokens refresh(const std::string& refresh_token) const;
    std::string account_email(const std::string& access_token) const;
    // The stored file's display path. Never leaves a partial file behind:
    // Dropbox only creates the file once the upload (or its session's
    // finish) completes.
    std::string upload(const std::string& access_token, const std::string& path, const std::string& bytes) const;
    // The files of a folder (none when it does not exist yet).
    std::vector<DropboxFile> list_files(const std::string& access_token, const std::string& folder) const;
    void remove(const std::string& access_token, const std::string& path) const;
    void revoke(const std::string& access_token) const;

private:
    DropboxEndpoints endpoints_;
};

} // namespace penwold::backups
