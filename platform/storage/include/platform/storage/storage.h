// Structured storage: compound files (the compound-file binary format, version 3, readable by
// other tools) on disk and in memory, reached through IStorage and IStream.
//
// A compound file is held in memory while it is open and written out whole: at Commit, and for
// a root opened in direct mode also when its last reference is released. A transacted root
// writes only at Commit; Revert (or releasing without Commit) drops the changes. Storages
// below the root share their root's transaction. Writing is all or nothing: when it fails
// (STG_E_MEDIUMFULL ...) the file keeps its previous content.
#pragma once

#include <platform/base/win_types.h>
#include <platform/com/unknown.h>

// Access, sharing and creation modes.
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_PRIORITY = 0x00040000;
inline constexpr DWORD STGM_DIRECT = 0x00000000;
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_CONVERT = 0x00020000;
inline constexpr DWORD STGM_NOSCRATCH = 0x00100000;
inline constexpr DWORD STGM_NOSNAPSHOT = 0x00200000;
inline constexpr DWORD STGM_SIMPLE = 0x08000000;
inline constexpr DWORD STGM_DIRECT_SWMR = 0x00400000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;

inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STGTY_LOCKBYTES = 3;

inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

inline constexpr DWORD STGC_DEFAULT = 0;

// What Stat and EnumElements report. pwcsName is allocated with CoTaskMemAlloc and belongs to
// the caller (null with STATFLAG_NONAME).
struct STATSTG {
    LPWSTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

struct ISequentialStream : IUnknown {
    static constexpr IID iid = vex::MakeGuid("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
    virtual HRESULT Read(void *buffer, ULONG size, ULONG *read) = 0;
    virtual HRESULT Write(const void *buffer, ULONG size, ULONG *written) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    static constexpr IID iid = vex::MakeGuid("0000000C-0000-0000-C000-000000000046");
    // Moves the position; a position before the start gives STG_E_INVALIDFUNCTION. Writing
    // beyond the end extends the stream with zeros. A stream holds at most 2^31 - 1 bytes:
    // Write and SetSize beyond that give STG_E_MEDIUMFULL and change nothing.
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Stat(STATSTG *stat, DWORD statFlag) = 0;

protected:
    ~IStream() = default;
};
using LPSTREAM = IStream *;

struct IEnumSTATSTG : IUnknown {
    static constexpr IID iid = vex::MakeGuid("0000000D-0000-0000-C000-000000000046");
    virtual HRESULT Next(ULONG count, STATSTG *elements, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumSTATSTG **clone) = 0;

protected:
    ~IEnumSTATSTG() = default;
};

struct IStorage : IUnknown {
    static constexpr IID iid = vex::MakeGuid("0000000B-0000-0000-C000-000000000046");
    // Streams and storages below a storage are opened with STGM_SHARE_EXCLUSIVE, one opener at
    // a time. Names have 1 to 31 characters, none of '\', '/', ':' or '!', and compare without
    // regard to case. Storages nest at most 256 deep: CreateStorage deeper gives
    // STG_E_INVALIDFUNCTION.
    virtual HRESULT CreateStream(LPCWSTR name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                 IStream **stream) = 0;
    virtual HRESULT OpenStream(LPCWSTR name, void *reserved1, DWORD mode, DWORD reserved2,
                               IStream **stream) = 0;
    virtual HRESULT CreateStorage(LPCWSTR name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                  IStorage **storage) = 0;
    virtual HRESULT OpenStorage(LPCWSTR name, IStorage *priority, DWORD mode, void *exclude,
                                DWORD reserved, IStorage **storage) = 0;
    virtual HRESULT DestroyElement(LPCWSTR name) = 0;
    virtual HRESULT EnumElements(DWORD reserved1, void *reserved2, DWORD reserved3,
                                 IEnumSTATSTG **enumerator) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT SetClass(REFCLSID clsid) = 0;
    virtual HRESULT Stat(STATSTG *stat, DWORD statFlag) = 0;

protected:
    ~IStorage() = default;
};
using LPSTORAGE = IStorage *;

// A byte array a compound file lives in.
struct ILockBytes : IUnknown {
    static constexpr IID iid = vex::MakeGuid("0000000A-0000-0000-C000-000000000046");
    virtual HRESULT ReadAt(ULARGE_INTEGER offset, void *buffer, ULONG size, ULONG *read) = 0;
    virtual HRESULT WriteAt(ULARGE_INTEGER offset, const void *buffer, ULONG size,
                            ULONG *written) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
    virtual HRESULT Stat(STATSTG *stat, DWORD statFlag) = 0;

protected:
    ~ILockBytes() = default;
};

using HGLOBAL = void *;

// Creates a compound file on disk (the path goes through the path mapping). Without
// STGM_CREATE an existing file gives STG_E_FILEALREADYEXISTS. Write access is required.
HRESULT StgCreateDocfile(LPCWSTR name, DWORD mode, DWORD reserved, IStorage **storage);
// Opens a compound file; a file of another kind gives STG_E_FILEALREADYEXISTS, a damaged one
// STG_E_DOCFILECORRUPT.
HRESULT StgOpenStorage(LPCWSTR name, IStorage *priority, DWORD mode, void *exclude, DWORD reserved,
                       IStorage **storage);

// An in-memory byte array; the memory handle must be null (a fresh array is made) and the
// array is freed with its last reference.
HRESULT CreateILockBytesOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, ILockBytes **bytes);
HRESULT StgCreateDocfileOnILockBytes(ILockBytes *bytes, DWORD mode, DWORD reserved,
                                     IStorage **storage);
HRESULT StgOpenStorageOnILockBytes(ILockBytes *bytes, IStorage *priority, DWORD mode, void *exclude,
                                   DWORD reserved, IStorage **storage);
