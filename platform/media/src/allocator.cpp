/*
 * Pools fixed-size media buffers and hands them out as reference-counted samples. CMemAllocator
 * takes its sizes in SetProperties, allocates one aligned block per buffer at Commit, and hands
 * samples out from GetBuffer, waiting on freed_ until one is free unless AM_GBF_NOWAIT is passed.
 * When a pooled sample's count reaches zero, CMediaSample::Release gives it back through
 * ReturnSample instead of deleting it, and every sample that is out holds one reference on the
 * allocator. After Decommit the blocks are freed as soon as no sample is out. mutex_ guards the
 * pool lists, the outstanding count and the committed state.
 */
#include <platform/base/exception_barrier.h>
#include <platform/com/runtime.h>
#include <platform/media/allocator.h>
#include <platform/media/errors.h>
#include <platform/media/trace.h>

#include <algorithm>
#include <cstring>

using vex::ExceptionBarrier;

// The valid length starts at the full buffer size, and ResetForReuse restores it before each use.
CMediaSample::CMediaSample(CMemAllocator *allocator, BYTE *buffer, LONG size)
    : allocator_(allocator), buffer_(buffer), size_(size), actual_(size) {}

// The sample owns its media type: SetMediaType makes the copy with CreateMediaType, and it is
// freed here.
CMediaSample::~CMediaSample() {
    DeleteMediaType(mediaType_);
}

// All three interfaces answer with the same IMediaSample2 pointer, so one reference count serves
// each of them. On an unknown interface the out pointer is cleared.
HRESULT CMediaSample::QueryInterface(REFIID riid, void **object) {
    if (!object) return E_POINTER;
    if (riid == IUnknown::iid || riid == IMediaSample::iid || riid == IMediaSample2::iid) {
        *object = static_cast<IMediaSample2 *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() {
    return static_cast<ULONG>(++refs_);
}

// Reaching zero does not free a pooled sample: ReturnSample puts it back on the free list, and
// only a sample made without an allocator deletes itself. The value returned is the count read
// before the sample may be pooled or freed, so nothing of the object is touched after that.
ULONG CMediaSample::Release() {
    const LONG left = --refs_;
    if (left == 0) {
        if (allocator_)
            allocator_->ReturnSample(this);
        else
            delete this;
    }
    return static_cast<ULONG>(left);
}

// Clears what the previous user left: every flag (so the times and the type change no longer
// count), the media time, the type-specific flags, the stream id and the media type. The whole
// buffer becomes the valid length again. The start and stop values stay but mean nothing until the
// time flags are set again.
void CMediaSample::ResetForReuse() {
    flags_ = 0;
    mediaTimeValid_ = false;
    typeSpecificFlags_ = 0;
    streamId_ = 0;
    actual_ = size_;
    DeleteMediaType(std::exchange(mediaType_, nullptr));
}

HRESULT CMediaSample::GetPointer(BYTE **buffer) {
    if (!buffer) return E_POINTER;
    *buffer = buffer_;
    return S_OK;
}

LONG CMediaSample::GetSize() {
    return size_;
}

// Without a stop time the end is reported as start plus one, with VFW_S_NO_STOP_TIME; a start of
// 1000 and no stop gives 1000 to 1001.
HRESULT CMediaSample::GetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) {
    if (!start || !end) return E_POINTER;
    if (!(flags_ & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    if (flags_ & AM_SAMPLE_STOPVALID) {
        *end = stop_;
        return S_OK;
    }
    *end = start_ + 1;
    return VFW_S_NO_STOP_TIME;
}

// Both time flags are cleared first, so a null start clears the times. A start without an end sets
// only the start, and an end without a start is ignored.
HRESULT CMediaSample::SetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) {
    flags_ &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    if (start) {
        start_ = *start;
        flags_ |= AM_SAMPLE_TIMEVALID;
        if (end) {
            stop_ = *end;
            flags_ |= AM_SAMPLE_STOPVALID;
        }
    }
    return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() {
    return (flags_ & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetSyncPoint(BOOL syncPoint) {
    flags_ = syncPoint ? flags_ | AM_SAMPLE_SPLICEPOINT : flags_ & ~AM_SAMPLE_SPLICEPOINT;
    return S_OK;
}

HRESULT CMediaSample::IsPreroll() {
    return (flags_ & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetPreroll(BOOL preroll) {
    flags_ = preroll ? flags_ | AM_SAMPLE_PREROLL : flags_ & ~AM_SAMPLE_PREROLL;
    return S_OK;
}

LONG CMediaSample::GetActualDataLength() {
    return actual_;
}

// The length may run from zero up to the buffer size; anything else leaves the current length as
// it was.
HRESULT CMediaSample::SetActualDataLength(LONG length) {
    if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE **mediaType) {
    if (!mediaType) return E_POINTER;
    *mediaType = nullptr;
    // S_FALSE with a null out pointer means no type change. On S_OK the caller gets its own copy.
    if (!(flags_ & AM_SAMPLE_TYPECHANGED) || !mediaType_) return S_FALSE;
    *mediaType = CreateMediaType(mediaType_);
    return *mediaType ? S_OK : E_OUTOFMEMORY;
}

// The old type goes first, so a null argument clears both the type and the type-change flag. A
// copy that cannot be made also leaves no type change, and the call returns E_OUTOFMEMORY.
HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE *mediaType) {
    DeleteMediaType(std::exchange(mediaType_, nullptr));
    flags_ &= ~AM_SAMPLE_TYPECHANGED;
    if (!mediaType) return S_OK;
    mediaType_ = CreateMediaType(mediaType);
    if (!mediaType_) return E_OUTOFMEMORY;
    flags_ |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

HRESULT CMediaSample::IsDiscontinuity() {
    return (flags_ & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity) {
    flags_ = discontinuity ? flags_ | AM_SAMPLE_DATADISCONTINUITY
                           : flags_ & ~AM_SAMPLE_DATADISCONTINUITY;
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG *start, LONGLONG *end) {
    if (!start || !end) return E_POINTER;
    if (!mediaTimeValid_) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *end = mediaStop_;
    return S_OK;
}

// A null start marks the media time unset whatever the end is. A start needs an end, and a null
// end leaves the stored times as they were.
HRESULT CMediaSample::SetMediaTime(LONGLONG *start, LONGLONG *end) {
    if (!start) {
        mediaTimeValid_ = false;
        return S_OK;
    }
    if (!end) return E_POINTER;
    mediaStart_ = *start;
    mediaStop_ = *end;
    mediaTimeValid_ = true;
    return S_OK;
}

// Copies the first size bytes of an AM_SAMPLE2_PROPERTIES built from the sample's state, so a
// caller may ask for a leading part of the structure. A size larger than the structure is refused,
// and cbData reports the size asked for.
HRESULT CMediaSample::GetProperties(DWORD size, BYTE *properties) {
    if (!properties) return E_POINTER;
    if (size > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES p{};
    p.cbData = size;
    p.dwTypeSpecificFlags = typeSpecificFlags_;
    p.dwSampleFlags = flags_;
    p.lActual = actual_;
    p.tStart = start_;
    p.tStop = stop_;
    p.dwStreamId = streamId_;
    // The media type handed out is the sample's own pointer, not a copy. It stays valid only until
    // the type is replaced or the sample is reused or destroyed.
    p.pMediaType = (flags_ & AM_SAMPLE_TYPECHANGED) ? mediaType_ : nullptr;
    p.pbBuffer = buffer_;
    p.cbBuffer = size_;
    std::memcpy(properties, &p, size);
    return S_OK;
}

// Reads only the fields wholly covered by size, in structure order, so a short structure changes
// only its leading fields. The length is checked before anything is changed, so an out-of-range
// lActual leaves the sample untouched.
HRESULT CMediaSample::SetProperties(DWORD size, const BYTE *properties) {
    if (!properties) return E_POINTER;
    if (size > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
    return ExceptionBarrier([&] {
        AM_SAMPLE2_PROPERTIES p{};
        std::memcpy(&p, properties, size);
        constexpr DWORD kLactualEnd = offsetof(AM_SAMPLE2_PROPERTIES, tStart);
        // kLactualEnd is where lActual ends. An lActual outside 0 to the buffer size fails the
        // whole call.
        if (size >= kLactualEnd && (p.lActual < 0 || p.lActual > size_))
            return VFW_E_BUFFER_OVERFLOW;
        if (size >= offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags) + sizeof(DWORD))
            typeSpecificFlags_ = p.dwTypeSpecificFlags;
        // The type-change bit cannot be set or cleared through the flags. It follows whether the
        // sample holds a type, and only the SetMediaType call below changes it.
        if (size >= offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags) + sizeof(DWORD))
            flags_ = (p.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED) | (flags_ & AM_SAMPLE_TYPECHANGED);
        if (size >= kLactualEnd) actual_ = p.lActual;
        if (size >= offsetof(AM_SAMPLE2_PROPERTIES, tStop) + sizeof(REFERENCE_TIME)) {
            start_ = p.tStart;
            stop_ = p.tStop;
        }
        if (size >= offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) + sizeof(DWORD))
            streamId_ = p.dwStreamId;
        // A type is taken only when the caller's flags ask for a type change. SetMediaType then
        // copies it and sets the bit, and its result becomes the call's result.
        if (size >= offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) + sizeof(void *) &&
            (p.dwSampleFlags & AM_SAMPLE_TYPECHANGED))
            return SetMediaType(p.pMediaType);
        return S_OK;
    });
}

CMemAllocator::CMemAllocator(const char *name, IUnknown *outer) : CUnknown(name, outer) {}

CMemAllocator::~CMemAllocator() {
    std::lock_guard lock(mutex_);
    FreeSamplesLocked();
}

// The new allocator is not aggregated and starts with the one reference handed to the caller.
HRESULT CMemAllocator::Create(IMemAllocator **allocator) {
    if (!allocator) return E_POINTER;
    return ExceptionBarrier([&] {
        auto *a = new CMemAllocator("allocator", nullptr);
        a->NonDelegatingAddRef();
        *allocator = a;
        return S_OK;
    });
}

HRESULT CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IMemAllocator::iid) return GetInterface(static_cast<IMemAllocator *>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// Changes are refused while committed or while any sample is still out, since the blocks those
// samples point into would be freed.
HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) {
    if (!request || !actual) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (committed_) return VFW_E_ALREADY_COMMITTED;
    if (outstanding_ > 0) return VFW_E_BUFFERS_OUTSTANDING;
    const LONG align = request->cbAlign;
    // The alignment must be a positive power of two: 16 passes (16 & 15 is 0), but 12 fails (12 &
    // 11 is 8). Negative counts and sizes are invalid. Zero is accepted here and only refused by
    // Commit.
    if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0)
        return E_INVALIDARG;
    ALLOCATOR_PROPERTIES p = *request;
    // Round the size so that every buffer (after its prefix) starts aligned.
    const LONG total = p.cbBuffer + p.cbPrefix;
    // For example, 1001 bytes with no prefix and an alignment of 16 become 1008. 1000 bytes with
    // an 8-byte prefix stay 1000, since 1008 is already a multiple of 16.
    const LONG rounded = (total + align - 1) / align * align;
    p.cbBuffer = rounded - p.cbPrefix;
    // Existing samples are dropped only when a property really changes, so repeating the same
    // request keeps the pool.
    if (p.cBuffers != props_.cBuffers || p.cbBuffer != props_.cbBuffer ||
        p.cbAlign != props_.cbAlign || p.cbPrefix != props_.cbPrefix)
        FreeSamplesLocked();
    props_ = p;
    *actual = p;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES *properties) {
    if (!properties) return E_POINTER;
    std::lock_guard lock(mutex_);
    *properties = props_;
    return S_OK;
}

// Committing twice does nothing. The pool is built only when it is empty; samples still out from
// before a Decommit keep it alive, and committing again before they come back reuses it.
HRESULT CMemAllocator::Commit() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(mutex_);
        if (committed_) return S_OK;
        if (props_.cBuffers <= 0 || props_.cbBuffer <= 0) return VFW_E_SIZENOTSET;
        if (samples_.empty()) {
            for (LONG i = 0; i < props_.cBuffers; ++i) {
                // Each block holds the prefix, the buffer and one alignment's worth of slack.
                // Rounding the start up therefore never runs past the end, and the prefix bytes
                // before the aligned start stay inside the block.
                const std::size_t bytes =
                    static_cast<std::size_t>(props_.cbPrefix) + props_.cbBuffer + props_.cbAlign;
                auto block = std::make_unique<BYTE[]>(bytes);
                auto address = reinterpret_cast<std::uintptr_t>(block.get()) + props_.cbPrefix;
                const auto align = static_cast<std::uintptr_t>(props_.cbAlign);
                // For example, a block at 0x1003 with an 8-byte prefix and an alignment of 16
                // gives 0x100B, which rounds up to 0x1010.
                address = (address + align - 1) / align * align;
                samples_.push_back(std::make_unique<CMediaSample>(
                    this, reinterpret_cast<BYTE *>(address), props_.cbBuffer));
                // memory_ owns the blocks, samples_ owns the sample objects, and free_ lists the
                // ones not out. The three are filled together and cleared together.
                memory_.push_back(std::move(block));
                free_.push_back(samples_.back().get());
            }
        }
        committed_ = true;
        return S_OK;
    });
}

// With samples out, the memory stays until the last one comes back, and ReturnSample frees it
// then. The broadcast wakes every GetBuffer waiter, which then finds the allocator decommitted and
// returns VFW_E_NOT_COMMITTED.
HRESULT CMemAllocator::Decommit() {
    std::lock_guard lock(mutex_);
    if (!committed_) return S_OK;
    committed_ = false;
    if (outstanding_ == 0) FreeSamplesLocked();
    freed_.notify_all();
    return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *end,
                                 DWORD flags) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    CMediaSample *taken = nullptr;
    {
        std::unique_lock lock(mutex_);
        // Checked on every wake, so a Decommit while waiting ends the wait with
        // VFW_E_NOT_COMMITTED rather than a sample.
        for (;;) {
            if (!committed_) return VFW_E_NOT_COMMITTED;
            if (!free_.empty()) break;
            if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            freed_.wait(lock);
        }
        taken = free_.back();
        free_.pop_back();
        ++outstanding_;
    }
    NonDelegatingAddRef();  // each outstanding sample keeps the allocator alive
    // The sample is already off the free list, so no other thread reaches it while it is reset
    // outside the lock.
    taken->ResetForReuse();
    // One reference for the caller. When it is released, Release sends the sample back through
    // ReturnSample.
    taken->refs_ = 1;
    // Times are set only when a start is given; a null end then leaves only the start valid.
    if (start) taken->SetTime(start, end);
    *sample = taken;
    return S_OK;
}

// The sample is found by comparing its IMediaSample pointer with each pooled sample. A sample of
// another pool gives E_INVALIDARG.
HRESULT CMemAllocator::ReleaseBuffer(IMediaSample *sample) {
    if (!sample) return E_POINTER;
    // Samples come back by themselves when their last reference goes; an explicit call is
    // only accepted for a sample of this pool whose references are all gone.
    std::lock_guard lock(mutex_);
    for (const auto &s : samples_)
        if (static_cast<IMediaSample *>(s.get()) == sample)
            return s->refs_.load() == 0 ? S_OK : E_UNEXPECTED;
    return E_INVALIDARG;
}

// Called from CMediaSample::Release when a pooled sample's count reaches zero.
void CMemAllocator::ReturnSample(CMediaSample *sample) {
    {
        std::lock_guard lock(mutex_);
        free_.push_back(sample);
        --outstanding_;
        // The last sample back after a Decommit frees the whole pool, this sample included.
        if (!committed_ && outstanding_ == 0) FreeSamplesLocked();
        // One returned sample can satisfy one waiting GetBuffer, so only one waiter is woken.
        freed_.notify_one();
    }
    // Drops the reference GetBuffer took, after the lock is released. It can be the allocator's
    // last reference, and the destructor takes mutex_ itself.
    NonDelegatingRelease();
}

LONG CMemAllocator::OutstandingCount() const {
    std::lock_guard lock(mutex_);
    return outstanding_;
}

// Callers hold mutex_. The free list of raw pointers goes first, then the samples, then the blocks
// their buffers point into.
void CMemAllocator::FreeSamplesLocked() {
    free_.clear();
    samples_.clear();
    memory_.clear();
}
