// CModuleConfig in a binary registry key: the elements of an in-memory compound file, one
// REG_BINARY value per stream. The configuration writes one stream, "SaveToRegistry", holding
// its stream image.
#include <module_config/module_config.h>
#include <platform/com/runtime.h>
#include <platform/registry/registry.h>

#include <string>
#include <vector>

namespace ModuleConfig {

namespace {

using vex::ComPtr;

constexpr char16_t kStreamName[] = u"SaveToRegistry";
constexpr REGSAM kView = KEY_WOW64_32KEY;
constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// The name buffer holds this many characters plus one for the terminator.
constexpr DWORD kMaxValueName = 16383;

// The lock bytes free their memory when released, and the storage keeps them alive. Releasing the
// storage therefore frees the whole image.
HRESULT CreateMemoryStorage(ComPtr<IStorage> &storage) {
    ComPtr<ILockBytes> bytes;
    HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    return StgCreateDocfileOnILockBytes(bytes.Get(), kCreateMode, 0,
                                        storage.ReleaseAndGetAddressOf());
}

HRESULT ReadWholeStream(IStream *stream, std::vector<BYTE> &data) {
    STATSTG stat{};
    HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    // The read length is a ULONG, so larger streams are refused. A short read gives
    // STG_E_READFAULT.
    if (stat.cbSize.QuadPart > 0x7FFFFFFF) return STG_E_MEDIUMFULL;
    data.resize(stat.cbSize.QuadPart);
    ULONG read = 0;
    hr = stream->Read(data.data(), static_cast<ULONG>(data.size()), &read);
    if (FAILED(hr)) return hr;
    return read == data.size() ? S_OK : STG_E_READFAULT;
}

struct RegistryValue {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Every value of a key, in the order the registry lists them.
LSTATUS ReadAllValues(HKEY key, std::vector<RegistryValue> &values) {
    std::vector<WCHAR> name(kMaxValueName + 1);
    std::vector<BYTE> data(256);
    for (DWORD index = 0;; ++index) {
        RegistryValue value;
        DWORD nameSize = 0;
        DWORD dataSize = 0;
        LSTATUS status = ERROR_SUCCESS;
        // A value larger than the buffer tells its size; it is read again (a few times, should
        // another process be growing it meanwhile).
        for (int attempt = 0; attempt < 4; ++attempt) {
            nameSize = static_cast<DWORD>(name.size());
            dataSize = static_cast<DWORD>(data.size());
            status = RegEnumValue(key, index, name.data(), &nameSize, nullptr, &value.type,
                                  data.data(), &dataSize);
            // Only the data buffer grows; the name buffer is already big enough for any name.
            if (status != ERROR_MORE_DATA || dataSize <= data.size()) break;
            data.resize(dataSize);
        }
        if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS) return status;
        value.name.assign(name.data(), nameSize);
        value.data.assign(data.begin(), data.begin() + dataSize);
        values.push_back(std::move(value));
    }
}

}  // namespace

HRESULT CModuleConfig::SaveBinary(HKEY root, LPCWSTR keyPath) {
    // The image is made first, so that a failure leaves the key as it was.
    ComPtr<IStorage> storage;
    HRESULT hr = CreateMemoryStorage(storage);
    if (FAILED(hr)) return hr;
    {
        ComPtr<IStream> stream;
        hr = storage->CreateStream(kStreamName, kCreateMode, 0, 0, stream.ReleaseAndGetAddressOf());
        if (FAILED(hr)) return hr;
        hr = Save(stream.Get(), TRUE);
        if (FAILED(hr)) return hr;
    }

    vex::UniqueHKey key;
    DWORD disposition = 0;
    LSTATUS status = RegCreateKeyEx(root, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS | kView, nullptr, key.Put(), &disposition);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);

    if (disposition == REG_OPENED_EXISTING_KEY) {
        // The key holds this image and nothing else.
        std::vector<RegistryValue> old;
        // Every name is read before any delete, because deleting during an index-based listing
        // would shift the indexes and skip values.
        status = ReadAllValues(key.Get(), old);
        for (const RegistryValue &value : old) {
            // The first failed read or delete stops the deleting and all the writes below.
            if (status != ERROR_SUCCESS) break;
            status = RegDeleteValue(key.Get(), value.name.c_str());
        }
    }

    ComPtr<IEnumSTATSTG> elements;
    if (status == ERROR_SUCCESS) {
        hr = storage->EnumElements(0, nullptr, 0, elements.ReleaseAndGetAddressOf());
        if (FAILED(hr)) return hr;
    }
    STATSTG element{};
    // elements stays null when an earlier step failed. The status test comes first, so it is never
    // used then.
    while (status == ERROR_SUCCESS && elements->Next(1, &element, nullptr) == S_OK) {
        const std::u16string name(element.pwcsName);
        // The name is copied before the enumerator's memory is freed, and it is freed for storages
        // as well as streams.
        CoTaskMemFree(element.pwcsName);
        if (element.type != STGTY_STREAM) continue;
        ComPtr<IStream> stream;
        std::vector<BYTE> data;
        hr = storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                 stream.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) hr = ReadWholeStream(stream.Get(), data);
        if (FAILED(hr)) return hr;
        status = RegSetValueEx(key.Get(), name.c_str(), 0, REG_BINARY, data.data(),
                               static_cast<DWORD>(data.size()));
    }
    // A run with no failure returns HRESULT_FROM_WIN32(ERROR_SUCCESS), which is S_OK.
    return HRESULT_FROM_WIN32(status);
}

HRESULT CModuleConfig::LoadBinary(HKEY root, LPCWSTR keyPath) {
    ComPtr<IStorage> storage;
    HRESULT hr = CreateMemoryStorage(storage);
    if (FAILED(hr)) return hr;

    std::vector<RegistryValue> values;
    LSTATUS read = ERROR_SUCCESS;
    {
        vex::UniqueHKey key;
        DWORD disposition = 0;
        // The key is opened with create rights, so loading from a missing key creates it empty.
        // Nothing is then read, and the commit below still runs.
        const LSTATUS status =
            RegCreateKeyEx(root, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS | kView, nullptr, key.Put(), &disposition);
        if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
        if (disposition == REG_OPENED_EXISTING_KEY) read = ReadAllValues(key.Get(), values);
    }
    // The key has been closed by the end of the block above; only the copied values are used from
    // here on.
    if (read != ERROR_SUCCESS) return HRESULT_FROM_WIN32(read);

    // One stream per value; values whose names cannot name a stream are passed over.
    for (const RegistryValue &value : values) {
        ComPtr<IStream> stream;
        if (FAILED(storage->CreateStream(value.name.c_str(), kCreateMode, 0, 0,
                                         stream.ReleaseAndGetAddressOf())))
            continue;
        // A value of another type, or one with no data, still gets a stream, left empty. A failed
        // write is not checked.
        if (value.type == REG_BINARY && !value.data.empty())
            stream->Write(value.data.data(), static_cast<ULONG>(value.data.size()), nullptr);
    }

    HRESULT loaded = S_OK;
    ComPtr<IStream> stream;
    // When the image's stream is absent, nothing is loaded and loaded stays S_OK.
    if (SUCCEEDED(storage->OpenStream(kStreamName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                      stream.ReleaseAndGetAddressOf())))
        loaded = Load(stream.Get());
    const HRESULT committed = CommitChanges(nullptr);
    // A failure from Load is returned in preference to the commit's result.
    return FAILED(loaded) ? loaded : committed;
}

}  // namespace ModuleConfig
