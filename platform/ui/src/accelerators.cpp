// Accelerator tables: made from resources or entries, matched against key messages.
#include <platform/base/errors.h>
#include <platform/ui/accelerators.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/resource_data.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "qt_bridge.h"

namespace {

// The object behind an HACCEL handle. fromResource marks a table owned by the registry's loaded
// map, which DestroyAcceleratorTable never frees.
struct AcceleratorTable {
    std::vector<ACCEL> entries;
    bool fromResource = false;
};

// A process-wide registry. live holds every table whose handle is currently valid, and lock guards
// both live and loaded.
struct TableRegistry {
    std::mutex lock;
    std::set<const AcceleratorTable *> live;
    // Tables made from resources, by module and id, with the resource set they came from: a
    // module loaded again (a new set under the same handle) gets new tables.
    struct Loaded {
        AcceleratorTable *table;
        std::weak_ptr<const vex::ui::ResourceSet> set;
    };
    std::map<std::pair<HINSTANCE, UINT>, Loaded> loaded;
};

TableRegistry &Registry() {
    // The registry is allocated once and never deleted, so it stays usable even during static
    // destruction.
    static auto *registry = new TableRegistry;
    return *registry;
}

// The table behind a handle, or null when the handle is not a live table.
const AcceleratorTable *Find(HACCEL handle) {
    // The handle is only cast here, never dereferenced, until it is found in live. A stale or
    // made-up handle therefore yields null.
    auto *table = reinterpret_cast<const AcceleratorTable *>(handle);
    auto &registry = Registry();
    std::lock_guard guard(registry.lock);
    return registry.live.count(table) ? table : nullptr;
}

HACCEL Register(AcceleratorTable *table) {
    auto &registry = Registry();
    std::lock_guard guard(registry.lock);
    registry.live.insert(table);
    return reinterpret_cast<HACCEL>(table);
}

bool Down(int virtualKey) {
    // GetKeyState below returns a negative value exactly when Shift, Control or Alt is down.
    return GetKeyState(virtualKey) < 0;
}

}  // namespace

HACCEL LoadAccelerators(HINSTANCE module, LPCWSTR name) {
    const auto value = reinterpret_cast<std::uintptr_t>(name);
    // Only integer ids from 1 to 0xFFFF are accepted. A null name or a pointer to a string name
    // sets the not-found error.
    if (value == 0 || value > 0xFFFF) {
        SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
        return nullptr;
    }
    const auto id = static_cast<UINT>(value);
    const auto set = vex::ui::FindResourceSet(module);
    const std::vector<vex::ui::AccelEntry> *entries = vex::ui::FindAcceleratorTable(module, id);
    if (!set || !entries) return nullptr;  // the lookup set the error
    auto &registry = Registry();
    {
        std::lock_guard guard(registry.lock);
        // This is the fast path: reuse the cached table only if it was built from this same set.
        // lock() returns null once the old set is gone, and null never equals a found set.
        if (auto found = registry.loaded.find({module, id});
            found != registry.loaded.end() && found->second.set.lock() == set) {
            return reinterpret_cast<HACCEL>(found->second.table);
        }
    }
    // The table is built outside the lock, so the slot is checked again below before it is stored.
    auto *table = new AcceleratorTable;
    table->fromResource = true;
    for (const auto &entry : *entries) {
        table->entries.push_back(ACCEL{entry.fVirt, entry.key, entry.cmd});
    }
    std::lock_guard guard(registry.lock);
    // operator[] creates an empty slot on the first load, and its null table fails the check
    // below.
    auto &slot = registry.loaded[{module, id}];
    if (slot.table && slot.set.lock() == set) {
        delete table;  // another thread loaded it meanwhile
        return reinterpret_cast<HACCEL>(slot.table);
    }
    // A table of an earlier set stays valid for whoever holds its handle.
    slot = TableRegistry::Loaded{table, set};
    // A table replaced in the slot stays in live, so handles to it keep working.
    registry.live.insert(table);
    return reinterpret_cast<HACCEL>(table);
}

HACCEL CreateAcceleratorTable(const ACCEL *entries, int count) {
    // A count of zero or less is rejected just like a null array.
    if (!entries || count <= 0) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    auto *table = new AcceleratorTable;
    table->entries.assign(entries, entries + count);
    return Register(table);
}

BOOL DestroyAcceleratorTable(HACCEL handle) {
    auto *table = reinterpret_cast<AcceleratorTable *>(handle);
    auto &registry = Registry();
    {
        std::lock_guard guard(registry.lock);
        if (!registry.live.count(table)) {
            SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
            return FALSE;
        }
        // Resource tables report success but stay live and allocated, because later loads return
        // the same handle.
        if (table->fromResource) return TRUE;  // shared by every loader; lives on
        registry.live.erase(table);
    }
    delete table;
    return TRUE;
}

int CopyAcceleratorTable(HACCEL handle, LPACCEL entries, int count) {
    const AcceleratorTable *table = Find(handle);
    if (!table) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
        return 0;
    }
    const int size = static_cast<int>(table->entries.size());
    // A null buffer asks for the size. With 5 entries, a count of 3 copies 3 and returns 3, and a
    // negative count copies 0.
    if (!entries) return size;
    const int copied = std::min(size, std::max(count, 0));
    for (int i = 0; i < copied; ++i) entries[i] = table->entries[static_cast<std::size_t>(i)];
    return copied;
}

int TranslateAccelerator(HWND window, HACCEL handle, LPMSG msg) {
    const AcceleratorTable *table = Find(handle);
    if (!table || !msg || !IsWindow(window)) return 0;
    // Key-down messages are matched only against virtual-key entries, and character messages only
    // against character entries.
    const bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    const bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!keyDown && !character) return 0;
    const bool shift = Down(VK_SHIFT), control = Down(VK_CONTROL);
    // Alt counts as down for the SYS messages even when the modifier state does not show it.
    const bool alt = Down(VK_MENU) || msg->message == WM_SYSKEYDOWN || msg->message == WM_SYSCHAR;
    // Entries are tried in table order, and the first match wins.
    for (const ACCEL &entry : table->entries) {
        bool match;
        if (entry.fVirt & FVIRTKEY) {
            match = keyDown && msg->wParam == entry.key && shift == ((entry.fVirt & FSHIFT) != 0) &&
                    control == ((entry.fVirt & FCONTROL) != 0) &&
                    alt == ((entry.fVirt & FALT) != 0);
        } else {
            // A character entry: the character itself (Shift is part of it); Alt as given.
            match = character && msg->wParam == entry.key && alt == ((entry.fVirt & FALT) != 0);
        }
        if (match) {
            // A high word of 1 marks the WM_COMMAND as coming from an accelerator. It is sent
            // synchronously before 1 is returned.
            SendMessage(window, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
            return 1;
        }
    }
    return 0;
}

SHORT GetKeyState(int virtualKey) {
    // Only Shift, Control and Alt can read as down. Every other key reads 0, and no toggle bit is
    // ever set.
    const unsigned down = vex::ui::ModifierKeysDown();
    bool isDown = false;
    if (virtualKey == static_cast<int>(VK_SHIFT)) isDown = (down & MK_SHIFT) != 0;
    if (virtualKey == static_cast<int>(VK_CONTROL)) isDown = (down & MK_CONTROL) != 0;
    if (virtualKey == static_cast<int>(VK_MENU)) isDown = (down & vex::ui::kAltDown) != 0;
    return isDown ? static_cast<SHORT>(-32768) : SHORT{0};
}
