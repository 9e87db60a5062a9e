// The File Source (Async): IFileSourceFilter::Load opens a file; the filter then has one output
// pin "Output" of MEDIATYPE_Stream, with the subtype guessed from the first bytes
// (MEDIASUBTYPE_Avi for a RIFF AVI file, else MEDIASUBTYPE_NULL) unless Load was given a type.
// The pin does not push: the filter downstream reads through IAsyncReader on it.
//
// Requests are read in the order they were made by one worker thread per pin, started at the
// first Request and joined when the filter goes or another file is loaded; WaitForNext hands
// the completed ones back in that order. BeginFlush waits for the read in progress, then
// cancels every request not yet handed back (they come back with VFW_E_WRONG_STATE) and makes
// WaitForNext return at once (VFW_E_TIMEOUT when nothing is left). A read that fails is
// reported with EC_ERRORABORT and returned with its failure.
//
// Locks: the state lock guards the file name and type; fileMutex_ the open file and its
// position (the worker and SyncRead share it); queueMutex_ the request queues. The last two are
// never held together.
#include <platform/base/errors.h>
#include <platform/base/exception_barrier.h>
#include <platform/base/files.h>
#include <platform/base/handles.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/allocator.h>
#include <platform/media/async_reader.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/errors.h>
#include <platform/media/pins.h>
#include <platform/media/stock_filters.h>
#include <platform/media/trace.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace vex::media {
namespace {

class AsyncFileSource;

// IAsyncReader of the output pin. A separate object, because IPin and IAsyncReader both have a
// BeginFlush and an EndFlush that mean different things; it shares the pin's identity.
class FileReader final : public IAsyncReader {
public:
    explicit FileReader(CBasePin *pin) : pin_(pin) {}
    ~FileReader();
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return pin_->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return pin_->AddRef(); }
    ULONG Release() override { return pin_->Release(); }

    HRESULT RequestAllocator(IMemAllocator *preferred, ALLOCATOR_PROPERTIES *properties,
                             IMemAllocator **actual) override;
    HRESULT Request(IMediaSample *sample, DWORD_PTR user) override;
    HRESULT WaitForNext(DWORD milliseconds, IMediaSample **sample, DWORD_PTR *user) override;
    HRESULT SyncReadAligned(IMediaSample *sample) override;
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE *buffer) override;
    HRESULT Length(LONGLONG *total, LONGLONG *available) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // Takes over an open file: stops the worker, drops every request and closes the old file.
    void Attach(HANDLE file);
    // Reads up to `length` bytes at `position`; *read is the count read.
    HRESULT ReadAt(LONGLONG position, LONG length, BYTE *buffer, LONG *read);
    LONGLONG Completed() const { return completed_.load(); }

private:
    struct Job {
        ComPtr<IMediaSample> sample;
        DWORD_PTR user = 0;
        LONGLONG position = 0;
        LONG length = 0;
        HRESULT hr = S_OK;
    };

    // The byte range a request sample's times ask for.
    HRESULT RangeOf(IMediaSample *sample, LONGLONG *position, LONG *length);
    // Reads a request into its sample: S_FALSE when the file ended first (the sample's stop
    // time and length then say how much came).
    HRESULT Fill(IMediaSample *sample, LONGLONG position, LONG length);
    // The file's size now, or -1 when it cannot be had.
    LONGLONG Size();
    void WorkerMain();
    void StopWorker();

    CBasePin *pin_;
    std::atomic<LONGLONG> completed_{0};

    std::mutex fileMutex_;
    HANDLE file_ = INVALID_HANDLE_VALUE;  // guarded by fileMutex_

    std::mutex queueMutex_;
    std::condition_variable changed_;
    // Guarded by queueMutex_:
    std::deque<Job> pending_;  // not read yet, in request order
    std::deque<Job> done_;     // read (or cancelled), not handed back yet
    bool flushing_ = false;
    bool busy_ = false;  // the worker is reading a job that is in neither queue
    bool quit_ = false;
    std::thread worker_;
};

class ReaderOutput final : public CBasePin, public IPinCounters {
public:
    explicit ReaderOutput(AsyncFileSource *source);

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IAsyncReader::iid)
            return GetInterface(static_cast<IAsyncReader *>(&reader_), object);
        if (riid == IPinCounters::iid)
            return GetInterface(static_cast<IPinCounters *>(this), object);
        return CBasePin::NonDelegatingQueryInterface(riid, object);
    }
    // Completed reads count as passed.
    HRESULT GetCounters(LONGLONG *passed, LONGLONG *dropped) override {
        if (!passed || !dropped) return E_POINTER;
        *passed = reader_.Completed();
        *dropped = 0;
        return S_OK;
    }

    // Not for an output pin.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT GetMediaType(int position, CMediaType *type) override;

    FileReader &Reader() { return reader_; }

private:
    AsyncFileSource *source_;
    FileReader reader_;
};

class AsyncFileSource final : public CBaseFilter, public IFileSourceFilter {
public:
    explicit AsyncFileSource(IUnknown *outer)
        : CBaseFilter("File Source (Async)", outer, CLSID_AsyncReader), output_(this) {}

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IFileSourceFilter::iid)
            return GetInterface(static_cast<IFileSourceFilter *>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }

    // The pin exists once a file is loaded.
    int GetPinCount() override { return loaded_.load() ? 1 : 0; }
    CBasePin *GetPin(int n) override { return n == 0 && loaded_.load() ? &output_ : nullptr; }

    // IFileSourceFilter
    HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE *type) override;
    HRESULT GetCurFile(LPWSTR *fileName, AM_MEDIA_TYPE *type) override;

    // Under the state lock.
    const CMediaType &FileType() const { return type_; }

private:
    GUID GuessSubtype();

    ReaderOutput output_;
    std::atomic<bool> loaded_{false};
    // Guarded by the state lock:
    std::u16string name_;
    CMediaType type_;
};

// --- FileReader ----------------------------------------------------------------------------

FileReader::~FileReader() {
    StopWorker();
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

void FileReader::StopWorker() {
    {
        std::lock_guard lock(queueMutex_);
        quit_ = true;
        changed_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
    std::lock_guard lock(queueMutex_);
    quit_ = false;
}

void FileReader::Attach(HANDLE file) {
    StopWorker();
    std::deque<Job> dropped;
    {
        std::lock_guard lock(queueMutex_);
        dropped.swap(pending_);
        for (Job &job : done_) dropped.push_back(std::move(job));
        done_.clear();
        flushing_ = false;
    }
    std::lock_guard lock(fileMutex_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = file;
}

LONGLONG FileReader::Size() {
    std::lock_guard lock(fileMutex_);
    LARGE_INTEGER size{};
    if (file_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(file_, &size)) return -1;
    return size.QuadPart;
}

HRESULT FileReader::ReadAt(LONGLONG position, LONG length, BYTE *buffer, LONG *read) {
    *read = 0;
    std::lock_guard lock(fileMutex_);
    if (file_ == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    LARGE_INTEGER at{};
    at.QuadPart = position;
    DWORD done = 0;
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) ||
        !ReadFile(file_, buffer, static_cast<DWORD>(length), &done, nullptr))
        return HRESULT_FROM_WIN32(GetLastError());
    *read = static_cast<LONG>(done);
    return S_OK;
}

HRESULT FileReader::RangeOf(IMediaSample *sample, LONGLONG *position, LONG *length) {
    REFERENCE_TIME start = 0, stop = 0;
    // Both ends are needed: a request without a stop time says nothing of its length.
    if (sample->GetTime(&start, &stop) != S_OK) return VFW_E_SAMPLE_TIME_NOT_SET;
    if (start % UNITS != 0 || stop % UNITS != 0) return VFW_E_BADALIGN;
    if (start < 0 || stop < start) return E_INVALIDARG;
    const LONGLONG bytes = (stop - start) / UNITS;
    if (bytes > sample->GetSize()) return VFW_E_BUFFER_OVERFLOW;
    const LONGLONG size = Size();
    if (size < 0) return E_UNEXPECTED;
    if (start / UNITS >= size) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    *position = start / UNITS;
    *length = static_cast<LONG>(bytes);
    return S_OK;
}

HRESULT FileReader::Fill(IMediaSample *sample, LONGLONG position, LONG length) {
    BYTE *buffer = nullptr;
    HRESULT hr = sample->GetPointer(&buffer);
    if (FAILED(hr)) return hr;
    LONG read = 0;
    hr = ReadAt(position, length, buffer, &read);
    sample->SetActualDataLength(read);
    if (FAILED(hr)) return hr;
    if (read == length) return S_OK;
    REFERENCE_TIME start = position * UNITS;
    REFERENCE_TIME stop = (position + read) * UNITS;
    sample->SetTime(&start, &stop);
    return S_FALSE;
}

HRESULT FileReader::RequestAllocator(IMemAllocator *preferred, ALLOCATOR_PROPERTIES *properties,
                                     IMemAllocator **actual) {
    if (!properties || !actual) return E_POINTER;
    *actual = nullptr;
    return ExceptionBarrier([&] {
        // A file can be read into any buffer: the consumer's wishes stand, with at least one
        // buffer of one byte on a one-byte alignment.
        ALLOCATOR_PROPERTIES wanted = *properties;
        if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
        if ((wanted.cbAlign & (wanted.cbAlign - 1)) != 0) return VFW_E_BADALIGN;
        wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 1);
        wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, 1);
        ALLOCATOR_PROPERTIES got{};
        if (preferred && SUCCEEDED(preferred->SetProperties(&wanted, &got))) {
            preferred->AddRef();
            *actual = preferred;
            return S_OK;
        }
        ComPtr<IMemAllocator> own;
        HRESULT hr = CMemAllocator::Create(own.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) hr = own->SetProperties(&wanted, &got);
        if (FAILED(hr)) return hr;
        *actual = own.Detach();
        return S_OK;
    });
}

HRESULT FileReader::Request(IMediaSample *sample, DWORD_PTR user) {
    if (!sample) return E_POINTER;
    return ExceptionBarrier([&] {
        Job job;
        HRESULT hr = RangeOf(sample, &job.position, &job.length);
        if (FAILED(hr)) return hr;
        job.sample = sample;
        job.user = user;
        std::lock_guard lock(queueMutex_);
        if (flushing_) return VFW_E_WRONG_STATE;
        if (!worker_.joinable()) worker_ = std::thread([this] { WorkerMain(); });
        pending_.push_back(std::move(job));
        changed_.notify_all();
        return S_OK;
    });
}

void FileReader::WorkerMain() {
    std::unique_lock lock(queueMutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || (!flushing_ && !pending_.empty()); });
        if (quit_) return;
        Job job = std::move(pending_.front());
        pending_.pop_front();
        busy_ = true;
        lock.unlock();
        job.hr = Fill(job.sample.Get(), job.position, job.length);
        if (FAILED(job.hr)) {
            kMediaTrace.Call(job.hr, "File Source (Async)::Read", job.position, job.length);
            pin_->Filter()->NotifyEvent(EC_ERRORABORT, job.hr, 0);
        } else {
            ++completed_;
        }
        lock.lock();
        busy_ = false;
        done_.push_back(std::move(job));
        changed_.notify_all();
    }
}

HRESULT FileReader::WaitForNext(DWORD milliseconds, IMediaSample **sample, DWORD_PTR *user) {
    if (!sample || !user) return E_POINTER;
    *sample = nullptr;
    *user = 0;
    return ExceptionBarrier([&] {
        std::unique_lock lock(queueMutex_);
        auto ready = [&] { return !done_.empty() || (flushing_ && !busy_); };
        if (milliseconds == INFINITE)
            changed_.wait(lock, ready);
        else if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
            return VFW_E_TIMEOUT;
        if (done_.empty()) return VFW_E_TIMEOUT;  // flushing, and nothing left to hand back
        Job job = std::move(done_.front());
        done_.pop_front();
        // The caller kept its own reference while the request was out (as the interface
        // requires); the queue's reference goes here.
        *sample = job.sample.Get();
        *user = job.user;
        return job.hr;
    });
}

HRESULT FileReader::SyncReadAligned(IMediaSample *sample) {
    if (!sample) return E_POINTER;
    return ExceptionBarrier([&] {
        LONGLONG position = 0;
        LONG length = 0;
        const HRESULT hr = RangeOf(sample, &position, &length);
        if (FAILED(hr)) return hr;
        return Fill(sample, position, length);
    });
}

HRESULT FileReader::SyncRead(LONGLONG position, LONG length, BYTE *buffer) {
    if (!buffer) return E_POINTER;
    if (position < 0 || length < 0) return E_INVALIDARG;
    return ExceptionBarrier([&] {
        const LONGLONG size = Size();
        if (size < 0) return E_UNEXPECTED;
        if (length > 0 && position >= size) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
        LONG read = 0;
        const HRESULT hr = ReadAt(position, length, buffer, &read);
        if (FAILED(hr)) return hr;
        return read == length ? S_OK : S_FALSE;
    });
}

HRESULT FileReader::Length(LONGLONG *total, LONGLONG *available) {
    if (!total || !available) return E_POINTER;
    const LONGLONG size = Size();
    if (size < 0) return E_UNEXPECTED;
    *total = size;
    *available = size;
    return S_OK;
}

HRESULT FileReader::BeginFlush() {
    return ExceptionBarrier([&] {
        std::unique_lock lock(queueMutex_);
        flushing_ = true;
        changed_.wait(lock, [&] { return !busy_; });
        // Everything not handed back yet is cancelled, read or not.
        for (Job &job : done_) job.hr = VFW_E_WRONG_STATE;
        for (Job &job : pending_) {
            job.hr = VFW_E_WRONG_STATE;
            done_.push_back(std::move(job));
        }
        pending_.clear();
        changed_.notify_all();
        return S_OK;
    });
}

HRESULT FileReader::EndFlush() {
    std::lock_guard lock(queueMutex_);
    flushing_ = false;
    changed_.notify_all();
    return S_OK;
}

// --- ReaderOutput --------------------------------------------------------------------------

ReaderOutput::ReaderOutput(AsyncFileSource *source)
    : CBasePin("async reader output", source, u"Output", PINDIR_OUTPUT),
      source_(source),
      reader_(this) {}

HRESULT ReaderOutput::CheckMediaType(const CMediaType *type) {
    std::lock_guard lock(stateLock_);  // QueryAccept comes without it; Load changes the type
    const CMediaType &own = source_->FileType();
    return type->majortype == own.majortype && type->subtype == own.subtype
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT ReaderOutput::GetMediaType(int position, CMediaType *type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    std::lock_guard lock(stateLock_);
    *type = source_->FileType();
    return S_OK;
}

// --- AsyncFileSource -----------------------------------------------------------------------

GUID AsyncFileSource::GuessSubtype() {
    BYTE head[12] = {};
    LONG read = 0;
    if (FAILED(output_.Reader().ReadAt(0, sizeof head, head, &read)) || read < 12)
        return MEDIASUBTYPE_NULL;
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0)
        return MEDIASUBTYPE_Avi;
    return MEDIASUBTYPE_NULL;
}

HRESULT AsyncFileSource::Load(LPCWSTR fileName, const AM_MEDIA_TYPE *type) {
    if (!fileName) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(StateLock());
        if (output_.IsConnected()) return VFW_E_ALREADY_CONNECTED;
        // Writers may still be at the file (a capture in progress): reading is shared.
        HANDLE file = CreateFile(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
            kMediaTrace.Call(hr, "IFileSourceFilter::Load",
                             Narrow(std::u16string(WideView(fileName))));
            return hr;
        }
        CMediaType newType;
        std::u16string newName(WideView(fileName));
        output_.Reader().Attach(file);
        if (type) {
            newType = *type;
        } else {
            newType = CMediaType(MEDIATYPE_Stream, GuessSubtype());
        }
        name_ = std::move(newName);
        type_ = std::move(newType);
        if (!loaded_.exchange(true)) IncrementPinVersion();
        kMediaTrace.Call(S_OK, "IFileSourceFilter::Load", Narrow(name_), type_.Describe());
        return S_OK;
    });
}

HRESULT AsyncFileSource::GetCurFile(LPWSTR *fileName, AM_MEDIA_TYPE *type) {
    if (!fileName) return E_POINTER;
    *fileName = nullptr;
    return ExceptionBarrier([&] {
        std::lock_guard lock(StateLock());
        if (type) *type = AM_MEDIA_TYPE{};
        if (!loaded_.load()) return E_FAIL;
        const std::size_t bytes = (name_.size() + 1) * sizeof(WCHAR);
        auto *copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!copy) return E_OUTOFMEMORY;
        std::memcpy(copy, name_.c_str(), bytes);
        if (type) {
            const HRESULT hr = CopyMediaType(type, &type_);
            if (FAILED(hr)) {
                CoTaskMemFree(copy);
                return hr;
            }
        }
        *fileName = copy;
        return S_OK;
    });
}

}  // namespace

HRESULT CreateAsyncFileSource(IUnknown *outer, REFIID riid, void **object) {
    return HandOutNewObject(outer, riid, object, [&] { return new AsyncFileSource(outer); });
}

}  // namespace vex::media
