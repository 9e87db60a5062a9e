// Raw resource access: FindResource, LoadResource, LockResource, SizeofResource.
#include <platform/base/errors.h>
#include <platform/ui/resources.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "resource_loader.h"

namespace vex::ui {
namespace {

// Turns a resource name or type into a number: either the integer carried by an IS_INTRESOURCE
// pointer, or a "#digits" string. Any other string gives nullopt, so resources are found by number
// only.
std::optional<UINT> NumberOf(LPCWSTR name) {
    if (name == nullptr) return std::nullopt;
    if (IS_INTRESOURCE(name)) return static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
    if (name[0] != u'#' || name[1] == 0) return std::nullopt;
    UINT value = 0;
    for (LPCWSTR p = name + 1; *p != 0; ++p) {
        // Stops before the next multiply can overflow. "#100000" is rejected at its sixth digit,
        // since 10000 > 6553. "#65536" gets through here but is refused below, since 65536 >
        // 0xFFFF.
        if (*p < u'0' || *p > u'9' || value > 6553) return std::nullopt;
        value = value * 10 + static_cast<UINT>(*p - u'0');
    }
    return value <= 0xFFFF ? std::optional<UINT>(value) : std::nullopt;
}

// One found resource: its data stays while the record keeps the set alive. Records are made
// once per set, kind and id and kept for the process's life (a few per program).
struct ResourceRecord {
    // Holding the set keeps the data pointers valid and stops the set's address, which is part of
    // the registry key, from being reused.
    std::shared_ptr<const ResourceSet> keep;
    // Bytes built just for this record (the version block); data points into them.
    std::vector<unsigned char> owned;
    const void *data = nullptr;
    DWORD size = 0;
};

struct RecordRegistry {
    std::mutex lock;
    // Records are keyed by set address, kind and id. live holds every address handed out as an
    // HRSRC, so incoming handles can be checked before use.
    std::map<std::tuple<const ResourceSet *, int, UINT>, std::unique_ptr<ResourceRecord>> records;
    std::set<const ResourceRecord *> live;
};

RecordRegistry &Records() {
    static RecordRegistry registry;
    return registry;
}

// For template kinds, the data is the decoded C++ object itself and the size is sizeof its type,
// not the size of compiled bytes.
template <typename Map>
bool Point(ResourceRecord &record, const Map &map, UINT id) {
    auto it = map.find(id);
    if (it == map.end()) return false;
    record.data = &it->second;
    record.size = sizeof(it->second);
    return true;
}

// Images give their encoded file bytes and the count of those bytes.
bool PointImage(ResourceRecord &record, const std::map<UINT, ImageData> &map, UINT id) {
    auto it = map.find(id);
    if (it == map.end()) return false;
    record.data = it->second.encoded.data();
    record.size = static_cast<DWORD>(it->second.encoded.size());
    return true;
}

// Fills the record; false when the set has no such resource (error set).
bool Locate(ResourceRecord &record, const ResourceSet &set, int kind, UINT id) {
    bool found = false;
    switch (kind) {
        case RT_BITMAP:
            found = PointImage(record, set.bitmaps, id);
            break;
        case RT_ICON:
            found = PointImage(record, set.icons, id);
            break;
        case RT_CURSOR:
            found = PointImage(record, set.cursors, id);
            break;
        // Strings give their UTF-16 code units, sized in bytes without a terminator: "abc" gives
        // 6.
        case RT_STRING: {
            auto it = set.strings.find(id);
            if ((found = it != set.strings.end())) {
                record.data = it->second.data();
                record.size = static_cast<DWORD>(it->second.size() * sizeof(char16_t));
            }
            break;
        }
        case RT_DIALOG:
            found = Point(record, set.dialogs, id);
            break;
        case RT_MENU:
            found = Point(record, set.menus, id);
            break;
        case RT_TOOLBAR:
            found = Point(record, set.toolbars, id);
            break;
        case RT_ACCELERATOR:
            found = Point(record, set.accelerators, id);
            break;
        case RT_VERSION:
            // Version data answers only id 1, and only when the decoded data held a version
            // record. The block is built once per record and kept in owned.
            if ((found = id == 1 && set.fixedVersion.present)) {
                record.owned = BuildVersionBlock(set);
                record.data = record.owned.data();
                record.size = static_cast<DWORD>(record.owned.size());
            }
            break;
        default:
            SetLastError(static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
            return false;
    }
    if (!found) SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    return found;
}

// An HRSRC is a record's address. It is checked against live before any dereference, and an
// unknown handle gives null.
const ResourceRecord *LiveRecord(HRSRC resource) {
    auto &registry = Records();
    std::lock_guard guard(registry.lock);
    const auto *record = reinterpret_cast<const ResourceRecord *>(resource);
    return registry.live.count(record) != 0 ? record : nullptr;
}

}  // namespace

}  // namespace vex::ui

// Checks run in this order: type, then the module's set, then the name. Each failure sets its own
// error.
HRSRC FindResource(HMODULE module, LPCWSTR name, LPCWSTR type) {
    using namespace vex::ui;
    const auto id = NumberOf(name);
    const auto kind = NumberOf(type);
    if (!kind) {
        SetLastError(static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
        return nullptr;
    }
    auto set = FindResourceSet(module);
    if (!set) {
        SetLastError(static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
        return nullptr;
    }
    if (!id) {
        SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
        return nullptr;
    }
    auto &registry = Records();
    const auto key = std::make_tuple(set.get(), static_cast<int>(*kind), *id);
    {
        std::lock_guard guard(registry.lock);
        auto it = registry.records.find(key);
        // A repeated lookup returns the same handle.
        if (it != registry.records.end()) return reinterpret_cast<HRSRC>(it->second.get());
    }
    auto record = std::make_unique<ResourceRecord>();
    // Locate runs without the lock, so another thread may add the same key in the meantime.
    if (!Locate(*record, *set, static_cast<int>(*kind), *id)) return nullptr;
    record->keep = set;
    std::lock_guard guard(registry.lock);
    // If another thread was first, emplace keeps its record and this one is discarded; both
    // callers then get the same handle.
    auto [it, added] = registry.records.emplace(key, std::move(record));
    if (added) registry.live.insert(it->second.get());
    return reinterpret_cast<HRSRC>(it->second.get());
}

// The module argument is not used; the handle alone identifies the record, and its data pointer is
// returned directly.
HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    const auto *record = vex::ui::LiveRecord(resource);
    if (record == nullptr) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
        return nullptr;
    }
    return const_cast<void *>(record->data);
}

LPVOID LockResource(HGLOBAL data) {
    // LoadResource already returns the data pointer, so this passes it straight through.
    return data;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    const auto *record = vex::ui::LiveRecord(resource);
    if (record == nullptr) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
        return 0;
    }
    return record->size;
}

BOOL FreeResource(HGLOBAL) {
    return FALSE;  // resources live as long as their module; nothing to free
}
