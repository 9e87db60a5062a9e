// CMediaSample and CMemAllocator: samples in memory handed out by a pool.
//
// The allocator holds a fixed set of samples. GetBuffer hands out a free one (blocking until one
// comes back, unless AM_GBF_NOWAIT); a sample goes back to the pool when its last reference is
// released. Decommit wakes every blocked GetBuffer (which then fails with VFW_E_NOT_COMMITTED)
// and frees the memory once the last outstanding sample is back. Each outstanding sample keeps
// its allocator alive.
#pragma once

#include <platform/media/cunknown.h>
#include <platform/media/interfaces.h>
#include <platform/media/media_type.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CMemAllocator;

class CMediaSample : public IMediaSample2 {
public:
    // A sample over `size` bytes at `buffer` (not owned), returned to `allocator` (which may be
    // null: the sample then deletes itself when released).
    CMediaSample(CMemAllocator *allocator, BYTE *buffer, LONG size);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample &) = delete;
    CMediaSample &operator=(const CMediaSample &) = delete;

    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetPointer(BYTE **buffer) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) override;
    HRESULT SetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL syncPoint) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL preroll) override;
    LONG GetActualDataLength() override;
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE **mediaType) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE *mediaType) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL discontinuity) override;
    HRESULT GetMediaTime(LONGLONG *start, LONGLONG *end) override;
    HRESULT SetMediaTime(LONGLONG *start, LONGLONG *end) override;
    HRESULT GetProperties(DWORD size, BYTE *properties) override;
    HRESULT SetProperties(DWORD size, const BYTE *properties) override;

private:
    friend class CMemAllocator;
    // Clears times, flags and the type before the sample is handed out again.
    void ResetForReuse();

    CMemAllocator *allocator_;
    BYTE *buffer_;
    LONG size_;
    LONG actual_;
    DWORD flags_ = 0;  // AM_SAMPLE_* bits
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    LONGLONG mediaStart_ = 0;
    LONGLONG mediaStop_ = 0;
    bool mediaTimeValid_ = false;
    DWORD typeSpecificFlags_ = 0;
    DWORD streamId_ = 0;
    AM_MEDIA_TYPE *mediaType_ = nullptr;  // task memory, set with AM_SAMPLE_TYPECHANGED
    std::atomic<LONG> refs_{0};
};

class CMemAllocator : public CUnknown, public IMemAllocator {
public:
    explicit CMemAllocator(const char *name = "allocator", IUnknown *outer = nullptr);
    ~CMemAllocator() override;

    // Creates one with a reference for the caller.
    static HRESULT Create(IMemAllocator **allocator);

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    // VFW_E_ALREADY_COMMITTED while committed, VFW_E_BUFFERS_OUTSTANDING while samples are
    // out, VFW_E_BADALIGN for an alignment that is not a power of two.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES *properties) override;
    // VFW_E_SIZENOTSET before SetProperties.
    HRESULT Commit() override;
    HRESULT Decommit() override;
    // VFW_E_NOT_COMMITTED when not committed or decommitted while waiting; VFW_E_TIMEOUT with
    // AM_GBF_NOWAIT when no sample is free.
    HRESULT GetBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *end,
                      DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample *sample) override;

    // Samples handed out and not yet back (for tests and diagnostics).
    LONG OutstandingCount() const;

private:
    friend class CMediaSample;
    void ReturnSample(CMediaSample *sample);
    void FreeSamplesLocked();

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    // Guarded by mutex_:
    ALLOCATOR_PROPERTIES props_{};
    bool committed_ = false;
    std::vector<std::unique_ptr<CMediaSample>> samples_;
    std::vector<std::unique_ptr<BYTE[]>> memory_;
    std::vector<CMediaSample *> free_;
    LONG outstanding_ = 0;
};
