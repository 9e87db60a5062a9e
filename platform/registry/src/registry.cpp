/*
 * Implements the Win32 registry calls over the SQLite store. Each public Reg* function runs its
 * body through Guarded, which applies the exception barrier and writes a trace line. Each body
 * resolves its HKEY, checks the granted rights, then does its database work inside RunTransaction.
 * Handles other than the two predefined roots are entries in a process-wide table that maps a
 * counter-made HKEY to a key id, the rights granted and the store path current at opening. Names
 * are stored both as given and case-folded, and every lookup compares the folded form. Results are
 * gathered into locals inside the transaction and copied into the caller's buffers only after it
 * has finished.
 */
#include <platform/base/clock.h>
#include <platform/base/error_names.h>
#include <platform/base/exception_barrier.h>
#include <platform/base/text.h>
#include <platform/base/trace.h>
#include <platform/registry/registry.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "database.h"
#include "key_path.h"

using namespace vex::registry;

namespace {

// The registry's trace channel (VEX_TRACE=registry): every call with its arguments and result.
// Defined here, not as an inline variable in a header: an inline variable is a unique symbol,
// and a loadable module holding one (every component module links this library) could never
// be unloaded.
const vex::TraceChannel kRegistryTrace{"registry"};

// What an HKEY from RegOpenKeyEx / RegCreateKeyEx stands for.
struct OpenKey {
    // Row id in the keys table; the roots use the fixed ids 1 and 2.
    KeyId id;
    // Rights granted when the handle was made, after EffectiveAccess; Begin checks each call
    // against them.
    REGSAM access;
    // Store path current when the handle was made; Resolve refuses the handle once
    // CurrentDatabasePath gives another, so a handle never reaches a key id of a different store.
    std::string database;
};

// Process-wide handle table; the mutex guards both the map and the counter.
struct OpenKeyTable {
    std::mutex lock;
    std::unordered_map<HKEY, OpenKey> keys;
    // Next handle value: starts at 0x1000 and grows by 8 per handle made, so a handle value is not
    // handed out twice in the process.
    std::uintptr_t next = 0x1000;
};

OpenKeyTable &Keys() {
    // Allocated once and never deleted, so it stays usable until the process ends.
    static auto *table = new OpenKeyTable;
    return *table;
}

// Rights that the predefined roots resolve with.
constexpr REGSAM kFullAccess = KEY_ALL_ACCESS | KEY_WOW64_32KEY | KEY_WOW64_64KEY;

// Maps requested rights to the granted mask. The WOW64 view bits are dropped, and generic read,
// generic write and generic all (or MAXIMUM_ALLOWED) add KEY_READ, KEY_WRITE and KEY_ALL_ACCESS.
// Example: a request for generic read alone keeps that bit and gains KEY_READ, so a later
// RegQueryValueEx passes its KEY_QUERY_VALUE check.
REGSAM EffectiveAccess(REGSAM desired) {
    REGSAM access = desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    if (desired & (0x80000000u /* generic read */)) access |= KEY_READ;
    if (desired & (0x40000000u /* generic write */)) access |= KEY_WRITE;
    if (desired & (0x10000000u /* generic all */ | MAXIMUM_ALLOWED)) access |= KEY_ALL_ACCESS;
    return access;
}

// Looks an HKEY up; predefined roots are always open with full access.
LONG Resolve(HKEY key, OpenKey &out) {
    // The roots need no table entry: they map to their fixed ids, full access and the current
    // store.
    if (key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT) {
        out = {key == HKEY_CURRENT_USER ? kCurrentUserRoot : kClassesRoot, kFullAccess,
               CurrentDatabasePath()};
        return ERROR_SUCCESS;
    }
    auto &table = Keys();
    std::lock_guard guard(table.lock);
    auto it = table.keys.find(key);
    if (it == table.keys.end()) return ERROR_INVALID_HANDLE;
    if (it->second.database != CurrentDatabasePath()) return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
}

HKEY AddOpenKey(KeyId id, REGSAM access) {
    auto &table = Keys();
    std::lock_guard guard(table.lock);
    // The counter value itself becomes the opaque handle.
    auto key = reinterpret_cast<HKEY>(table.next);
    table.next += 8;
    table.keys.emplace(key, OpenKey{id, access, CurrentDatabasePath()});
    return key;
}

std::string Utf8(std::u16string_view text) {
    return vex::Utf16ToUtf8(text);
}
// Case-folded UTF-8 form stored in the fold columns. The UNIQUE(parent, fold) and UNIQUE(key,
// fold) constraints make names that differ only in case the same key or value.
std::string Folded(std::u16string_view text) {
    return vex::Utf16ToUtf8(vex::FoldCase(text));
}

// Nanoseconds since the Unix epoch, stored in keys.written and turned into a FILETIME by
// FileTimeOf.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Bodies call this first, so a handle whose key was deleted meanwhile gives ERROR_KEY_DELETED
// rather than ERROR_FILE_NOT_FOUND.
bool KeyExists(sqlite3 *db, KeyId id) {
    Statement q(db, "SELECT 1 FROM keys WHERE id = ?");
    return q.Bind(1, id).Step() == SQLITE_ROW;
}

// Case-insensitive lookup by folded name; the unique constraint allows at most one match.
std::optional<KeyId> FindChild(sqlite3 *db, KeyId parent, std::u16string_view name) {
    Statement q(db, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
    q.Bind(1, parent).Bind(2, Folded(name));
    if (q.Step() != SQLITE_ROW) return std::nullopt;
    return q.Int(0);
}

// Stamps a key's last-write time; it is called on the key whose values or children changed.
void Touch(sqlite3 *db, KeyId id) {
    Statement u(db, "UPDATE keys SET written = ? WHERE id = ?");
    u.Bind(1, NowNs()).Bind(2, id).Step();
}

KeyId InsertChild(sqlite3 *db, KeyId parent, std::u16string_view name,
                  std::u16string_view keyClass) {
    Statement i(db, "INSERT INTO keys(parent, name, fold, class, written) VALUES (?, ?, ?, ?, ?)");
    i.Bind(1, parent).Bind(2, Utf8(name)).Bind(3, Folded(name)).Bind(4, Utf8(keyClass));
    i.Bind(5, NowNs()).Step();
    // The parent's last-write time changes because it has gained a child.
    Touch(db, parent);
    // The UPDATE in Touch leaves the last insert rowid as the INSERT set it, so this is the new
    // key's id.
    return sqlite3_last_insert_rowid(db);
}

// How many levels below its root a key lies (a root: 0).
std::size_t KeyDepth(sqlite3 *db, KeyId id) {
    // Walks up from the key's parent, adding one level per step until no key has the current id. A
    // root, whose parent is 0, yields the single row (0, 0). A child of a root yields (1, 0) and
    // then (0, 1), so the maximum n is 1.
    Statement q(db,
                "WITH RECURSIVE up(id, n) AS (SELECT parent, 0 FROM keys WHERE id = ?1 "
                "UNION ALL SELECT k.parent, up.n + 1 FROM keys k JOIN up ON k.id = up.id) "
                "SELECT max(n) FROM up");
    q.Bind(1, id).Step();
    return static_cast<std::size_t>(q.Int(0));
}

std::int64_t CountChildren(sqlite3 *db, KeyId id) {
    Statement q(db, "SELECT count(*) FROM keys WHERE parent = ?");
    q.Bind(1, id).Step();
    return q.Int(0);
}

// Deletes a key's subtree (all keys below it and their values); the key itself too when
// includeSelf is set, otherwise only its values and subkeys.
void DeleteSubtree(sqlite3 *db, KeyId id, bool includeSelf) {
    // The recursive tree holds the key itself and every key below it, found by following parent
    // links downwards.
    static constexpr const char *kTree =
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
        "SELECT k.id FROM keys k JOIN tree ON k.parent = tree.id) ";
    const std::string deleteValues = std::string(kTree) + "DELETE FROM vals WHERE key IN tree";
    const std::string deleteKeys = std::string(kTree) + "DELETE FROM keys WHERE id IN tree" +
                                   (includeSelf ? "" : " AND id <> ?1");
    // Values go first, while the keys that own them are still reachable by the tree query; once
    // those keys were deleted, the query would find only the starting key.
    Statement(db, deleteValues.c_str()).Bind(1, id).Step();
    Statement(db, deleteKeys.c_str()).Bind(1, id).Step();
}

std::u16string ValueName(LPCWSTR name) {
    return std::u16string(vex::WideView(name));
}

// Copies text with its terminator into a character buffer of *size characters. On success
// *size is the length without the terminator.
LONG CopyName(const std::u16string &name, LPWSTR buffer, LPDWORD size) {
    if (buffer == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
    // Example: "abc" needs *size of at least 4. With a size of 3 the call gives ERROR_MORE_DATA
    // and leaves *size unchanged.
    if (name.size() + 1 > *size) return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Hands value data out as RegQueryValueEx does: size only when there is no buffer, the data
// when it fits, else ERROR_MORE_DATA with the size needed.
LONG CopyData(const std::vector<BYTE> &bytes, LPBYTE data, LPDWORD dataSize) {
    // Without a size pointer, only a call that asks for no data succeeds, for example one that
    // wants just the type.
    if (dataSize == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    const auto needed = static_cast<DWORD>(bytes.size());
    if (data == nullptr) {
        *dataSize = needed;
        return ERROR_SUCCESS;
    }
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    *dataSize = needed;
    return ERROR_SUCCESS;
}

FILETIME FileTimeOf(std::int64_t ns) {
    return vex::FileTimeFromUnixNanoseconds(ns);
}

std::string KeyText(HKEY key) {
    if (key == HKEY_CURRENT_USER) return "HKCU";
    if (key == HKEY_CLASSES_ROOT) return "HKCR";
    std::ostringstream out;
    // Table handles are traced as their hexadecimal value.
    out << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(key);
    return out.str();
}

std::string Quoted(LPCWSTR text) {
    return text == nullptr ? "null" : '"' + vex::Utf16ToUtf8(vex::WideView(text)) + '"';
}

// Runs a call's body behind the exception barrier and traces it: describe writes the call
// and its arguments (only when the channel is on).
template <class Body, class Describe>
LSTATUS Guarded(Body &&body, Describe &&describe) noexcept {
    const LSTATUS status = vex::Win32ExceptionBarrier(std::forward<Body>(body));
    // The line is built after the call, so describe can print outputs such as the new handle.
    if (kRegistryTrace.Enabled()) {
        try {
            std::ostringstream line;
            describe(line, status);
            line << ") -> " << vex::Win32ErrorName(static_cast<DWORD>(status));
            kRegistryTrace.Write(line.str());
        } catch (...) {  // a trace line that cannot be made is left out
        }
    }
    return status;
}

// Resolves the starting key and checks the rights the call needs.
LONG Begin(HKEY key, REGSAM needed, OpenKey &open) {
    const LONG status = Resolve(key, open);
    if (status != ERROR_SUCCESS) return status;
    // A needed mask of 0 always passes, so the call only resolves the handle.
    if ((open.access & needed) != needed) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExBody(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                           REGSAM desired, const SECURITY_ATTRIBUTES *, PHKEY result,
                           LPDWORD disposition) {
    // The security attributes are accepted and not used.
    if (result == nullptr || reserved != 0) return ERROR_INVALID_PARAMETER;
    if (options & REG_OPTION_CREATE_LINK) return ERROR_INVALID_PARAMETER;
    OpenKey parent{};
    // No right is needed up front: opening keys that already exist below the handle always works,
    // and KEY_CREATE_SUB_KEY is checked only once a key has to be created.
    LONG status = Begin(key, 0, parent);
    if (status != ERROR_SUCCESS) return status;
    std::vector<std::u16string> names;
    status = SplitKeyPath(vex::WideView(subKey), names);
    if (status != ERROR_SUCCESS) return status;
    if (names.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    // The class is stored on every key this call creates, and not on keys that already exist.
    const std::u16string cls(vex::WideView(keyClass));
    KeyId id = parent.id;
    bool created = false;
    status = RunTransaction(true, [&](sqlite3 *db) -> LONG {
        // Reset at the start, because RunTransaction may run the body again after a busy store,
        // and a failed attempt leaves its values behind.
        id = parent.id;
        created = false;
        if (!KeyExists(db, id)) return ERROR_KEY_DELETED;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (auto child = FindChild(db, id, names[i])) {
                id = *child;
                continue;
            }
            // Checked before the first creation only, because every later name is created below
            // it, so one depth check covers the whole rest of the path. Example: a key at depth 3
            // with 2 names left gives 5, which is refused when the limit is below 5.
            if (!created) {
                if ((parent.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
                if (KeyDepth(db, id) + (names.size() - i) > kMaxKeyDepth)
                    return ERROR_INVALID_PARAMETER;
            }
            // After the first creation every following name is new as well, since its parent has
            // only just been created.
            id = InsertChild(db, id, names[i], cls);
            created = true;
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    *result = AddOpenKey(id, EffectiveAccess(desired));
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Options are not used.
LSTATUS RegOpenKeyExBody(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    OpenKey parent{};
    LONG status = Begin(key, 0, parent);
    if (status != ERROR_SUCCESS) return status;
    std::vector<std::u16string> names;
    status = SplitKeyPath(vex::WideView(subKey), names);
    if (status != ERROR_SUCCESS) return status;
    KeyId id = parent.id;
    status = RunTransaction(false, [&](sqlite3 *db) -> LONG {
        id = parent.id;
        if (!KeyExists(db, id)) return ERROR_KEY_DELETED;
        for (const auto &name : names) {
            auto child = FindChild(db, id, name);
            if (!child) return ERROR_FILE_NOT_FOUND;
            id = *child;
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    *result = AddOpenKey(id, EffectiveAccess(desired));
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKeyBody(HKEY key) {
    // The roots are never in the table, so closing them does nothing.
    if (key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    auto &table = Keys();
    std::lock_guard guard(table.lock);
    // The handle is removed whatever store it belongs to; closing the same handle a second time
    // gives ERROR_INVALID_HANDLE.
    return table.keys.erase(key) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExBody(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                            LPBYTE data, LPDWORD dataSize) {
    if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
    // Data without a size is refused, while a size without data asks for the size only.
    if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    OpenKey open{};
    LONG status = Begin(key, KEY_QUERY_VALUE, open);
    if (status != ERROR_SUCCESS) return status;
    const std::u16string name = ValueName(valueName);
    DWORD storedType = 0;
    std::vector<BYTE> bytes;
    status = RunTransaction(false, [&](sqlite3 *db) -> LONG {
        if (!KeyExists(db, open.id)) return ERROR_KEY_DELETED;
        // Matches the value name case-insensitively through its folded form.
        Statement q(db, "SELECT type, data FROM vals WHERE key = ? AND fold = ?");
        q.Bind(1, open.id).Bind(2, Folded(name));
        if (q.Step() != SQLITE_ROW) return ERROR_FILE_NOT_FOUND;
        storedType = static_cast<DWORD>(q.Int(0));
        bytes = q.Blob(1);
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    // The type is written even when CopyData then reports ERROR_MORE_DATA.
    if (type) *type = storedType;
    return CopyData(bytes, data, dataSize);
}

LSTATUS RegSetValueExBody(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE *data,
                          DWORD dataSize) {
    if (reserved != 0) return ERROR_INVALID_PARAMETER;
    // A null buffer is allowed only for empty data, and an empty blob is then stored.
    if (data == nullptr && dataSize != 0) return ERROR_NOACCESS;
    const std::u16string name = ValueName(valueName);
    // Checked before the handle is resolved, so an overlong name fails even on a bad handle.
    if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    OpenKey open{};
    LONG status = Begin(key, KEY_SET_VALUE, open);
    if (status != ERROR_SUCCESS) return status;
    return RunTransaction(true, [&](sqlite3 *db) -> LONG {
        if (!KeyExists(db, open.id)) return ERROR_KEY_DELETED;
        // When the name already exists, only type and data change: name and seq stay, so the value
        // keeps its first spelling and its place in RegEnumValue's order.
        Statement u(db,
                    "INSERT INTO vals(key, name, fold, type, data) VALUES (?, ?, ?, ?, ?) "
                    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, "
                    "data = excluded.data");
        u.Bind(1, open.id).Bind(2, Utf8(name)).Bind(3, Folded(name)).Bind(4, type);
        u.BindBlob(5, data, dataSize).Step();
        Touch(db, open.id);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValueBody(HKEY key, LPCWSTR valueName) {
    OpenKey open{};
    LONG status = Begin(key, KEY_SET_VALUE, open);
    if (status != ERROR_SUCCESS) return status;
    const std::u16string name = ValueName(valueName);
    return RunTransaction(true, [&](sqlite3 *db) -> LONG {
        if (!KeyExists(db, open.id)) return ERROR_KEY_DELETED;
        Statement d(db, "DELETE FROM vals WHERE key = ? AND fold = ?");
        d.Bind(1, open.id).Bind(2, Folded(name)).Step();
        // sqlite3_changes counts the rows of the DELETE just run, and none means there is no value
        // of that name.
        if (sqlite3_changes(db) == 0) return ERROR_FILE_NOT_FOUND;
        Touch(db, open.id);
        return ERROR_SUCCESS;
    });
}

// Finds the key named by subKey below the open key, inside a transaction.
LONG Descend(sqlite3 *db, KeyId from, const std::vector<std::u16string> &names, KeyId &found) {
    // Walks the names as RegOpenKeyEx does, but inside the caller's write transaction, so the key
    // found is the one then changed.
    if (!KeyExists(db, from)) return ERROR_KEY_DELETED;
    found = from;
    for (const auto &name : names) {
        auto child = FindChild(db, found, name);
        if (!child) return ERROR_FILE_NOT_FOUND;
        found = *child;
    }
    return ERROR_SUCCESS;
}

// The two root ids that the schema inserts.
bool IsRoot(KeyId id) {
    return id == kCurrentUserRoot || id == kClassesRoot;
}

LSTATUS RegDeleteKeyExBody(HKEY key, LPCWSTR subKey, REGSAM, DWORD reserved) {
    // A null subKey is refused, while an empty one names the open key itself.
    if (subKey == nullptr || reserved != 0) return ERROR_INVALID_PARAMETER;
    OpenKey open{};
    LONG status = Begin(key, 0, open);
    if (status != ERROR_SUCCESS) return status;
    std::vector<std::u16string> names;
    status = SplitKeyPath(vex::WideView(subKey), names);
    if (status != ERROR_SUCCESS) return status;
    return RunTransaction(true, [&](sqlite3 *db) -> LONG {
        KeyId target = 0;
        const LONG found = Descend(db, open.id, names, target);
        if (found != ERROR_SUCCESS) return found;
        // Only a key without subkeys may be deleted, and a root never.
        if (IsRoot(target) || CountChildren(db, target) > 0) return ERROR_ACCESS_DENIED;
        // The parent id is read while the row still exists, so the parent's last-write time can be
        // stamped afterwards.
        Statement parent(db, "SELECT parent FROM keys WHERE id = ?");
        parent.Bind(1, target).Step();
        const KeyId parentId = parent.Int(0);
        DeleteSubtree(db, target, true);
        Touch(db, parentId);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteKeyBody(HKEY key, LPCWSTR subKey) {
    // Forwards with no view flags and a reserved value of 0.
    return RegDeleteKeyExBody(key, subKey, 0, 0);
}

LSTATUS RegDeleteTreeBody(HKEY key, LPCWSTR subKey) {
    OpenKey open{};
    LONG status = Begin(key, 0, open);
    if (status != ERROR_SUCCESS) return status;
    std::vector<std::u16string> names;
    status = SplitKeyPath(vex::WideView(subKey), names);
    if (status != ERROR_SUCCESS) return status;
    // An empty subKey empties the open key itself: its values and all its subkeys are removed,
    // while the key stays. This needs the DELETE, enumerate, query and set rights on the handle,
    // and they are checked before the transaction.
    const bool emptyOnly = names.empty();
    if (emptyOnly &&
        (open.access & (DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE)) !=
            (DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    return RunTransaction(true, [&](sqlite3 *db) -> LONG {
        KeyId target = 0;
        const LONG found = Descend(db, open.id, names, target);
        if (found != ERROR_SUCCESS) return found;
        // A root can be emptied but not deleted.
        if (!emptyOnly && IsRoot(target)) return ERROR_ACCESS_DENIED;
        Statement parent(db, "SELECT parent FROM keys WHERE id = ?");
        parent.Bind(1, target).Step();
        const KeyId parentId = parent.Int(0);
        DeleteSubtree(db, target, !emptyOnly);
        // An emptied key has itself changed, while a deleted key's parent has lost a child.
        Touch(db, emptyOnly ? target : parentId);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumKeyExBody(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                         LPWSTR keyClass, LPDWORD classSize, FILETIME *lastWriteTime) {
    if (reserved != nullptr || name == nullptr || nameSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    OpenKey open{};
    LONG status = Begin(key, KEY_ENUMERATE_SUB_KEYS, open);
    if (status != ERROR_SUCCESS) return status;
    std::u16string childName, childClass;
    std::int64_t written = 0;
    status = RunTransaction(false, [&](sqlite3 *db) -> LONG {
        if (!KeyExists(db, open.id)) return ERROR_KEY_DELETED;
        // Runs one query per index, ordered by folded name, so index n is the nth child in that
        // order. A caller counting 0, 1, 2 sees each child once as long as no child is added or
        // removed meanwhile.
        Statement q(db,
                    "SELECT name, class, written FROM keys WHERE parent = ? "
                    "ORDER BY fold LIMIT 1 OFFSET ?");
        q.Bind(1, open.id).Bind(2, static_cast<std::int64_t>(index));
        // Reached when the index is past the last child, which includes every index on a key
        // without children.
        if (q.Step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
        childName = vex::Utf8ToUtf16(q.Text(0));
        childClass = vex::Utf8ToUtf16(q.Text(1));
        written = q.Int(2);
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    status = CopyName(childName, name, nameSize);
    if (status != ERROR_SUCCESS) return status;
    // The class is copied only when a class buffer is given; classSize must then be given too, or
    // CopyName refuses the call.
    if (keyClass != nullptr) {
        status = CopyName(childClass, keyClass, classSize);
        if (status != ERROR_SUCCESS) return status;
    }
    if (lastWriteTime) *lastWriteTime = FileTimeOf(written);
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueBody(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize,
                         LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (reserved != nullptr || valueName == nullptr || valueNameSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    OpenKey open{};
    LONG status = Begin(key, KEY_QUERY_VALUE, open);
    if (status != ERROR_SUCCESS) return status;
    std::u16string name;
    DWORD storedType = 0;
    std::vector<BYTE> bytes;
    status = RunTransaction(false, [&](sqlite3 *db) -> LONG {
        if (!KeyExists(db, open.id)) return ERROR_KEY_DELETED;
        // Values come in the order they were first set (seq), and overwriting a value does not
        // change that order.
        Statement q(db,
                    "SELECT name, type, data FROM vals WHERE key = ? ORDER BY seq LIMIT 1 "
                    "OFFSET ?");
        q.Bind(1, open.id).Bind(2, static_cast<std::int64_t>(index));
        if (q.Step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
        name = vex::Utf8ToUtf16(q.Text(0));
        storedType = static_cast<DWORD>(q.Int(1));
        bytes = q.Blob(2);
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    // Copying stops at the first failure: a name that does not fit gives ERROR_MORE_DATA before
    // type and data are written.
    status = CopyName(name, valueName, valueNameSize);
    if (status != ERROR_SUCCESS) return status;
    if (type) *type = storedType;
    return CopyData(bytes, data, dataSize);
}

LSTATUS RegQueryInfoKeyBody(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved,
                            LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                            LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                            LPDWORD securityDescriptorSize, FILETIME *lastWriteTime) {
    if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
    if (keyClass != nullptr && classSize == nullptr) return ERROR_INVALID_PARAMETER;
    OpenKey open{};
    LONG status = Begin(key, KEY_QUERY_VALUE, open);
    if (status != ERROR_SUCCESS) return status;
    std::u16string ownClass;
    DWORD keyCount = 0, maxKeyName = 0, maxClass = 0, valueCount = 0, maxValueName = 0, maxData = 0;
    std::int64_t written = 0;
    status = RunTransaction(false, [&](sqlite3 *db) -> LONG {
        Statement self(db, "SELECT class, written FROM keys WHERE id = ?");
        // This query also serves as the existence check.
        if (self.Bind(1, open.id).Step() != SQLITE_ROW) return ERROR_KEY_DELETED;
        ownClass = vex::Utf8ToUtf16(self.Text(0));
        written = self.Int(1);
        Statement children(db, "SELECT name, class FROM keys WHERE parent = ?");
        children.Bind(1, open.id);
        while (children.Step() == SQLITE_ROW) {
            ++keyCount;
            // Lengths are counted in UTF-16 units without the terminator, after converting the
            // stored UTF-8. For example, one character stored as 3 UTF-8 bytes counts as 1.
            maxKeyName =
                std::max(maxKeyName, static_cast<DWORD>(vex::Utf8ToUtf16(children.Text(0)).size()));
            maxClass =
                std::max(maxClass, static_cast<DWORD>(vex::Utf8ToUtf16(children.Text(1)).size()));
        }
        Statement vals(db, "SELECT name, length(data) FROM vals WHERE key = ?");
        vals.Bind(1, open.id);
        while (vals.Step() == SQLITE_ROW) {
            ++valueCount;
            maxValueName =
                std::max(maxValueName, static_cast<DWORD>(vex::Utf8ToUtf16(vals.Text(0)).size()));
            // length(data) on a blob is its size in bytes.
            maxData = std::max(maxData, static_cast<DWORD>(vals.Int(1)));
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    // Without a class buffer, classSize still receives the class length.
    if (keyClass != nullptr) {
        status = CopyName(ownClass, keyClass, classSize);
        if (status != ERROR_SUCCESS) return status;
    } else if (classSize != nullptr) {
        *classSize = static_cast<DWORD>(ownClass.size());
    }
    if (subKeys) *subKeys = keyCount;
    if (maxSubKeyLength) *maxSubKeyLength = maxKeyName;
    if (maxClassLength) *maxClassLength = maxClass;
    if (values) *values = valueCount;
    if (maxValueNameLength) *maxValueNameLength = maxValueName;
    if (maxValueLength) *maxValueLength = maxData;
    // No security descriptors are kept, so their size is always 0.
    if (securityDescriptorSize) *securityDescriptorSize = 0;
    if (lastWriteTime) *lastWriteTime = FileTimeOf(written);
    return ERROR_SUCCESS;
}

}  // namespace

// The public calls: each body runs behind the exception barrier and is traced.

LSTATUS RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                       REGSAM desired, const SECURITY_ATTRIBUTES *security, PHKEY result,
                       LPDWORD disposition) {
    return Guarded(
        [&] {
            return RegCreateKeyExBody(key, subKey, reserved, keyClass, options, desired, security,
                                      result, disposition);
        },
        [&](std::ostream &out, LONG status) {
            out << "RegCreateKeyEx(" << KeyText(key) << ", " << Quoted(subKey) << ", 0x" << std::hex
                << desired << std::dec;
            // The new handle appears in the trace only after a successful call.
            if (status == ERROR_SUCCESS && result != nullptr) out << ", " << KeyText(*result);
        });
}

LSTATUS RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    return Guarded([&] { return RegOpenKeyExBody(key, subKey, options, desired, result); },
                   [&](std::ostream &out, LONG status) {
                       out << "RegOpenKeyEx(" << KeyText(key) << ", " << Quoted(subKey) << ", 0x"
                           << std::hex << desired << std::dec;
                       if (status == ERROR_SUCCESS && result != nullptr)
                           out << ", " << KeyText(*result);
                   });
}

LSTATUS RegCloseKey(HKEY key) {
    return Guarded([&] { return RegCloseKeyBody(key); },
                   [&](std::ostream &out, LONG) { out << "RegCloseKey(" << KeyText(key); });
}

LSTATUS RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                        LPDWORD dataSize) {
    return Guarded(
        [&] { return RegQueryValueExBody(key, valueName, reserved, type, data, dataSize); },
        [&](std::ostream &out, LONG) {
            // dataSize is read after the call, so the trace shows the size written back, or -1
            // when there is no pointer.
            out << "RegQueryValueEx(" << KeyText(key) << ", " << Quoted(valueName) << ", "
                << (dataSize != nullptr ? static_cast<long long>(*dataSize) : -1LL);
        });
}

LSTATUS RegSetValueEx(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE *data,
                      DWORD dataSize) {
    return Guarded(
        [&] { return RegSetValueExBody(key, valueName, reserved, type, data, dataSize); },
        [&](std::ostream &out, LONG) {
            out << "RegSetValueEx(" << KeyText(key) << ", " << Quoted(valueName) << ", " << type
                << ", " << dataSize;
        });
}

LSTATUS RegDeleteValue(HKEY key, LPCWSTR valueName) {
    return Guarded([&] { return RegDeleteValueBody(key, valueName); },
                   [&](std::ostream &out, LONG) {
                       out << "RegDeleteValue(" << KeyText(key) << ", " << Quoted(valueName);
                   });
}

LSTATUS RegDeleteKeyEx(HKEY key, LPCWSTR subKey, REGSAM desired, DWORD reserved) {
    return Guarded([&] { return RegDeleteKeyExBody(key, subKey, desired, reserved); },
                   [&](std::ostream &out, LONG) {
                       out << "RegDeleteKeyEx(" << KeyText(key) << ", " << Quoted(subKey);
                   });
}

LSTATUS RegDeleteKey(HKEY key, LPCWSTR subKey) {
    return Guarded([&] { return RegDeleteKeyBody(key, subKey); },
                   [&](std::ostream &out, LONG) {
                       out << "RegDeleteKey(" << KeyText(key) << ", " << Quoted(subKey);
                   });
}

LSTATUS RegDeleteTree(HKEY key, LPCWSTR subKey) {
    return Guarded([&] { return RegDeleteTreeBody(key, subKey); },
                   [&](std::ostream &out, LONG) {
                       out << "RegDeleteTree(" << KeyText(key) << ", " << Quoted(subKey);
                   });
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                     LPWSTR keyClass, LPDWORD classSize, FILETIME *lastWriteTime) {
    return Guarded(
        [&] {
            return RegEnumKeyExBody(key, index, name, nameSize, reserved, keyClass, classSize,
                                    lastWriteTime);
        },
        [&](std::ostream &out, LONG) { out << "RegEnumKeyEx(" << KeyText(key) << ", " << index; });
}

LSTATUS RegEnumValue(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize,
                     LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    return Guarded(
        [&] {
            return RegEnumValueBody(key, index, valueName, valueNameSize, reserved, type, data,
                                    dataSize);
        },
        [&](std::ostream &out, LONG) { out << "RegEnumValue(" << KeyText(key) << ", " << index; });
}

LSTATUS RegQueryInfoKey(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved,
                        LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                        LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                        LPDWORD securityDescriptorSize, FILETIME *lastWriteTime) {
    return Guarded(
        [&] {
            return RegQueryInfoKeyBody(key, keyClass, classSize, reserved, subKeys, maxSubKeyLength,
                                       maxClassLength, values, maxValueNameLength, maxValueLength,
                                       securityDescriptorSize, lastWriteTime);
        },
        [&](std::ostream &out, LONG) { out << "RegQueryInfoKey(" << KeyText(key); });
}

namespace vex::registry {
// Public name for the store path that the calls currently use.
std::string DatabasePath() {
    return CurrentDatabasePath();
}
}  // namespace vex::registry
