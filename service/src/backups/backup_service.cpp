/*
 * Keeps zipped copies of writers' projects in their own Dropbox accounts. Connecting is a two-step
 * OAuth exchange: begin_connect stores a pending row and hands out an address, and finish_connect
 * trades the returned code for tokens that are sealed before they are stored. back_up,
 * daily_backup and the timer's sweep differ in how they choose projects, but all end in run, which
 * exports, uploads, records the result and then prunes old copies. Database handles are taken in
 * short scopes so that none is held across a Dropbox call. The timer thread and callers share
 * running_, guarded by running_mutex_, while timer_mutex_ guards stopping_.
 */
#include "backups/backup_service.hpp"

#include "base/error.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "transfer/project_archive.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace penwold::backups {

namespace {

using base::Error;
using base::ErrorKind;
using nlohmann::json;
using Clock = std::chrono::system_clock;

// Ten minutes, or 600,000 ms. begin_connect uses it to clear out old rows and finish_connect uses
// it to refuse a late answer, so a link that is too old fails even if its row has not been cleared
// yet.
constexpr std::int64_t kPendingLifetimeMs = 10 * 60 * 1000;
// The rolling window used by sweep. daily_backup goes by the UTC calendar date instead, so the two
// can disagree about whether a backup is due.
constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
// A token this close to its expiry is renewed before use.
constexpr std::int64_t kRenewMarginMs = 60 * 1000;

// Derives the PKCE S256 challenge: the raw 32-byte digest, not its hex form, is base64url encoded.
// Dropbox is shown this value first and the verifier later, when the code is exchanged.
std::string s256(const std::string& verifier) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    return base::base64url_encode(std::string(reinterpret_cast<char*>(digest), sizeof digest));
}

// Dropbox refuses \ / : ? * " < > | and control characters in names; a
// trailing dot or space is dropped by some clients.
std::string safe_name(const std::string& name) {
    // Works on bytes. Those of 0x80 and above pass through unchanged, so UTF-8 text survives the
    // replacement. For example, "Act 1: Dawn?" becomes "Act 1_ Dawn_".
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || std::string_view("\\/:?*\"<>|").find(static_cast<char>(c)) != std::string::npos)
            out += '_';
        else
            out += static_cast<char>(c);
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(0, 1);
    // The limit is in bytes, not characters, and leaves out the time stamp and ".zip" that
    // backup_file_name adds.
    if (out.size() > 120) {
        out.resize(120);
        // Never leave half a UTF-8 sequence at the cut.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
        // The loop above has removed the continuation bytes, so a lead byte left at the end has
        // lost its tail and must go too. With 119 ASCII letters followed by a two-byte character,
        // the cut keeps only the lead byte and the result is 119 bytes. A multi-byte character
        // that ends exactly at the cut is dropped whole, so 118 letters plus that character give
        // 118 bytes.
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    }
    // A name made up of just dots and spaces, such as "...", is empty by now and would leave the
    // file without a name part.
    return out.empty() ? "Project" : out;
}

// Takes the date from the front of the UTC timestamp, for example 2027-01-03. run stores this in
// the day column and daily_backup compares against it, so both must keep using this form.
std::string utc_day(Clock::time_point at) {
    return base::format_timestamp(at).substr(0, 10);
}

// Identifies one project of one user in running_.
std::string key_of(const std::string& user_id, const std::string& project_id) {
    return user_id + "/" + project_id;
}

} // namespace

// The name starts with a fixed-width time, largest unit first, so sorting names as text sorts them
// by age; prune depends on that. Any change to the format must be matched in is_backup_file_name,
// or prune will no longer recognise the new files.
std::string backup_file_name(const std::string& project_name, Clock::time_point at) {
    // 2027-01-03T21:04:05.120Z -> 2027-01-03 21-04-05.120
    std::string t = base::format_timestamp(at);
    // Colons are not allowed in Dropbox names, so the hour, minute and second are cut out
    // separately and joined with hyphens. Offset 17 with length 6 takes the seconds together with
    // the milliseconds, "05.120".
    std::string stamp = t.substr(0, 10) + " " + t.substr(11, 2) + "-" + t.substr(14, 2) + "-" + t.substr(17, 6);
    return stamp + " " + safe_name(project_name) + ".zip";
}

// Decides which files prune may delete, so anything else a writer puts in the folder is left
// alone. It checks the form and not the calendar: digits that make up an impossible date still
// match.
bool is_backup_file_name(const std::string& name) {
    // "YYYY-MM-DD HH-MM-SS.mmm " then a name, then ".zip"
    static const std::string shape = "dddd-dd-dd dd-dd-dd.ddd ";
    // The stamp takes 24 characters, and the 5 more are at least one character of name plus
    // ".zip", so the shortest match has 29. This also keeps the indexing and the substr below
    // within the string.
    if (name.size() < shape.size() + 5) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A 'd' in the shape stands for any digit; every other character must match exactly.
        if (shape[i] == 'd' ? !std::isdigit(c) : c != static_cast<unsigned char>(shape[i])) return false;
    }
    std::string tail = name.substr(name.size() - 4);
    // The ending is compared without regard to case, so a file renamed to end in ".ZIP" still
    // counts as a backup.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".zip";
}

// Stored and compared times come from the given clock, but the timer's waits run on real time, so
// a replaced clock does not make sweeps come sooner.
BackupService::BackupService(std::shared_ptr<store::Pool> pool, std::shared_ptr<store::WorkspaceStore> workspace,
                             DropboxClient dropbox, TokenBox box, std::string redirect_uri, base::Clock clock)
    : pool_(std::move(pool)), workspace_(std::move(workspace)), dropbox_(std::move(dropbox)), box_(std::move(box)),
      redirect_uri_(std::move(redirect_uri)), clock_(std::move(clock)) {}

// The flag is set under the mutex so that the timer thread cannot miss it between testing the
// condition and going to sleep. The join then waits for a sweep already in progress to finish,
// because that sweep still uses the members of this object.
BackupService::~BackupService() {
    {
        std::lock_guard lock(timer_mutex_);
        stopping_ = true;
    }
    timer_wake_.notify_all();
    if (timer_.joinable()) timer_.join();
}

std::int64_t BackupService::now_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_().time_since_epoch()).count();
}

// Creates the row with the table's defaults and leaves an existing one untouched. The setters call
// it first because an UPDATE on a missing row would change nothing and report no error.
void BackupService::ensure_preferences(store::Database& db, const std::string& user_id) {
    db.cached("INSERT OR IGNORE INTO dropbox_preferences (user_id) VALUES (?1)")->bind(1, user_id).run();
}

// Settings are reported even when Dropbox is not configured, with defaults for a user who has no
// row yet. "connected" means that a connection row exists; the tokens are neither opened nor tried
// here. lastBackupAt and accountEmail are left out when there is no value.
json BackupService::status(const std::string& user_id) {
    json reply = {{"configured", configured()}, {"connected", false}};
    auto db = pool_->acquire();
    {
        auto row =
                db->cached("SELECT auto_backup, retention, last_backup_at FROM dropbox_preferences WHERE user_id = ?1");
        row->bind(1, user_id);
        if (row->step()) {
            reply["autoBackupEnabled"] = row->integer(0) != 0;
            reply["backupRetentionLimit"] = row->integer(1);
            if (auto last = row->optional_text(2)) reply["lastBackupAt"] = *last;
        } else {
            reply["autoBackupEnabled"] = true;
            reply["backupRetentionLimit"] = kDefaultRetention;
        }
    }
    if (!configured()) return reply;
    auto row = db->cached("SELECT email FROM dropbox_connections WHERE user_id = ?1");
    row->bind(1, user_id);
    if (row->step()) {
        reply["connected"] = true;
        if (auto email = row->optional_text(0); email && !email->empty()) reply["accountEmail"] = *email;
    }
    return reply;
}

// Starts the PKCE flow. The random state is the key by which finish_connect finds the user again,
// and the verifier stays here, sealed, while just its challenge goes into the address.
std::string BackupService::begin_connect(const std::string& user_id, bool in_workspace_browser) {
    if (!configured()) throw Error(ErrorKind::not_found, "Dropbox backups are not offered by this service");
    const std::string state = base::random_token();
    const std::string verifier = base::random_token() + base::random_token(); // 86 characters
    const std::int64_t now = now_ms();
    auto db = pool_->acquire();
    // Clears expired attempts of all users, so abandoned connections do not pile up.
    db->cached("DELETE FROM dropbox_pending WHERE created_at < ?1")->bind(1, now - kPendingLifetimeMs).run();
    db->cached("INSERT INTO dropbox_pending (state, user_id, verifier, created_at, in_browser) "
               "VALUES (?1, ?2, ?3, ?4, ?5)")
            ->bind(1, state)
            .bind(2, user_id)
            .bind(3, box_.seal(verifier))
            .bind(4, now)
            .bind(5, std::int64_t{in_workspace_browser ? 1 : 0})
            .run();
    return dropbox_.authorize_address(redirect_uri_, state, s256(verifier));
}

// Completes what begin_connect started. The user is taken from the pending row, not from the
// caller, and the result tells whether the flow began in the workspace browser. An unknown,
// expired or already used state is refused with one and the same message.
bool BackupService::finish_connect(const std::string& state, const std::string& code) {
    std::string user_id, verifier;
    bool in_browser = true;
    {
        auto db = pool_->acquire();
        store::Database::Transaction tx(*db);
        auto row = db->cached("SELECT user_id, verifier, created_at, in_browser FROM dropbox_pending WHERE state = ?1");
        row->bind(1, state);
        if (!row->step()) throw Error(ErrorKind::bad_input, "This Dropbox connection link has expired or was used.");
        user_id = row->text(0);
        auto opened = box_.open(row->text(1));
        const bool fresh = row->integer(2) >= now_ms() - kPendingLifetimeMs;
        in_browser = row->integer(3) != 0;
        row->reset();
        // One use, whatever happens next.
        db->cached("DELETE FROM dropbox_pending WHERE state = ?1")->bind(1, state).run();
        // Committed before the checks below, so the delete stands even when the link is refused.
        // Throwing first would leave the row to be tried again.
        tx.commit();
        if (!opened || !fresh)
            throw Error(ErrorKind::bad_input, "This Dropbox connection link has expired or was used.");
        verifier = *opened;
    }
    // The pending row's database handle is released by now, so the two network calls do not hold
    // one.
    DropboxTokens tokens;
    std::string email;
    try {
        tokens = dropbox_.exchange_code(code, redirect_uri_, verifier);
        email = dropbox_.account_email(tokens.access_token);
    } catch (const DropboxError& e) {
        log::warn("Dropbox connection failed: " + e.message);
        throw Error(ErrorKind::unavailable, "Dropbox did not accept the connection. Please try again.");
    }
    // Turns a lifetime in seconds into an absolute time in milliseconds: 3600 seconds becomes now
    // plus 3,600,000. Zero records that no expiry was given, and fresh_access_token then never
    // considers the token due.
    const std::int64_t expires = tokens.expires_in.count() > 0 ? now_ms() + tokens.expires_in.count() * 1000 : 0;
    auto db = pool_->acquire();
    store::Database::Transaction tx(*db);
    ensure_preferences(*db, user_id);
    // Connecting again replaces the earlier account and its tokens, so a user has at most one
    // connection. An absent refresh token is stored as an empty string rather than sealed, which
    // is how connection tells that there is none.
    db->cached(R"sql(INSERT INTO dropbox_connections
                         (user_id, account_id, email, access_token, refresh_token, access_expires_at, connected_at)
                     VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)
                     ON CONFLICT (user_id) DO UPDATE SET account_id = ?2, email = ?3, access_token = ?4,
                         refresh_token = ?5, access_expires_at = ?6, connected_at = ?7)sql")
            ->bind(1, user_id)
            .bind(2, tokens.account_id)
            .bind(3, email)
            .bind(4, box_.seal(tokens.access_token))
            .bind(5, tokens.refresh_token.empty() ? std::string() : box_.seal(tokens.refresh_token))
            .bind(6, expires)
            .bind(7, base::format_timestamp(clock_()))
            .run();
    tx.commit();
    log::info("a writer connected Dropbox for backups");
    return in_browser;
}

// Returns nothing both when the user has no row and when the access token cannot be opened, so
// callers treat the two alike. A refresh token that cannot be opened is left empty, and the
// connection then works until its access token stops being accepted.
std::optional<BackupService::Connection> BackupService::connection(store::Database& db, const std::string& user_id) {
    auto row = db.cached("SELECT access_token, refresh_token, access_expires_at FROM dropbox_connections "
                         "WHERE user_id = ?1");
    row->bind(1, user_id);
    if (!row->step()) return std::nullopt;
    Connection c;
    auto access = box_.open(row->text(0));
    if (!access) {
        log::warn("a stored Dropbox token cannot be opened with the current token key");
        return std::nullopt;
    }
    c.access_token = *access;
    if (const std::string sealed = row->text(1); !sealed.empty())
        if (auto refresh = box_.open(sealed)) c.refresh_token = *refresh;
    c.access_expires_at = row->integer(2);
    return c;
}

// Returns a usable access token, renewing it when it is nearly expired or when force is set. It
// updates both the caller's Connection and the stored row. Without a refresh token the current one
// is returned even under force. A failed renewal throws DropboxError, which run handles.
std::string BackupService::fresh_access_token(const std::string& user_id, Connection& c, bool force) {
    // With an expiry of 1,000,000 ms the token is due from 940,000 ms on.
    const bool due = c.access_expires_at != 0 && c.access_expires_at - kRenewMarginMs <= now_ms();
    if ((!due && !force) || c.refresh_token.empty()) return c.access_token;
    DropboxTokens renewed = dropbox_.refresh(c.refresh_token);
    c.access_token = renewed.access_token;
    c.access_expires_at = renewed.expires_in.count() > 0 ? now_ms() + renewed.expires_in.count() * 1000 : 0;
    auto db = pool_->acquire();
    // An UPDATE rather than an insert: if the user disconnected during the renewal, no row matches
    // and the connection is not brought back.
    db->cached("UPDATE dropbox_connections SET access_token = ?2, access_expires_at = ?3 WHERE user_id = ?1")
            ->bind(1, user_id)
            .bind(2, box_.seal(c.access_token))
            .bind(3, c.access_expires_at)
            .run();
    return c.access_token;
}

// Revokes first and deletes second, since the token is needed for the revocation. The row is
// deleted even if the token could not be opened or Dropbox failed. Preferences and the record of
// past backups remain.
void BackupService::disconnect(const std::string& user_id) {
    std::optional<Connection> c;
    {
        auto db = pool_->acquire();
        c = connection(*db, user_id);
    }
    if (c) {
        try {
            dropbox_.revoke(c->access_token);
        } catch (const DropboxError& e) {
            // The account is forgotten all the same; the writer can also
            // remove the app in Dropbox's own settings.
            log::warn("Dropbox did not revoke a token on disconnect: " + e.message);
        }
    }
    auto db = pool_->acquire();
    db->cached("DELETE FROM dropbox_connections WHERE user_id = ?1")->bind(1, user_id).run();
}

void BackupService::set_auto_backup(const std::string& user_id, bool enabled) {
    auto db = pool_->acquire();
    ensure_preferences(*db, user_id);
    db->cached("UPDATE dropbox_preferences SET auto_backup = ?2 WHERE user_id = ?1")
            ->bind(1, user_id)
            .bind(2, std::int64_t{enabled ? 1 : 0})
            .run();
}

void BackupService::set_retention(const std::string& user_id, int limit) {
    // The lower bound matters to prune, where a limit of 0 would delete the backup just made.
    if (limit < 1 || limit > kMaxRetention)
        throw Error(ErrorKind::bad_input, "must be from 1 to " + std::to_string(kMaxRetention))
                .at("backupRetentionLimit");
    auto db = pool_->acquire();
    ensure_preferences(*db, user_id);
    db->cached("UPDATE dropbox_preferences SET retention = ?2 WHERE user_id = ?1")
            ->bind(1, user_id)
            .bind(2, std::int64_t{limit})
            .run();
}

// Runs regardless of the automatic setting and of backups already made today. A missing project
// throws, whereas the failures that run reports come back in the outcome.
BackupOutcome BackupService::back_up(const std::string& user_id, const std::string& project_id) {
    auto projects = workspace_->projects(user_id, project_id, false);
    if (projects.empty()) throw Error(ErrorKind::not_found, "no such project");
    return run(user_id, projects.front());
}

// Returns nothing when there is no reason to run: Dropbox is not configured or connected,
// automatic backup is off, or a finished backup started on this UTC day. A failed one does not
// count, so the next call tries again. A backup started at 23:59 and finished at 00:01 belongs to
// the earlier day.
std::optional<BackupOutcome> BackupService::daily_backup(const std::string& user_id, const std::string& project_id) {
    auto projects = workspace_->projects(user_id, project_id, false);
    if (projects.empty()) throw Error(ErrorKind::not_found, "no such project");
    if (!configured()) return std::nullopt;
    {
        auto db = pool_->acquire();
        // The left join keeps a connected user who has no preferences row, and coalesce treats
        // that user as having automatic backup on.
        auto row = db->cached(R"sql(SELECT c.user_id, coalesce(p.auto_backup, 1) FROM dropbox_connections c
                                   LEFT JOIN dropbox_preferences p ON p.user_id = c.user_id WHERE c.user_id = ?1)sql");
        row->bind(1, user_id);
        if (!row->step() || row->integer(1) == 0) return std::nullopt;
        row->reset();
        auto made = db->cached("SELECT 1 FROM dropbox_backups WHERE user_id = ?1 AND project_id = ?2 "
                               "AND status = 'done' AND day = ?3");
        made->bind(1, user_id).bind(2, project_id).bind(3, utc_day(clock_()));
        if (made->step()) return std::nullopt;
    }
    return run(user_id, projects.front());
}

// Backs up each non-sample project of the connected users with automatic backup on, unless one
// finished within the last 24 hours. The returned count includes attempts that failed; those are
// tried again on the next sweep.
int BackupService::sweep() {
    if (!configured()) return 0;
    // The users are read into a list first, so no query stays open while the slow backups run.
    std::vector<std::string> users;
    {
        auto db = pool_->acquire();
        auto rows = db->cached(R"sql(SELECT c.user_id FROM dropbox_connections c
                                    LEFT JOIN dropbox_preferences p ON p.user_id = c.user_id
                                    WHERE coalesce(p.auto_backup, 1) = 1 ORDER BY c.user_id)sql");
        while (rows->step()) users.push_back(rows->text(0));
    }
    int attempted = 0;
    // Compared as text with finished_at, which works because both come from format_timestamp and
    // sort in time order. A backup that finished exactly 24 hours ago is due again.
    const std::string since = base::format_timestamp(clock_() - std::chrono::milliseconds(kDayMs));
    for (const auto& user : users) {
        for (const auto& project : workspace_->projects(user, std::nullopt, false)) {
            if (project.is_sample) continue;
            {
                auto db = pool_->acquire();
                auto made = db->cached("SELECT 1 FROM dropbox_backups WHERE user_id = ?1 AND project_id = ?2 "
                                       "AND status = 'done' AND finished_at > ?3");
                made->bind(1, user).bind(2, project.id).bind(3, since);
                if (made->step()) continue;
            }
            ++attempted;
            auto outcome = run(user, project);
            if (!outcome.ok) log::warn("a daily Dropbox backup failed: " + outcome.error);
        }
    }
    return attempted;
}

// Does nothing for a zero or negative interval or when the timer already runs. The first sweep
// comes after one full interval, not at once.
void BackupService::start_timer(std::chrono::seconds interval) {
    if (interval.count() <= 0 || timer_.joinable()) return;
    timer_ = std::thread([this, interval] {
        std::unique_lock lock(timer_mutex_);
        while (!timer_wake_.wait_for(lock, interval, [this] { return stopping_; })) {
            // The mutex is released during the sweep, which may take long, and must be held again
            // before the next wait_for.
            lock.unlock();
            try {
                sweep();
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the whole process. Caught
                // here, it ends just this sweep, and the timer goes on to the next interval.
                log::warn(std::string("the daily Dropbox backups stopped: ") + e.what());
            }
            lock.lock();
        }
    });
}

// Makes one backup from start to end. Dropbox failures and ordinary errors become a failed outcome
// with a message for the writer, while errors of kind internal are passed on to the caller.
BackupOutcome BackupService::run(const std::string& user_id, const store::ProjectRecord& project) {
    const std::string key = key_of(user_id, project.id);
    {
        std::lock_guard lock(running_mutex_);
        // Inserting and testing in one step under the lock lets a single caller through per
        // project. This return must stay ahead of Release, whose destructor would otherwise remove
        // the key of the backup that is still running.
        if (!running_.insert(key).second) return {false, "", "A backup of this project is already running."};
    }
    // Frees the key on every way out of run, including exceptions; a key left behind would block
    // further backups of that project.
    struct Release {
        BackupService* self;
        std::string key;
        ~Release() {
            std::lock_guard lock(self->running_mutex_);
            self->running_.erase(key);
        }
    } release{this, key};

    std::optional<Connection> c;
    {
        auto db = pool_->acquire();
        c = configured() ? connection(*db, user_id) : std::nullopt;
    }
    if (!c) return {false, "", "Dropbox is not connected."};

    // Read once, so the file name, started_at and day agree even if midnight passes during the
    // backup.
    const auto started = clock_();
    // The folder is named by the project's id, so renaming a project keeps its old and new backups
    // together and prune counts them as one set.
    const std::string folder = "/" + project.id;
    const std::string path = folder + "/" + backup_file_name(project.name, started);
    std::int64_t record = 0;
    {
        auto db = pool_->acquire();
        db->cached("INSERT INTO dropbox_backups (user_id, project_id, started_at, day, status, path) "
                   "VALUES (?1, ?2, ?3, ?4, 'running', ?5)")
                ->bind(1, user_id)
                .bind(2, project.id)
                .bind(3, base::format_timestamp(started))
                .bind(4, utc_day(started))
                .bind(5, path)
                .run();
        // SQLite keeps the last row id per connection, so it must be read from the same handle
        // that made the insert.
        record = db->last_insert_rowid();
    }
    // Closes the record opened above. The status and the last_backup_at shown to the writer change
    // in one transaction, and a failure leaves last_backup_at as it was.
    const auto finish = [&](const char* status, const std::string& shown_path, const std::string& error) {
        auto db = pool_->acquire();
        store::Database::Transaction tx(*db);
        const std::string at = base::format_timestamp(clock_());
        db->cached("UPDATE dropbox_backups SET status = ?2, finished_at = ?3, path = ?4, error = ?5 WHERE id = ?1")
                ->bind(1, record)
                .bind(2, status)
                .bind(3, at)
                .bind(4, shown_path)
                .bind(5, error)
                .run();
        if (std::string_view(status) == "done") {
            ensure_preferences(*db, user_id);
            db->cached("UPDATE dropbox_preferences SET last_backup_at = ?2 WHERE user_id = ?1")
                    ->bind(1, user_id)
                    .bind(2, at)
                    .run();
        }
        tx.commit();
    };

    std::string stored;
    std::string token;
    try {
        const std::string bytes = transfer::export_project_archive(*workspace_, user_id, project.id, {});
        token = fresh_access_token(user_id, *c, false);
        try {
            stored = dropbox_.upload(token, path, bytes);
        } catch (const DropboxError& e) {
            // One retry, for a token that Dropbox refuses although its stored expiry had not made
            // it due. With no refresh token a retry would send the same token again, so the error
            // goes to the outer handler, as does a second failure.
            if (!e.unauthorized() || c->refresh_token.empty()) throw;
            token = fresh_access_token(user_id, *c, true);
            stored = dropbox_.upload(token, path, bytes);
        }
    } catch (const DropboxError& e) {
        log::warn("a Dropbox backup failed: " + e.message);
        const std::string message = e.unauthorized() ? "Dropbox refused the backup. Reconnect Dropbox and try again."
                                                     : "The backup could not be saved to Dropbox. " + e.message;
        finish("failed", path, message);
        return {false, "", message};
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::internal) throw;
        finish("failed", path, e.what());
        return {false, "", std::string("The backup could not be made: ") + e.what()};
    }
    // Recorded before pruning, so trouble with old files cannot turn a finished backup into a
    // failed one. The path kept is the one upload returned, which may differ from the one asked
    // for. prune gets the token that worked, possibly a renewed one.
    finish("done", stored, "");
    prune(user_id, token, folder);
    return {true, stored, ""};
}

// Applies the retention limit to one project's folder, so the limit counts per project and not per
// user. It runs after the upload, so the new backup is among those counted.
void BackupService::prune(const std::string& user_id, const std::string& token, const std::string& folder) {
    int limit = kDefaultRetention;
    {
        auto db = pool_->acquire();
        auto row = db->cached("SELECT retention FROM dropbox_preferences WHERE user_id = ?1");
        row->bind(1, user_id);
        if (row->step()) limit = static_cast<int>(row->integer(0));
    }
    try {
        std::vector<DropboxFile> backups;
        for (auto& f : dropbox_.list_files(token, folder))
            if (is_backup_file_name(f.name)) backups.push_back(std::move(f));
        // Newest first: the names start with the time they were made.
        std::sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.name > b.name; });
        // With 32 backups and a limit of 30, the entries at 30 and 31, the two oldest, are
        // removed. With fewer than the limit the loop does not start.
        for (std::size_t i = static_cast<std::size_t>(limit); i < backups.size(); ++i)
            dropbox_.remove(token, backups[i].path_lower.empty() ? backups[i].path_display : backups[i].path_lower);
    } catch (const DropboxError& e) {
        // The backup itself is made; the next one prunes again.
        log::warn("old Dropbox backups were not deleted: " + e.message);
    }
}

// Token expiry and pending rows hold integer milliseconds for arithmetic, while the other times
// are text timestamps. A new preferences row takes its retention of 30 from here, but a user
// without a row gets kDefaultRetention, so look at both when changing either. The index serves the
// "already made" lookups, fully for daily_backup and by its first three columns for sweep.
std::vector<store::Migration> backup_migrations() {
    return {{900, "Dropbox backups: connections, settings, pending connections and the backups made", R"sql(
CREATE TABLE dropbox_connections (
    user_id           TEXT PRIMARY KEY,
    account_id        TEXT NOT NULL DEFAULT '',
    email             TEXT NOT NULL DEFAULT '',
    access_token      TEXT NOT NULL,              -- sealed with the token key
    refresh_token     TEXT NOT NULL DEFAULT '',   -- sealed, or empty
    access_expires_at INTEGER NOT NULL DEFAULT 0, -- ms since the epoch; 0: none
    connected_at      TEXT NOT NULL
);

CREATE TABLE dropbox_preferences (
    user_id        TEXT PRIMARY KEY,
    auto_backup    INTEGER NOT NULL DEFAULT 1,
    retention      INTEGER NOT NULL DEFAULT 30,
    last_backup_at TEXT
);

CREATE TABLE dropbox_pending (
    state      TEXT PRIMARY KEY,
    user_id    TEXT NOT NULL,
    verifier   TEXT NOT NULL, -- sealed
    created_at INTEGER NOT NULL,
    in_browser INTEGER NOT NULL DEFAULT 1 -- begun from the workspace's own page
);

CREATE TABLE dropbox_backups (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id     TEXT NOT NULL,
    project_id  TEXT NOT NULL,
    started_at  TEXT NOT NULL,
    finished_at TEXT,
    day         TEXT NOT NULL, -- UTC date it was started
    status      TEXT NOT NULL, -- running, done, failed
    path        TEXT NOT NULL DEFAULT '',
    error       TEXT NOT NULL DEFAULT ''
);
CREATE INDEX dropbox_backups_by_project ON dropbox_backups (user_id, project_id, status, day);
)sql"}};
}

} // namespace penwold::backups
