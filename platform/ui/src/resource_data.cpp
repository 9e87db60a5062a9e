// The registry of decoded resource sets by module handle, and the lookups by number.
#include <platform/base/errors.h>
#include <platform/ui/resource_data.h>
#include <platform/ui/resources.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "resource_loader.h"

namespace vex::ui {
namespace {

// Maps each module handle to the resource set registered for it. The lock is there because
// registration and lookup may run on different threads.
struct ResourceRegistry {
    std::mutex lock;
    std::map<HINSTANCE, std::shared_ptr<const ResourceSet>> sets;
};

// A function-local static, so the registry exists on first use whatever order other files are
// initialized in.
ResourceRegistry &Registry() {
    static ResourceRegistry registry;
    return registry;
}

// The module chosen with AfxSetResourceHandle; null means none has been chosen.
std::atomic<HINSTANCE> g_resourceHandle{nullptr};

// Every typed lookup goes through here. A module without a set gives
// ERROR_RESOURCE_DATA_NOT_FOUND, a set without the id gives ERROR_RESOURCE_NAME_NOT_FOUND, and
// both return null.
template <typename Map>
const typename Map::mapped_type *FindIn(HINSTANCE module, Map ResourceSet::*member, UINT id) {
    auto set = FindResourceSet(module);
    if (!set) {
        SetLastError(static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
        return nullptr;
    }
    const Map &map = (*set).*member;
    auto it = map.find(id);
    if (it == map.end()) {
        SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
        return nullptr;
    }
    // The set stays registered while the module is loaded, so the pointer stays good.
    return &it->second;
}

}  // namespace

// A null module or set is ignored. Registering a module again replaces its set, while anyone still
// holding the old shared_ptr keeps that set alive.
void RegisterResourceSet(HINSTANCE module, std::shared_ptr<const ResourceSet> resources) {
    if (module == nullptr || !resources) return;
    auto &registry = Registry();
    std::lock_guard guard(registry.lock);
    registry.sets[module] = std::move(resources);
}

// Only the registry's reference goes; callers that already hold the set keep it.
void UnregisterResourceSet(HINSTANCE module) {
    auto &registry = Registry();
    std::lock_guard guard(registry.lock);
    registry.sets.erase(module);
}

std::shared_ptr<const ResourceSet> FindResourceSet(HINSTANCE module) {
    {
        // A registered set takes precedence over the module's own compiled resources.
        auto &registry = Registry();
        std::lock_guard guard(registry.lock);
        auto it = registry.sets.find(module);
        if (it != registry.sets.end()) return it->second;
    }
    // A loaded module (or the program, for null) with compiled resources of its own.
    return LoadedModuleResources(module);
}

const DialogTemplate *FindDialogTemplate(HINSTANCE module, UINT id) {
    return FindIn(module, &ResourceSet::dialogs, id);
}

const ToolBarTemplate *FindToolBarTemplate(HINSTANCE module, UINT id) {
    return FindIn(module, &ResourceSet::toolbars, id);
}

const std::vector<AccelEntry> *FindAcceleratorTable(HINSTANCE module, UINT id) {
    return FindIn(module, &ResourceSet::accelerators, id);
}

// The kind picks the map to search. Any kind but bitmap, icon or cursor fails with
// ERROR_RESOURCE_TYPE_NOT_FOUND.
const ImageData *FindImage(HINSTANCE module, UINT id, int kind) {
    switch (kind) {
        case RT_BITMAP:
            return FindIn(module, &ResourceSet::bitmaps, id);
        case RT_ICON:
            return FindIn(module, &ResourceSet::icons, id);
        case RT_CURSOR:
            return FindIn(module, &ResourceSet::cursors, id);
        default:
            SetLastError(static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
            return nullptr;
    }
}

const std::u16string *FindString(HINSTANCE module, UINT id) {
    return FindIn(module, &ResourceSet::strings, id);
}

// Qt works out the image format from the bytes. Empty or undecodable data gives a null QImage,
// which callers test with isNull.
QImage DecodeImage(const ImageData &image) {
    QImage decoded;
    if (!image.encoded.empty() &&
        decoded.loadFromData(image.encoded.data(), static_cast<int>(image.encoded.size()))) {
        return decoded;
    }
    return {};
}

}  // namespace vex::ui

HINSTANCE AfxGetResourceHandle() {
    // Until a program makes another module current, its own resources are used.
    const HINSTANCE current = vex::ui::g_resourceHandle.load();
    return current != nullptr ? current : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE module) {
    // Storing null makes AfxGetResourceHandle fall back to the instance handle again.
    vex::ui::g_resourceHandle.store(module);
}

// Returns the number of characters copied, not counting the terminator.
int LoadString(HINSTANCE module, UINT id, LPWSTR buffer, int bufferChars) {
    const std::u16string *text = vex::ui::FindString(module, id);
    // A missing string, a null buffer or a negative size returns 0. The buffer gets an empty
    // string only when it exists and has room for one character.
    if (text == nullptr || buffer == nullptr || bufferChars < 0) {
        if (buffer != nullptr && bufferChars > 0) buffer[0] = 0;
        return 0;
    }
    if (bufferChars == 0) {
        *reinterpret_cast<const char16_t **>(buffer) = text->c_str();
        return static_cast<int>(text->size());
    }
    // One slot is kept for the terminator. For example, "Hello" with bufferChars 3 gives count
    // min(5, 2) = 2, copies "He", writes 0 at index 2 and returns 2.
    const auto count =
        std::min<std::size_t>(text->size(), static_cast<std::size_t>(bufferChars - 1));
    std::copy_n(text->data(), count, buffer);
    buffer[count] = 0;
    return static_cast<int>(count);
}
