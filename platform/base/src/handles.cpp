/*
 * Keeps a process-wide table that maps handle values to shared kernel objects, guarded by one
 * mutex. AddHandle stores an object under a new value, LookUpHandle hands back a shared copy that
 * keeps the object alive, and CloseHandle removes the entry.
 */
#include <platform/base/handles.h>

#include <mutex>
#include <unordered_map>

namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<vex::KernelObject>> objects;
    // Values start at 0x100 and step by 4, so the first three handles are 0x100, 0x104 and 0x108;
    // this counter does not hand out a closed value again.
    std::uintptr_t next = 0x100;
};

HandleTable &Table() {
    static auto *table = new HandleTable;  // lives until the process ends
    return *table;
}

}  // namespace

namespace vex {

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    auto &table = Table();
    std::lock_guard guard(table.lock);
    const std::uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookUpHandle(HANDLE handle) {
    auto &table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    // Returns a shared copy, so the object outlives a CloseHandle made while the caller still uses
    // it; an unknown value gives null.
    return it == table.objects.end() ? nullptr : it->second;
}

}  // namespace vex

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<vex::KernelObject> object;
    {
        auto &table = Table();
        std::lock_guard guard(table.lock);
        auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == table.objects.end()) {
            SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
            return FALSE;
        }
        object = std::move(it->second);
        table.objects.erase(it);
    }
    // The object is destroyed here, outside the table's lock, unless a waiter still holds it.
    return TRUE;
}
