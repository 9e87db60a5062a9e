// The registry: HKEY_CURRENT_USER and HKEY_CLASSES_ROOT, hierarchical keys holding typed
// values. Key and value names are compared without regard to case and keep the case they were
// created with. Values are raw bytes with a type code; the registry does not interpret them.
//
// The store is one SQLite database per user, shared safely by every process of the user:
// each call is one transaction, so a write is never lost or half done, even when the writing
// process is killed. A store that cannot be opened or is damaged gives ERROR_CANTOPEN or
// ERROR_BADDB to the caller. Its folder is $VEX_REGISTRY_DIR when set, else
// $XDG_CONFIG_HOME/vexmora (by default ~/.config/vexmora).
#pragma once

#include <platform/base/errors.h>
#include <platform/base/win_types.h>

#include <cstdint>
#include <string>

using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000});
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights. They are checked: a key opened for reading refuses writes with
// ERROR_ACCESS_DENIED. The view flags are accepted; there is a single view.
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM WRITE_DAC = 0x00040000;
inline constexpr REGSAM WRITE_OWNER = 0x00080000;
inline constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Options of RegCreateKeyEx / RegOpenKeyEx.
inline constexpr DWORD REG_OPTION_RESERVED = 0x0;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x1;
inline constexpr DWORD REG_OPTION_CREATE_LINK = 0x2;
inline constexpr DWORD REG_OPTION_BACKUP_RESTORE = 0x4;
inline constexpr DWORD REG_OPTION_OPEN_LINK = 0x8;

// Dispositions reported by RegCreateKeyEx.
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LSTATUS RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                       REGSAM desired, const SECURITY_ATTRIBUTES *security, PHKEY result,
                       LPDWORD disposition);
LSTATUS RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegCloseKey(HKEY key);

LSTATUS RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                        LPDWORD dataSize);
LSTATUS RegSetValueEx(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE *data,
                      DWORD dataSize);
LSTATUS RegDeleteValue(HKEY key, LPCWSTR valueName);

// Deletes a key without subkeys (a key with subkeys gives ERROR_ACCESS_DENIED).
LSTATUS RegDeleteKey(HKEY key, LPCWSTR subKey);
LSTATUS RegDeleteKeyEx(HKEY key, LPCWSTR subKey, REGSAM desired, DWORD reserved);
// Deletes a key with everything below it; with a null or empty subkey name, empties the key
// (its values and subkeys) but keeps it.
LSTATUS RegDeleteTree(HKEY key, LPCWSTR subKey);

// Subkeys enumerate in case-insensitive name order, values in the order they were created.
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                     LPWSTR keyClass, LPDWORD classSize, FILETIME *lastWriteTime);
LSTATUS RegEnumValue(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize,
                     LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegQueryInfoKey(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved,
                        LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                        LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                        LPDWORD securityDescriptorSize, FILETIME *lastWriteTime);

namespace vex {

// Owns one open key and closes it when it goes; the predefined roots are never closed.
//
//   vex::UniqueHKey key;
//   if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, key.Put()) != ERROR_SUCCESS) ...
class UniqueHKey {
public:
    UniqueHKey() = default;
    explicit UniqueHKey(HKEY key) : key_(key) {}
    UniqueHKey(const UniqueHKey &) = delete;
    UniqueHKey &operator=(const UniqueHKey &) = delete;
    UniqueHKey(UniqueHKey &&other) noexcept : key_(other.Release()) {}
    UniqueHKey &operator=(UniqueHKey &&other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~UniqueHKey() { Reset(); }

    HKEY Get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }
    // Closes the key held and gives the address to receive a new one.
    PHKEY Put() {
        Reset();
        return &key_;
    }
    HKEY Release() {
        HKEY key = key_;
        key_ = nullptr;
        return key;
    }
    void Reset(HKEY key = nullptr) {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = key;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace vex

namespace vex::registry {

// The database file the calls use now (it follows $VEX_REGISTRY_DIR as it changes).
std::string DatabasePath();

}  // namespace vex::registry
