/*
 * Implements the SetupDi device-enumeration calls over the saved card table, so callers can list
 * capture devices through that interface. SetupDiGetClassDevs takes a snapshot of the table into a
 * heap DeviceSet, whose pointer is the handle, and registers it in gSets. Every other call checks
 * the handle against that registry, so destroyed or unknown handles fail with
 * ERROR_INVALID_HANDLE. Device records carry the device's position in the set in DevInst, and
 * interface records carry it in Reserved. Failures set the last error and return FALSE or
 * INVALID_HANDLE_VALUE.
 */
#include <platform/base/errors.h>
#include <platform/base/exception_barrier.h>
#include <platform/card/card_state.h>
#include <platform/card/device_setup.h>
#include <platform/media/device_enum.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr DWORD kErrorInvalidUserBuffer = 1784;
constexpr DWORD kRegSz = 1;
constexpr char16_t kDescription[] = u"ORVEL Vexmora Capture Device";

struct Device {
    int card;
    std::u16string path;
};

struct DeviceSet {
    GUID klass;
    std::vector<Device> devices;
};

std::mutex gSetsMutex;
std::set<DeviceSet *> gSets;  // live handles, guarded by gSetsMutex

// Returns the set only while it is registered. A handle already passed to
// SetupDiDestroyDeviceInfoList, or any other value, gives null.
DeviceSet *Lookup(HDEVINFO handle) {
    std::lock_guard lock(gSetsMutex);
    auto *set = static_cast<DeviceSet *>(handle);
    return gSets.count(set) ? set : nullptr;
}

// Lets a caller set the error and return FALSE in one statement; DeviceOf pairs it with the comma
// operator to return null instead.
BOOL Fail(LONG error) {
    SetLastError(static_cast<DWORD>(error));
    return FALSE;
}

// The card number becomes one character, u'0' + card, so card 3 puts the digit 3 into the path.
std::u16string PathOf(int card) {
    std::u16string path = u"\\\\?\\vexmora#capture#";
    path += static_cast<char16_t>(u'0' + card);
    path += u"#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
    return path;
}

// The device a record names; null with the last error set.
const Device *DeviceOf(DeviceSet *set, const SP_DEVINFO_DATA *device) {
    // Checks run in the order handle, pointer, size, then index, so the first failing check
    // decides the error. DevInst is the position in set->devices, as written by Describe.
    if (!set) return Fail(ERROR_INVALID_HANDLE), nullptr;
    if (!device) return Fail(ERROR_INVALID_PARAMETER), nullptr;
    if (device->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(kErrorInvalidUserBuffer), nullptr;
    if (device->DevInst >= set->devices.size()) return Fail(ERROR_INVALID_PARAMETER), nullptr;
    return &set->devices[device->DevInst];
}

// Fills in the fields that later calls decode, with DevInst holding the index into the set's
// devices. A null record is skipped so that optional outputs can be omitted.
void Describe(const DeviceSet &set, DWORD index, SP_DEVINFO_DATA *device) {
    if (!device) return;
    device->ClassGuid = set.klass;
    device->DevInst = index;
    device->Reserved = 0;
}

}  // namespace

// A null class is allowed only with DIGCF_ALLCLASSES, and the set then reports the capture
// category. Devices are loaded only for that case or for the capture category itself; any other
// class gives a valid, empty set. With DIGCF_PRESENT, only plugged cards are kept.
HDEVINFO SetupDiGetClassDevs(const GUID *classGuid, const char16_t *, void *, DWORD flags) {
    if (!classGuid && !(flags & DIGCF_ALLCLASSES)) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return INVALID_HANDLE_VALUE;
    }
    try {
        auto set = std::make_unique<DeviceSet>();
        set->klass = classGuid ? *classGuid : AM_KSCATEGORY_CAPTURE;
        if (!classGuid || *classGuid == AM_KSCATEGORY_CAPTURE) {
            vex::card::CardTable table;
            try {
                table = vex::card::StateStore::Shared().Load();
            } catch (const std::system_error &) {
                table = {};  // no state folder: no devices
            }
            for (const auto &[index, card] : table.cards)
                if (card.plugged || !(flags & DIGCF_PRESENT))
                    set->devices.push_back({index, PathOf(index)});
        }
        // Registration happens after every other allocation has succeeded, and before ownership is
        // released. A bad_alloc therefore frees the set without leaving it registered.
        std::lock_guard lock(gSetsMutex);
        gSets.insert(set.get());
        return set.release();
    } catch (const std::bad_alloc &) {
        SetLastError(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        return INVALID_HANDLE_VALUE;
    }
}

// For the capture class, index counts either every device or, when a device record is given, that
// device's single interface at index 0. Any other class has no interfaces, so index 0 already
// gives ERROR_NO_MORE_ITEMS. Reserved receives the device index for
// SetupDiGetDeviceInterfaceDetail.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, SP_DEVINFO_DATA *device,
                                 const GUID *interfaceClass, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA *data) {
    DeviceSet *set = Lookup(handle);
    if (!set) return Fail(ERROR_INVALID_HANDLE);
    if (!interfaceClass || !data) return Fail(ERROR_INVALID_PARAMETER);
    if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(kErrorInvalidUserBuffer);
    // Each device has one interface; with a device given, only its own is listed.
    std::vector<DWORD> candidates;
    if (*interfaceClass == AM_KSCATEGORY_CAPTURE) {
        if (device) {
            if (!DeviceOf(set, device)) return FALSE;
            candidates.push_back(device->DevInst);
        } else {
            for (DWORD i = 0; i < set->devices.size(); ++i) candidates.push_back(i);
        }
    }
    if (index >= candidates.size()) return Fail(ERROR_NO_MORE_ITEMS);
    data->InterfaceClassGuid = *interfaceClass;
    data->Flags = SPINT_ACTIVE;
    data->Reserved = candidates[index];
    return TRUE;
}

// Supports the two-call pattern: requiredSize and the device record are filled in before the
// buffer is checked. A first call with a null detail and zero size therefore returns FALSE with
// ERROR_INSUFFICIENT_BUFFER and the size to allocate.
BOOL SetupDiGetDeviceInterfaceDetail(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA *data,
                                     SP_DEVICE_INTERFACE_DETAIL_DATA_W *detail, DWORD detailSize,
                                     DWORD *requiredSize, SP_DEVINFO_DATA *device) {
    DeviceSet *set = Lookup(handle);
    if (!set) return Fail(ERROR_INVALID_HANDLE);
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(data ? kErrorInvalidUserBuffer : ERROR_INVALID_PARAMETER);
    if (data->Reserved >= set->devices.size()) return Fail(ERROR_INVALID_PARAMETER);
    if (device && device->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(kErrorInvalidUserBuffer);
    const DWORD index = static_cast<DWORD>(data->Reserved);
    const std::u16string &path = set->devices[index].path;
    // The size is the header up to DevicePath, plus the path and its terminator in UTF-16 units.
    const DWORD needed =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                           (path.size() + 1) * sizeof(char16_t));
    if (requiredSize) *requiredSize = needed;
    Describe(*set, index, device);
    if (!detail) {
        // A null buffer with a nonzero size counts as a caller error, not as a size query.
        if (detailSize != 0) return Fail(ERROR_INVALID_PARAMETER);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return Fail(kErrorInvalidUserBuffer);
    if (detailSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, SP_DEVINFO_DATA *device) {
    DeviceSet *set = Lookup(handle);
    if (!set) return Fail(ERROR_INVALID_HANDLE);
    if (!device) return Fail(ERROR_INVALID_PARAMETER);
    if (device->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(kErrorInvalidUserBuffer);
    if (index >= set->devices.size()) return Fail(ERROR_NO_MORE_ITEMS);
    Describe(*set, index, device);
    return TRUE;
}

// Only the description and the friendly name are known; the friendly name appends " #" and the
// card digit. With the 28-character description, card 2 gives 31 characters, so needed is (31 + 1)
// * 2 = 64 bytes.
BOOL SetupDiGetDeviceRegistryProperty(HDEVINFO handle, SP_DEVINFO_DATA *device, DWORD property,
                                      DWORD *type, BYTE *buffer, DWORD size, DWORD *requiredSize) {
    DeviceSet *set = Lookup(handle);
    const Device *d = DeviceOf(set, device);
    if (!d) return FALSE;
    std::u16string text;
    if (property == SPDRP_DEVICEDESC)
        text = kDescription;
    else if (property == SPDRP_FRIENDLYNAME)
        text = std::u16string(kDescription) + u" #" + static_cast<char16_t>(u'0' + d->card);
    else
        return Fail(ERROR_INVALID_DATA);
    const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    if (requiredSize) *requiredSize = needed;
    if (type) *type = kRegSz;
    // requiredSize and type are already set when these checks run, so a null buffer with size 0
    // ends with ERROR_INSUFFICIENT_BUFFER and the needed size.
    if (!buffer && size != 0) return Fail(ERROR_INVALID_PARAMETER);
    if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, text.c_str(), needed);
    return TRUE;
}

// Erasing under gSetsMutex before deleting makes a second destroy of the same handle fail with
// ERROR_INVALID_HANDLE instead of deleting the set again.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
    std::lock_guard lock(gSetsMutex);
    auto *set = static_cast<DeviceSet *>(handle);
    if (!gSets.erase(set)) return Fail(ERROR_INVALID_HANDLE);
    delete set;
    return TRUE;
}
