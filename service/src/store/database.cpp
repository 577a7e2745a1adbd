#include "store/database.hpp"

#include <sqlite3.h>

#include <mutex>

#include <algorithm>
#include <string>

namespace penwold::store {

namespace {

[[noreturn]] void fail(sqlite3* db, int rc, std::string_view what) {
    // A full disk is the writer's to know about, not a fault: nothing was
    // written, and the text stays where it is until there is room.
    if ((rc & 0xff) == SQLITE_FULL) {
        DatabaseError full("the disk is full: nothing was saved", base::ErrorKind::storage_full);
        full.code = rc;
        throw full;
    }
    std::string message(what);
    message += ": ";
    message += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    DatabaseError error(message);
    error.code = rc;
    throw error;
}

void check_bind(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) fail(db, rc, "bind");
}

} // namespace

// ---------------------------------------------------------------- Statement

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::string_view text) {
    check_bind(db_, sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    check_bind(db_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check_bind(db_, sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind_null(int index) {
    check_bind(db_, sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    if (text) return bind(index, std::string_view(*text));
    return bind_null(index);
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, rc, "step");
}

void Statement::run() {
    while (step()) {}
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!data) return {};
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

// ----------------------------------------------------------------- Database

Database::Database(sqlite3* db) : db_(db) {}

Database::~Database() {
    cache_.clear(); // finalized before the connection closes
    if (db_) sqlite3_close_v2(db_);
}

std::unique_ptr<Database> Database::open(const std::string& path) {
    // Nothing reads SQLite's memory statistics, and keeping them takes a
    // process-wide mutex on every allocation, which the worker threads then
    // queue on. Only possible before SQLite's first use; harmless after.
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = "open " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        if (raw) sqlite3_close_v2(raw);
        DatabaseError error(message);
        error.code = rc;
        throw error;
    }
    std::unique_ptr<Database> db(new Database(raw));
    sqlite3_extended_result_codes(raw, 1);
    // Writers queue behind each other instead of failing with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 10000);
    // WAL lets readers run beside the writer. synchronous=FULL syncs the WAL
    // on every commit, so a commit that returned has reached the disk even
    // if the machine loses power right after.
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA synchronous=FULL");
    db->exec("PRAGMA foreign_keys=ON");
    // Reads come straight from the mapped file (the page cache all
    // connections share) instead of a copy per connection; writes still go
    // through the WAL.
    db->exec("PRAGMA mmap_size=268435456");
    {
        auto check = db->prepare("PRAGMA journal_mode");
        if (!check.step() || check.text(0) != "wal")
            throw DatabaseError("open " + path + ": WAL mode is not available");
    }
    return db;
}

Statement Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc, "prepare");
    return Statement(db_, stmt);
}

CachedStatement Database::cached(std::string_view sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    nullptr);
        if (rc != SQLITE_OK) fail(db_, rc, "prepare");
        it = cache_.emplace(std::string(sql), std::unique_ptr<Statement>(new Statement(db_, stmt))).first;
    }
    return CachedStatement(*it->second);
}

void Database::exec(std::string_view sql) {
    std::string owned(sql);
    char* error = nullptr;
    int rc = sqlite3_exec(db_, owned.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        if ((rc & 0xff) == SQLITE_FULL) {
            sqlite3_free(error);
            fail(db_, rc, "exec");
        }
        std::string message = "exec: ";
        message += error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        DatabaseError e(message);
        e.code = rc;
        throw e;
    }
}

std::int64_t Database::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

int Database::user_version() {
    auto stmt = prepare("PRAGMA user_version");
    stmt.step();
    return static_cast<int>(stmt.integer(0));
}

void Database::migrate(const std::vector<Migration>& migrations) {
    std::vector<const Migration*> ordered;
    ordered.reserve(migrations.size());
    for (const auto& m : migrations) ordered.push_back(&m);
    std::sort(ordered.begin(), ordered.end(),
              [](const Migration* a, const Migration* b) { return a->version < b->version; });
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        if (ordered[i]->version == ordered[i - 1]->version)
            throw DatabaseError("migrate: two migrations share version " + std::to_string(ordered[i]->version));
    }
    for (const Migration* m : ordered)
        if (m->version <= 0) throw DatabaseError("migrate: versions start at 1");
    {
        Transaction tx(*this);
        exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL)");
        tx.commit();
    }
    const auto record = [this](const Migration& m) {
        prepare("INSERT INTO schema_migrations (version, name) VALUES (?1, ?2)")
                .bind(1, std::int64_t{m.version})
                .bind(2, m.name)
                .run();
        // PRAGMA takes no bound parameters; the value is an integer we own.
        if (m.version > user_version()) exec("PRAGMA user_version=" + std::to_string(m.version));
    };
    for (const Migration* m : ordered) {
        // PRAGMA foreign_keys is a no-op inside a transaction: set it first,
        // and back on whatever happens.
        struct ForeignKeysOff {
            Database* db = nullptr;
            ~ForeignKeysOff() {
                if (db) sqlite3_exec(db->db_, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
            }
        } keys_off;
        if (m->rebuilds_tables) {
            exec("PRAGMA foreign_keys=OFF");
            keys_off.db = this;
        }
        // Each migration checks the record inside its own write transaction,
        // so two processes starting at once never apply one twice.
        Transaction tx(*this);
        {
            auto applied = prepare("SELECT 1 FROM schema_migrations WHERE version = ?1");
            applied.bind(1, std::int64_t{m->version});
            if (applied.step()) continue;
        }
        if (!m->present_if.empty() && prepare(m->present_if).step()) {
            record(*m);
            tx.commit();
            continue;
        }
        exec(m->sql);
        if (m->then) m->then(*this);
        if (m->rebuilds_tables) {
            auto check = prepare("PRAGMA foreign_key_check");
            if (check.step())
                throw DatabaseError("migrate: " + m->name + " left a broken reference in " + check.text(0));
        }
        record(*m);
        tx.commit();
    }
}

// -------------------------------------------------------------- Transaction

// Writers of this process take turns here, one at a time, before
// they ask SQLite for its write lock: a writer behind a slow one waits as
// long as it takes instead of giving up after the busy timeout (which now
// only covers other processes, such as add-user). Recursive, so a thread
// that already writes is never stopped by itself.
static std::recursive_mutex& process_writers() {
    static std::recursive_mutex writers;
    return writers;
}

Database::Transaction::Transaction(Database& db) : db_(db), turn_(process_writers()) {
    db_.exec("BEGIN IMMEDIATE");
}

Database::Transaction::~Transaction() {
    if (!done_) {
        // Nothing to do about a failed rollback in a destructor; SQLite
        // rolls back on its own when the statement that failed already did.
        sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Database::Transaction::commit() {
    int rc = sqlite3_exec(db_.db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(db_.db_, rc, "commit");
    done_ = true;
}

} // namespace penwold::store
