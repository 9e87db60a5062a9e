// The registry's SQLite store: one connection per process, reopened when the store's path
// changes or the process has forked, and every call run as one transaction (or, inside a
// vex::registry::WriteBatch of the calling thread, as one savepoint of the batch's transaction).
// A store whose folder or file cannot be written is opened read-only: reading calls work,
// writing calls give ERROR_ACCESS_DENIED.
#pragma once

#include <platform/base/win_types.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vex::registry {

using KeyId = std::int64_t;

// Fixed ids of the two root keys.
inline constexpr KeyId kCurrentUserRoot = 1;
inline constexpr KeyId kClassesRoot = 2;

// A prepared statement, finalised when it goes out of scope. Failures throw SqliteFailure.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &Bind(int index, std::int64_t value);
    Statement &Bind(int index, std::string_view text);
    Statement &BindBlob(int index, const void *data, std::size_t size);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    std::vector<BYTE> Blob(int column) const;

private:
    sqlite3_stmt *stmt_ = nullptr;
};

// Signals a failed SQLite call inside a transaction body; the transaction is rolled back and
// the call returns the mapped Win32 error.
struct SqliteFailure {
    int code;
};

// Runs body in a transaction (BEGIN IMMEDIATE when it writes). The body returns a Win32
// status; ERROR_SUCCESS commits, anything else rolls back. Store failures give ERROR_CANTOPEN
// (cannot open or create the store), ERROR_BADDB (damaged or foreign file), ERROR_BUSY (held
// by another process for too long), ERROR_DISK_FULL, ERROR_ACCESS_DENIED (read-only store).
// Inside a batch of this thread the body runs in a savepoint of the batch's transaction: its
// changes are kept for the batch's commit on success and undone on failure. Any other
// exception leaving body rolls back and is thrown on.
LONG RunTransaction(bool writes, const std::function<LONG(sqlite3 *)> &body);

// Throws SqliteFailure unless code is one of the expected results.
void Check(int code, std::initializer_list<int> expected = {SQLITE_OK, SQLITE_DONE, SQLITE_ROW});

// The path of the database file for the current environment.
std::string CurrentDatabasePath();

// Test hook: called at the end of every writing call, inside its transaction, just before the
// call's changes are committed (inside a batch: before they are kept for the batch's commit).
// It may throw; the call's changes are then rolled back.
void SetBeforeCommitHook(void (*hook)());

}  // namespace vex::registry
