// IPersist and IPersistStream: objects that name their class and save their state to a stream.
#pragma once

#include <platform/base/win_types.h>
#include <platform/com/unknown.h>
#include <platform/storage/storage.h>

struct IPersist : IUnknown {
    static constexpr IID iid = vex::MakeGuid("0000010C-0000-0000-C000-000000000046");
    virtual HRESULT GetClassID(CLSID *classId) = 0;

protected:
    ~IPersist() = default;
};
inline constexpr IID IID_IPersist = IPersist::iid;

struct IPersistStream : IPersist {
    static constexpr IID iid = vex::MakeGuid("00000109-0000-0000-C000-000000000046");
    // S_OK when the object changed since it was last saved, S_FALSE when not.
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream *stream) = 0;
    virtual HRESULT Save(IStream *stream, BOOL clearDirty) = 0;
    // An upper bound of the bytes Save writes.
    virtual HRESULT GetSizeMax(ULARGE_INTEGER *size) = 0;

protected:
    ~IPersistStream() = default;
};
inline constexpr IID IID_IPersistStream = IPersistStream::iid;
using LPPERSISTSTREAM = IPersistStream *;
