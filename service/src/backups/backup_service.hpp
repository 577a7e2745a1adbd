#pragma once

// Each writer's Dropbox backups: the connection (OAuth 2 with PKCE, tokens
// sealed at rest), their settings (daily backup on or off, how many backups
// to keep), a backup of a project now (the project archive uploaded, then
// backups beyond the limit deleted), the daily backup a project asks for
// when it is opened, and a sweep that makes the daily backups due.
//
// A backup lives in Dropbox under "/{projectId}/", named by the time it was
// made: "2027-01-03 21-04-05.120 Name.zip". Only files of that form count as
// backups, and only ones Dropbox confirmed are recorded as made, so an upload
// cut half-way is reported as failed and the next daily run tries again.

#include "backups/dropbox_client.hpp"
#include "backups/token_box.hpp"
#include "base/clock.hpp"
#include "store/database.hpp"
#include "store/pool.hpp"
#include "store/workspace_store.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace penwold::backups {

inline constexpr int kDefaultRetention = 30;
inline constexpr int kMaxRetention = 500;

struct BackupOutcome {
    bool ok = false;
    std::string path;  // when ok
    std::string error; // when not
};

class BackupService {
public:
    BackupService(std::shared_ptr<store::Pool> pool, std::shared_ptr<store::WorkspaceStore> workspace,
                  DropboxClient dropbox, TokenBox box, std::string redirect_uri, base::Clock clock);
    ~BackupService();
    BackupService(const BackupService&) = delete;
    BackupService& operator=(const BackupService&) = delete;

    bool configured() const { return dropbox_.endpoints().configured(); }

    // `configured`, `connected`, `accountEmail`, `autoBackupEnabled`,
    // `backupRetentionLimit`, `lastBackupAt` (absent when none).
    nlohmann::json status(const std::string& user_id);

    // The Dropbox address that starts a connection for the writer; the
    // state and code verifier are kept for 10 minutes, for one use.
    // `in_workspace_browser`: begun from the workspace's own page (the
    // callback returns there), else from another window such as the
    // desktop app's (the callback says where to go back).
    std::string begin_connect(const std::string& user_id, bool in_workspace_browser);
    // The end of the flow: Dropbox's `code` for the `state` begun above;
    // whether it was begun in the workspace's browser. Throws a base::Error
    // (bad_input for an unknown or used state, unavailable when Dropbox
    // refuses) with a message for the writer.
    bool finish_connect(const std::string& state, const std::string& code);
    // Revokes the token at Dropbox and forgets it (backups stay in Dropbox).
    void disconnect(const std::string& user_id);

    void set_auto_backup(const std::string& user_id, bool enabled);
    void set_retention(const std::string& user_id, int limit);

    // Throws not_found for a project the writer does not hold.
    BackupOutcome back_up(const std::string& user_id, const std::string& project_id);
    // A backup when the writer is connected, has the daily backup on, and
    // no backup of the project was made today (UTC); none otherwise.
    std::optional<BackupOutcome> daily_backup(const std::string& user_id, const std::string& project_id);
    // The daily backups due for every connected writer's projects: the ones
    // without a backup made in the last 24 hours. How many were attempted.
    int sweep();

    // Runs sweep() every `interval` on a thread of its own until the service
    // goes (0: never).
    void start_timer(std::chrono::seconds interval);

private:
    struct Connection {
        std::string access_token;
        std::string refresh_token;
        std::int64_t access_expires_at = 0; // ms; 0: does not expire
    };
    std::optional<Connection> connection(store::Database& db, const std::string& user_id);
    std::string fresh_access_token(const std::string& user_id, Connection& c, bool force);
    void ensure_preferences(store::Database& db, const std::string& user_id);
    void prune(const std::string& user_id, const std::string& token, const std::string& folder);
    BackupOutcome run(const std::string& user_id, const store::ProjectRecord& project);
    std::int64_t now_ms() const;

    std::shared_ptr<store::Pool> pool_;
    std::shared_ptr<store::WorkspaceStore> workspace_;
    DropboxClient dropbox_;
    TokenBox box_;
    std::string redirect_uri_;
    base::Clock clock_;

    std::mutex running_mutex_;
    std::set<std::string> running_; // user and project of the backups under way

    std::mutex timer_mutex_;
    std::condition_variable timer_wake_;
    bool stopping_ = false;
    std::thread timer_;
};

std::vector<store::Migration> backup_migrations();

// The name a backup of `project_name` made at `at` gets, and whether a file
// name is one of them.
std::string backup_file_name(const std::string& project_name, std::chrono::system_clock::time_point at);
bool is_backup_file_name(const std::string& name);

} // namespace penwold::backups
