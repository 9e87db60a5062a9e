// The File Writer: writes whatever arrives on its input pin "In" (MEDIATYPE_Stream, any
// subtype) into one file, each sample at the byte offset its start time carries (a
// multiplexer stamps its samples with file positions); a sample without a time is appended
// after the furthest byte written so far.
//
// The file is opened when the filter leaves the stopped state with a connected input:
// AM_FILE_OVERWRITE (IFileSinkFilter2::SetMode) empties an existing file first, mode 0 writes
// over it and leaves what lies beyond the written bytes. End of stream and Stop flush and
// close the file (a sample after a flush opens it again, without emptying it). A failed write
// or flush (a full disk) is reported once with EC_ERRORABORT (the failure as the first
// parameter); the filter then refuses samples until it is stopped. EC_COMPLETE follows an end
// of stream once the filter runs.
//
// The input pin also answers IStream (Read, Write, Seek, SetSize, Commit, Stat) on the same
// file, so that a multiplexer can go back and rewrite its headers: while streaming (before it
// passes the end of stream on) or from its own Stop, which comes after the File Writer's (the
// graph stops downstream first). A call while the file is closed opens it again, keeping what
// it holds; a Commit while stopped, the next start or the filter's release closes it.
//
// The file is written with positioned writes and written back to the disk behind the writer
// as it grows (OutputFile); closing it flushes what is left, so a completed recording is on
// the disk when EC_COMPLETE comes.
//
// Locks: the state lock guards the file name (which changes only while stopped), the type and
// the mode; the streaming lock guards the file itself (Stop takes it after the pin is
// inactive, to wait for a write in progress); completionMutex_ guards the end-of-stream
// bookkeeping shared by EndOfStream and Run.
#include <platform/base/errors.h>
#include <platform/base/exception_barrier.h>
#include <platform/base/files.h>
#include <platform/base/handles.h>
#include <platform/base/paths.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/errors.h>
#include <platform/media/pins.h>
#include <platform/media/stock_filters.h>
#include <platform/media/trace.h>
#include <platform/storage/storage.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

#include "output_file.h"

namespace vex::media {
namespace {

class FileWriter;

// IStream of the input pin: its identity is the pin's.
class WriterStream final : public IStream {
public:
    WriterStream(FileWriter *writer, IUnknown *pin) : writer_(writer), pin_(pin) {}
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return pin_->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return pin_->AddRef(); }
    ULONG Release() override { return pin_->Release(); }
    HRESULT Read(void *buffer, ULONG size, ULONG *read) override;
    HRESULT Write(const void *buffer, ULONG size, ULONG *written) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER size) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Stat(STATSTG *stat, DWORD statFlag) override;

private:
    FileWriter *writer_;
    IUnknown *pin_;
};

class WriterInput final : public CBaseInputPin, public IPinCounters {
public:
    explicit WriterInput(FileWriter *writer);

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IPinCounters::iid)
            return GetInterface(static_cast<IPinCounters *>(this), object);
        if (riid == IStream::iid || riid == ISequentialStream::iid)
            return GetInterface(static_cast<IStream *>(&stream_), object);
        return CBaseInputPin::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT GetCounters(LONGLONG *passed, LONGLONG *dropped) override {
        if (!passed || !dropped) return E_POINTER;
        *passed = written_.load();
        *dropped = 0;
        return S_OK;
    }

    HRESULT CheckMediaType(const CMediaType *type) override {
        return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType *type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_NULL);
        return S_OK;
    }
    HRESULT Receive(IMediaSample *sample) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;

    void CountWritten() { ++written_; }

private:
    FileWriter *writer_;
    std::atomic<LONGLONG> written_{0};
    WriterStream stream_;
};

class FileWriter final : public CBaseFilter, public IFileSinkFilter2 {
public:
    explicit FileWriter(IUnknown *outer)
        : CBaseFilter("File Writer", outer, CLSID_FileWriter), input_(this) {}
    ~FileWriter() override { CloseFile(); }

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IFileSinkFilter::iid)
            return GetInterface(static_cast<IFileSinkFilter *>(this), object);
        if (riid == IFileSinkFilter2::iid)
            return GetInterface(static_cast<IFileSinkFilter2 *>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }

    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &input_ : nullptr; }

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    // IFileSinkFilter
    HRESULT SetFileName(LPCWSTR fileName, const AM_MEDIA_TYPE *type) override;
    HRESULT GetCurFile(LPWSTR *fileName, AM_MEDIA_TYPE *type) override;
    // IFileSinkFilter2
    HRESULT SetMode(DWORD flags) override;
    HRESULT GetMode(DWORD *flags) override;

    // On the streaming thread, under the streaming lock.
    HRESULT Write(IMediaSample *sample);
    void EndOfStream();
    void EndFlush();

    // The input pin's IStream; each takes the streaming lock.
    HRESULT StreamRead(void *buffer, ULONG size, ULONG *read);
    HRESULT StreamWrite(const void *buffer, ULONG size, ULONG *written);
    HRESULT StreamSeek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition);
    HRESULT StreamSetSize(ULARGE_INTEGER size);
    HRESULT StreamCommit();
    HRESULT StreamStat(STATSTG *stat, DWORD statFlag);

private:
    // With the streaming lock held: the file open, opened again (kept as it is) when closed.
    HRESULT EnsureOpen();
    // With the streaming lock held. The name changes only while stopped, so the streaming
    // thread may read it without the state lock.
    HRESULT OpenFile(bool empty);
    // Flushes and closes the file; the first failure.
    HRESULT CloseFile();
    // Records a write failure and reports it once.
    void Fail(HRESULT hr);
    void SendComplete();

    WriterInput input_;
    // Guarded by the state lock:
    std::u16string fileName_;
    CMediaType fileType_;
    DWORD mode_ = 0;
    // Guarded by the streaming lock (and the state lock while stopped):
    OutputFile file_;
    LONGLONG appendAt_ = 0;
    LONGLONG streamAt_ = 0;  // the IStream position
    HRESULT failure_ = S_OK;
    std::mutex completionMutex_;
    // Guarded by completionMutex_:
    bool endOfStream_ = false;
    bool completeSent_ = false;
};

// --- the input pin -------------------------------------------------------------------------

WriterInput::WriterInput(FileWriter *writer)
    : CBaseInputPin("file writer input", writer, u"in"),
      writer_(writer),
      stream_(writer, static_cast<IPin *>(this)) {}

HRESULT WriterStream::Read(void *buffer, ULONG size, ULONG *read) {
    return ExceptionBarrier([&] { return writer_->StreamRead(buffer, size, read); });
}
HRESULT WriterStream::Write(const void *buffer, ULONG size, ULONG *written) {
    return ExceptionBarrier([&] { return writer_->StreamWrite(buffer, size, written); });
}
HRESULT WriterStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition) {
    return ExceptionBarrier([&] { return writer_->StreamSeek(move, origin, newPosition); });
}
HRESULT WriterStream::SetSize(ULARGE_INTEGER size) {
    return ExceptionBarrier([&] { return writer_->StreamSetSize(size); });
}
HRESULT WriterStream::Commit(DWORD) {
    return ExceptionBarrier([&] { return writer_->StreamCommit(); });
}
HRESULT WriterStream::Stat(STATSTG *stat, DWORD statFlag) {
    return ExceptionBarrier([&] { return writer_->StreamStat(stat, statFlag); });
}

HRESULT WriterInput::Receive(IMediaSample *sample) {
    return ExceptionBarrier([&] {
        std::lock_guard stream(writer_->StreamLock());
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        hr = writer_->Write(sample);
        if (hr == S_OK) CountWritten();
        return hr;
    });
}

HRESULT WriterInput::EndOfStream() {
    return ExceptionBarrier([&] {
        std::lock_guard stream(writer_->StreamLock());
        const HRESULT hr = CBaseInputPin::EndOfStream();
        if (hr != S_OK) return hr;
        writer_->EndOfStream();
        return S_OK;
    });
}

HRESULT WriterInput::EndFlush() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(stateLock_);
        {
            std::lock_guard stream(writer_->StreamLock());
            writer_->EndFlush();
        }
        // A write failure outlasts the flush (Write checks it): the file is still short of
        // what was sent.
        return CBaseInputPin::EndFlush();
    });
}

// --- the filter ----------------------------------------------------------------------------

HRESULT FileWriter::SetFileName(LPCWSTR fileName, const AM_MEDIA_TYPE *type) {
    if (!fileName) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(StateLock());
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        const std::u16string_view name = vex::WideView(fileName);
        if (name.empty()) return E_INVALIDARG;
        {
            std::lock_guard stream(StreamLock());
            CloseFile();  // one the IStream opened after the last run
        }
        DWORD error = 0;
        const auto path = vex::MapPath(name, &error);
        if (!path) return HRESULT_FROM_WIN32(error);
        // Refused now rather than at the first run: a folder that is not there, or a folder
        // where the file should be.
        std::error_code ec;
        const std::filesystem::path target(*path);
        if (std::filesystem::is_directory(target, ec))
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        const std::filesystem::path folder =
            target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
        if (!std::filesystem::is_directory(folder, ec))
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        CMediaType newType;
        if (type) newType = *type;
        fileName_ = name;
        fileType_ = std::move(newType);
        kMediaTrace.Call(S_OK, "IFileSinkFilter::SetFileName", *path);
        return S_OK;
    });
}

HRESULT FileWriter::GetCurFile(LPWSTR *fileName, AM_MEDIA_TYPE *type) {
    if (!fileName) return E_POINTER;
    *fileName = nullptr;
    return ExceptionBarrier([&] {
        std::lock_guard lock(StateLock());
        if (type) *type = AM_MEDIA_TYPE{};
        if (fileName_.empty()) return E_FAIL;
        const std::size_t bytes = (fileName_.size() + 1) * sizeof(WCHAR);
        auto *copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!copy) return E_OUTOFMEMORY;
        std::memcpy(copy, fileName_.c_str(), bytes);
        if (type) {
            const AM_MEDIA_TYPE &source =
                fileType_.IsValid() ? fileType_ : input_.CurrentMediaType();
            const HRESULT hr = CopyMediaType(type, &source);
            if (FAILED(hr)) {
                CoTaskMemFree(copy);
                return hr;
            }
        }
        *fileName = copy;
        return S_OK;
    });
}

HRESULT FileWriter::SetMode(DWORD flags) {
    if (flags & ~AM_FILE_OVERWRITE) return E_INVALIDARG;
    std::lock_guard lock(StateLock());
    mode_ = flags;
    return S_OK;
}

HRESULT FileWriter::GetMode(DWORD *flags) {
    if (!flags) return E_POINTER;
    std::lock_guard lock(StateLock());
    *flags = mode_;
    return S_OK;
}

HRESULT FileWriter::OpenFile(bool empty) {
    if (fileName_.empty()) return E_UNEXPECTED;  // nothing to write to: SetFileName first
    // Readers may look at the file while it grows; nobody else writes to it.
    const HRESULT hr = file_.Open(fileName_, empty);
    kMediaTrace.Call(hr, "File Writer::OpenFile", Narrow(fileName_));
    return hr;
}

HRESULT FileWriter::CloseFile() {
    return file_.Close();
}

void FileWriter::Fail(HRESULT hr) {
    if (FAILED(failure_)) return;
    failure_ = hr;
    input_.SetRuntimeError();
    kMediaTrace.Write("File Writer: ", HresultName(hr),
                      "; EC_ERRORABORT, samples refused until Stop");
    NotifyEvent(EC_ERRORABORT, hr, 0);
}

HRESULT FileWriter::Pause() {
    return ExceptionBarrier([&] {
        std::lock_guard state(StateLock());
        const bool starting = IsStopped();
        if (starting && input_.IsConnected()) {
            std::lock_guard stream(StreamLock());
            CloseFile();  // one the IStream opened after the last run
            failure_ = S_OK;
            appendAt_ = 0;
            streamAt_ = 0;
            {
                std::lock_guard lock(completionMutex_);
                endOfStream_ = false;
                completeSent_ = false;
            }
            const HRESULT hr = OpenFile((mode_ & AM_FILE_OVERWRITE) != 0);
            if (FAILED(hr)) return hr;
        }
        const HRESULT hr = CBaseFilter::Pause();
        if (FAILED(hr) && starting) {
            std::lock_guard stream(StreamLock());
            CloseFile();
        }
        return hr;
    });
}

HRESULT FileWriter::Run(REFERENCE_TIME start) {
    return ExceptionBarrier([&] {
        std::lock_guard state(StateLock());
        const HRESULT hr = CBaseFilter::Run(start);  // pauses first when stopped
        if (FAILED(hr)) return hr;
        SendComplete();  // an end of stream that came while paused
        return S_OK;
    });
}

HRESULT FileWriter::Stop() {
    return ExceptionBarrier([&] {
        std::lock_guard state(StateLock());
        // The pin goes inactive first (samples are refused from here on), then the write in
        // progress, if any, finishes before the file closes.
        const HRESULT hr = CBaseFilter::Stop();
        std::lock_guard stream(StreamLock());
        const HRESULT closed = CloseFile();
        if (FAILED(closed)) Fail(closed);
        {
            std::lock_guard lock(completionMutex_);
            endOfStream_ = false;
            completeSent_ = false;
        }
        return hr;
    });
}

HRESULT FileWriter::Write(IMediaSample *sample) {
    if (FAILED(failure_)) return VFW_E_RUNTIME_ERROR;
    BYTE *data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    const LONG length = sample->GetActualDataLength();
    if (length < 0) return E_INVALIDARG;
    REFERENCE_TIME start = 0, stop = 0;
    const LONGLONG offset = SUCCEEDED(sample->GetTime(&start, &stop)) ? start : appendAt_;
    if (offset < 0) {
        kMediaTrace.Call(E_INVALIDARG, "File Writer::Receive(negative offset)", offset);
        return E_INVALIDARG;
    }
    if (!file_.IsOpen()) {
        // Data again after an end of stream and a flush: the file goes on where it was.
        hr = OpenFile(false);
        if (FAILED(hr)) {
            Fail(hr);
            return hr;
        }
    }
    hr = file_.WriteAt(offset, data, static_cast<std::size_t>(length));
    if (FAILED(hr)) {
        Fail(hr);
        return hr;
    }
    appendAt_ = std::max(appendAt_, offset + length);
    return S_OK;
}

void FileWriter::EndOfStream() {
    const HRESULT closed = CloseFile();
    if (FAILED(closed)) {
        Fail(closed);
        return;
    }
    {
        std::lock_guard lock(completionMutex_);
        endOfStream_ = true;
    }
    SendComplete();
}

void FileWriter::SendComplete() {
    {
        std::lock_guard lock(completionMutex_);
        if (!endOfStream_ || completeSent_ || State() != State_Running) return;
        completeSent_ = true;
    }
    NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void FileWriter::EndFlush() {
    std::lock_guard lock(completionMutex_);
    endOfStream_ = false;
    completeSent_ = false;
}

// --- IStream of the input pin ------------------------------------------------------------------

HRESULT FileWriter::EnsureOpen() {
    if (file_.IsOpen()) return S_OK;
    std::lock_guard state(StateLock());  // the name
    return OpenFile(false);
}

HRESULT FileWriter::StreamRead(void *buffer, ULONG size, ULONG *read) {
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    std::lock_guard stream(StreamLock());
    if (read) *read = 0;
    if (HRESULT hr = EnsureOpen(); FAILED(hr)) return hr;
    std::size_t got = 0;
    if (HRESULT hr = file_.ReadAt(streamAt_, buffer, size, &got); FAILED(hr)) return hr;
    streamAt_ += static_cast<LONGLONG>(got);
    if (read) *read = static_cast<ULONG>(got);
    return got == size ? S_OK : S_FALSE;
}

HRESULT FileWriter::StreamWrite(const void *buffer, ULONG size, ULONG *written) {
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    std::lock_guard stream(StreamLock());
    if (written) *written = 0;
    if (HRESULT hr = EnsureOpen(); FAILED(hr)) return hr;
    if (HRESULT hr = file_.WriteAt(streamAt_, buffer, size); FAILED(hr)) return hr;
    streamAt_ += size;
    appendAt_ = std::max(appendAt_, streamAt_);
    if (written) *written = size;
    return S_OK;
}

HRESULT FileWriter::StreamSeek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition) {
    std::lock_guard stream(StreamLock());
    LONGLONG base = 0;
    if (origin == STREAM_SEEK_CUR) {
        base = streamAt_;
    } else if (origin == STREAM_SEEK_END) {
        if (HRESULT hr = EnsureOpen(); FAILED(hr)) return hr;
        if (HRESULT hr = file_.Size(&base); FAILED(hr)) return hr;
    } else if (origin != STREAM_SEEK_SET) {
        return STG_E_INVALIDFUNCTION;
    }
    if ((move.QuadPart > 0 && base > std::numeric_limits<LONGLONG>::max() - move.QuadPart) ||
        base + move.QuadPart < 0)
        return STG_E_INVALIDFUNCTION;
    streamAt_ = base + move.QuadPart;
    if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(streamAt_);
    return S_OK;
}

HRESULT FileWriter::StreamSetSize(ULARGE_INTEGER size) {
    if (size.QuadPart > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max()))
        return STG_E_INVALIDFUNCTION;
    std::lock_guard stream(StreamLock());
    if (HRESULT hr = EnsureOpen(); FAILED(hr)) return hr;
    const auto end = static_cast<LONGLONG>(size.QuadPart);
    if (HRESULT hr = file_.Truncate(end); FAILED(hr)) return hr;
    appendAt_ = std::min(appendAt_, end);
    return S_OK;
}

HRESULT FileWriter::StreamCommit() {
    std::lock_guard state(StateLock());
    std::lock_guard stream(StreamLock());
    if (!file_.IsOpen()) return S_OK;
    // After the stream the file is complete: let it go.
    if (IsStopped()) return CloseFile();
    return file_.Flush();
}

HRESULT FileWriter::StreamStat(STATSTG *stat, DWORD statFlag) {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::lock_guard stream(StreamLock());
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    if (HRESULT hr = EnsureOpen(); FAILED(hr)) return hr;
    LONGLONG size = 0;
    if (HRESULT hr = file_.Size(&size); FAILED(hr)) return hr;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(size);
    stat->grfMode = STGM_READWRITE;
    if (!(statFlag & STATFLAG_NONAME)) {
        std::lock_guard state(StateLock());
        const std::size_t bytes = (fileName_.size() + 1) * sizeof(WCHAR);
        stat->pwcsName = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!stat->pwcsName) return E_OUTOFMEMORY;
        std::memcpy(stat->pwcsName, fileName_.c_str(), bytes);
    }
    return S_OK;
}

}  // namespace

HRESULT CreateFileWriter(IUnknown *outer, REFIID riid, void **object) {
    return HandOutNewObject(outer, riid, object, [&] { return new FileWriter(outer); });
}

}  // namespace vex::media
