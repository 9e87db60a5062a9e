#include "database.h"

#include <platform/base/errors.h>
#include <platform/base/paths.h>
#include <platform/registry/batch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace vex::registry {
namespace {

constexpr int kApplicationId = 0x56455852;  // "VEXR"
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 15000;

constexpr const char *kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  class TEXT NOT NULL DEFAULT '',
  written INTEGER NOT NULL DEFAULT 0,
  UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS vals(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, fold));
INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES
  (1, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),
  (2, 0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT');
)sql";

void (*g_beforeCommitHook)() = nullptr;

LONG Win32FromSqlite(int code, bool writes) {
    switch (code & 0xFF) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return ERROR_SUCCESS;
        case SQLITE_CANTOPEN:
            return ERROR_CANTOPEN;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_SCHEMA:
        case SQLITE_FORMAT:
            return ERROR_BADDB;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_FULL:
            return ERROR_DISK_FULL;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_NOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_IOERR:
            return writes ? ERROR_CANTWRITE : ERROR_CANTREAD;
        default:
            return ERROR_BADDB;
    }
}

// A file or folder the process may not write, or one without any write permission bit (which
// refuses writing to everyone, the superuser included, as elsewhere in the platform).
bool CannotWrite(const std::string &path) {
    struct stat st {};
    return ::access(path.c_str(), W_OK) != 0 ||
           (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0);
}

bool Exists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// "file:" URI of a path, with the characters a URI gives meaning to escaped.
std::string FileUri(const std::string &path) {
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[static_cast<unsigned char>(c) >> 4];
            uri += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
            uri += c;
        }
    }
    return uri;
}

class Connection {
public:
    ~Connection() { Close(); }

    // Makes sure the connection is open on the current path; returns a Win32 status. A
    // read-only connection is opened again for a write, in case the store has become
    // writable since.
    LONG Ensure(bool writes) {
        const std::string path = CurrentDatabasePath();
        if (db_ != nullptr && (pid_ != ::getpid() || path != path_ || (writes && readOnly_))) {
            if (pid_ != ::getpid())
                db_ = nullptr;  // the parent's connection: must not be used or closed here
            else
                Close();
        }
        if (db_ != nullptr) return ERROR_SUCCESS;
        return Open(path);
    }

    sqlite3 *db() const { return db_; }
    bool ReadOnly() const { return readOnly_; }

private:
    LONG Open(const std::string &path) {
        const std::string folder = path.substr(0, path.find_last_of('/'));
        if (!MakeFolders(folder)) return ERROR_CANTOPEN;
        if (Exists(path) && (CannotWrite(folder) || CannotWrite(path))) return OpenReadOnly(path);
        sqlite3 *db = nullptr;
        const int rc = sqlite3_open_v2(
            path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close(db);
            return ERROR_CANTOPEN;
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 0);
        // Setting the journal up may be refused at once while another process is doing the
        // same on a new store: try again until the busy timeout has passed.
        LONG status = ERROR_BUSY;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
        while ((status = Prepare(db)) == ERROR_BUSY && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (status != ERROR_SUCCESS) {
            sqlite3_close(db);
            return status;
        }
        Adopt(db, path, false);
        return ERROR_SUCCESS;
    }

    // A store that cannot be written is still read. While its write-ahead log exists a writer
    // may be at work, and the log is read as usual; without it, and with no way to create
    // one, nobody can change the file, and it is read as it stands without any locking
    // files (which could not be created either).
    LONG OpenReadOnly(const std::string &path) {
        const std::string uri =
            FileUri(path) + (Exists(path + "-wal") ? "?mode=ro" : "?immutable=1");
        sqlite3 *db = nullptr;
        int rc =
            sqlite3_open_v2(uri.c_str(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close(db);
            return ERROR_CANTOPEN;
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 0);
        LONG status = ERROR_SUCCESS;
        std::int64_t appId = 0;
        std::int64_t tables = 0;
        try {
            Statement q(db, "PRAGMA application_id");
            if (q.Step() == SQLITE_ROW) appId = q.Int(0);
            Statement t(db, "SELECT count(*) FROM sqlite_master");
            if (t.Step() == SQLITE_ROW) tables = t.Int(0);
        } catch (const SqliteFailure &failure) {
            status = Win32FromSqlite(failure.code, false);
        }
        if (status == ERROR_SUCCESS && tables == 0) status = ERROR_CANTOPEN;  // nothing to read
        if (status == ERROR_SUCCESS && appId != kApplicationId) status = ERROR_BADDB;
        if (status != ERROR_SUCCESS) {
            sqlite3_close(db);
            return status;
        }
        Adopt(db, path, true);
        return ERROR_SUCCESS;
    }

    void Adopt(sqlite3 *db, const std::string &path, bool readOnly) {
        db_ = db;
        path_ = path;
        pid_ = ::getpid();
        readOnly_ = readOnly;
    }

    // Sets the journal up and creates the schema; refuses a file that is not our store.
    static LONG Prepare(sqlite3 *db) {
        int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return Win32FromSqlite(rc, true);
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return Win32FromSqlite(rc, true);
        LONG status = ERROR_SUCCESS;
        std::int64_t appId = 0;
        std::int64_t tables = 0;
        try {
            Statement q(db, "PRAGMA application_id");
            if (q.Step() == SQLITE_ROW) appId = q.Int(0);
            Statement t(db, "SELECT count(*) FROM sqlite_master");
            if (t.Step() == SQLITE_ROW) tables = t.Int(0);
        } catch (const SqliteFailure &failure) {
            status = Win32FromSqlite(failure.code, true);
        }
        if (status == ERROR_SUCCESS && tables > 0 && appId != kApplicationId) status = ERROR_BADDB;
        if (status == ERROR_SUCCESS && tables == 0) {
            const std::string pragmas = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                        "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
            rc = sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) status = Win32FromSqlite(rc, true);
        }
        if (status == ERROR_SUCCESS) {
            rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) status = Win32FromSqlite(rc, true);
        }
        rc = sqlite3_exec(db, status == ERROR_SUCCESS ? "COMMIT" : "ROLLBACK", nullptr, nullptr,
                          nullptr);
        if (status == ERROR_SUCCESS && rc != SQLITE_OK) status = Win32FromSqlite(rc, true);
        return status;
    }

    static bool MakeFolders(const std::string &folder) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
        const auto slash = folder.find_last_of('/');
        if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
            return false;
        return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
    }

    void Close() {
        if (db_ != nullptr) sqlite3_close_v2(db_);
        db_ = nullptr;
        path_.clear();
        readOnly_ = false;
    }

    sqlite3 *db_ = nullptr;
    std::string path_;
    pid_t pid_ = 0;
    bool readOnly_ = false;
};

std::mutex &ConnectionLock() {
    static auto *lock = new std::mutex;
    return *lock;
}

Connection &TheConnection() {
    static auto *connection = new Connection;  // kept to the end of the process
    return *connection;
}

}  // namespace

Statement::Statement(sqlite3 *db, const char *sql) {
    const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        throw SqliteFailure{rc};
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement &Statement::Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement &Statement::Bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement &Statement::BindBlob(int index, const void *data, std::size_t size) {
    static const BYTE empty = 0;
    sqlite3_bind_blob(stmt_, index, size == 0 ? &empty : data, static_cast<int>(size),
                      SQLITE_TRANSIENT);
    return *this;
}

int Statement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw SqliteFailure{rc};
    return rc;
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::Text(int column) const {
    const auto *text = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return text == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char *>(text), size);
}

std::vector<BYTE> Statement::Blob(int column) const {
    const auto *data = static_cast<const BYTE *>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return data == nullptr ? std::vector<BYTE>() : std::vector<BYTE>(data, data + size);
}

void Check(int code, std::initializer_list<int> expected) {
    for (int e : expected)
        if (code == e) return;
    throw SqliteFailure{code};
}

std::string CurrentDatabasePath() {
    std::string folder;
    if (const char *dir = std::getenv("VEX_REGISTRY_DIR"); dir != nullptr && dir[0] != 0) {
        folder = dir;
    } else if (const char *config = std::getenv("XDG_CONFIG_HOME");
               config != nullptr && config[0] == '/') {
        folder = std::string(config) + "/vexmora";
    } else {
        folder = HomeFolder() + "/.config/vexmora";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/registry.db";
}

void SetBeforeCommitHook(void (*hook)()) {
    g_beforeCommitHook = hook;
}

namespace {

// The connection of the batch the calling thread has open, if any (the connection lock is
// held meanwhile).
thread_local sqlite3 *t_batchDb = nullptr;

// Runs body and the commit hook; the status, with a store failure mapped. Any other
// exception is thrown on after `undo` has run.
template <class Undo>
LONG RunBody(sqlite3 *db, bool writes, const std::function<LONG(sqlite3 *)> &body, Undo undo) {
    try {
        LONG status = body(db);
        if (status == ERROR_SUCCESS && writes && g_beforeCommitHook != nullptr)
            g_beforeCommitHook();
        return status;
    } catch (const SqliteFailure &failure) {
        return Win32FromSqlite(failure.code, writes);
    } catch (...) {
        undo();
        throw;
    }
}

LONG RunTransactionOnce(bool writes, const std::function<LONG(sqlite3 *)> &body) {
    Connection &connection = TheConnection();
    const LONG opened = connection.Ensure(writes);
    if (opened != ERROR_SUCCESS) return opened;
    if (writes && connection.ReadOnly()) return ERROR_ACCESS_DENIED;
    sqlite3 *db = connection.db();
    int rc = sqlite3_exec(db, writes ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Win32FromSqlite(rc, writes);
    auto rollback = [db] { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); };
    LONG status = RunBody(db, writes, body, rollback);
    if (status == ERROR_SUCCESS) {
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return ERROR_SUCCESS;
        status = Win32FromSqlite(rc, writes);
    }
    rollback();
    return status;
}

// One call inside the thread's batch: a savepoint, kept on success, undone on failure.
LONG RunInBatch(sqlite3 *db, bool writes, const std::function<LONG(sqlite3 *)> &body) {
    // SQLite ends the whole transaction on some failures (a full disk): the batch is lost.
    if (sqlite3_get_autocommit(db) != 0) return ERROR_CANTWRITE;
    int rc = sqlite3_exec(db, "SAVEPOINT call", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Win32FromSqlite(rc, writes);
    auto undo = [db] {
        if (sqlite3_get_autocommit(db) != 0) return;
        sqlite3_exec(db, "ROLLBACK TO call", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "RELEASE call", nullptr, nullptr, nullptr);
    };
    LONG status = RunBody(db, writes, body, undo);
    if (status == ERROR_SUCCESS) {
        rc = sqlite3_exec(db, "RELEASE call", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return ERROR_SUCCESS;
        status = Win32FromSqlite(rc, writes);
    }
    undo();
    return status;
}

}  // namespace

LONG RunTransaction(bool writes, const std::function<LONG(sqlite3 *)> &body) {
    if (t_batchDb != nullptr) return RunInBatch(t_batchDb, writes, body);
    std::lock_guard guard(ConnectionLock());
    // A transaction that meets another process's lock in a way SQLite does not wait for
    // (SQLITE_BUSY without the busy handler) is run again until the busy timeout has passed.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        const LONG status = RunTransactionOnce(writes, body);
        if (status != ERROR_BUSY || std::chrono::steady_clock::now() >= deadline) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

WriteBatch::WriteBatch() : status_(ERROR_BUSY) {
    if (t_batchDb != nullptr) {
        status_ = ERROR_INVALID_FUNCTION;  // batches do not nest
        return;
    }
    ConnectionLock().lock();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        Connection &connection = TheConnection();
        status_ = connection.Ensure(true);
        if (status_ == ERROR_SUCCESS && connection.ReadOnly()) status_ = ERROR_ACCESS_DENIED;
        if (status_ == ERROR_SUCCESS)
            status_ = Win32FromSqlite(
                sqlite3_exec(connection.db(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), true);
        if (status_ != ERROR_BUSY || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (status_ != ERROR_SUCCESS) {
        ConnectionLock().unlock();
        return;
    }
    t_batchDb = TheConnection().db();
    active_ = true;
}

WriteBatch::~WriteBatch() {
    if (active_) {
        sqlite3_exec(t_batchDb, "ROLLBACK", nullptr, nullptr, nullptr);
        Finish();
    }
}

LONG WriteBatch::Commit() {
    if (!active_) return status_ == ERROR_SUCCESS ? ERROR_INVALID_FUNCTION : status_;
    sqlite3 *db = t_batchDb;
    LONG status = ERROR_CANTWRITE;  // the transaction was lost on the way
    if (sqlite3_get_autocommit(db) == 0) {
        status = Win32FromSqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), true);
        if (status != ERROR_SUCCESS) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Finish();
    return status;
}

void WriteBatch::Finish() {
    t_batchDb = nullptr;
    active_ = false;
    ConnectionLock().unlock();
}

}  // namespace vex::registry
