// An IStream over a byte vector, which can be told to stop writing after some bytes.
#pragma once

#include <platform/storage/storage.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace module_config_test {

// AddRef and Release return fixed counts and never delete, so the stream lives exactly as long as
// the scope that declares it.
class MemoryStream : public IStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<BYTE> bytes) : data(std::move(bytes)) {}

    std::vector<BYTE> data;
    std::size_t position = 0;
    // Caps the total size of data, not the bytes of one call; the default leaves writes unbounded.
    std::size_t writeLimit = std::numeric_limits<std::size_t>::max();

    HRESULT QueryInterface(REFIID riid, void **object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IUnknown::iid || riid == ISequentialStream::iid || riid == IStream::iid) {
            *object = static_cast<IStream *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT Read(void *buffer, ULONG size, ULONG *read) override {
        // Reading at or past the end copies nothing and still returns S_OK with *read 0, so a
        // reader can spot a short read only by the count.
        const std::size_t n =
            position < data.size() ? std::min<std::size_t>(size, data.size() - position) : 0;
        if (n > 0) std::memcpy(buffer, data.data() + position, n);
        position += n;
        if (read) *read = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT Write(const void *buffer, ULONG size, ULONG *written) override {
        // Room is measured against the current size, not the position. An overwrite at position 0
        // is therefore limited like growth: with limit 24, size 20 and position 0, only 4 bytes of
        // a 10-byte write land.
        const std::size_t room = writeLimit > data.size() ? writeLimit - data.size() : 0;
        const std::size_t n = std::min<std::size_t>(size, room);
        if (position + n > data.size()) data.resize(position + n);
        if (n > 0) std::memcpy(data.data() + position, buffer, n);
        position += n;
        if (written) *written = static_cast<ULONG>(n);
        // A partial write reports STG_E_MEDIUMFULL and still gives the count it did write.
        return n == size ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition) override {
        const LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                              : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(position)
                                                          : static_cast<LONGLONG>(data.size());
        // Seeking past the end is allowed; a later write there grows the vector, which fills the
        // gap with zero bytes.
        if (base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
        position = static_cast<std::size_t>(base + move.QuadPart);
        if (newPosition) newPosition->QuadPart = position;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        data.resize(size.QuadPart);
        return S_OK;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Stat(STATSTG *stat, DWORD) override {
        *stat = {};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = data.size();
        return S_OK;
    }
};

}  // namespace module_config_test
