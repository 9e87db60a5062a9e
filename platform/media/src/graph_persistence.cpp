// The filter graph's saved form. Everything is little-endian:
//
//   header   "VXGR" (4 bytes), u32 version (1), u32 body length
//   body     u32 filter count, then per filter:
//              GUID class id, STRING name, u32 flags (bit 0: persisted data follows),
//              [u32 length, the filter's IPersistStream data]
//            u32 connection count, then per connection (upstream connections first):
//              u32 output filter index, STRING output pin name,
//              u32 input filter index, STRING input pin name,
//              MEDIA TYPE of the connection
//   STRING      u32 count of UTF-16 code units, the code units
//   GUID        u32 Data1, u16 Data2, u16 Data3, 8 bytes Data4
//   MEDIA TYPE  GUID major type, GUID subtype, u32 fixed-size samples, u32 temporal
//               compression, u32 sample size, GUID format type, u32 format length, format bytes
//
// The loader reads the header, then exactly the body length, and parses the body from memory
// with every length checked against what is left; the whole body is parsed before anything is
// made, so a damaged stream is refused before the graph is touched.
#include "graph_persistence.h"

#include <platform/base/exception_barrier.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/errors.h>
#include <platform/media/graph_file.h>
#include <platform/media/graph_walk.h>
#include <platform/media/media_type.h>
#include <platform/media/trace.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace vex::media::detail {
namespace {

using media::SavedConnection;
using media::SavedFilter;
using media::SavedGraph;

// The four bytes every saved graph starts with; ReadGraph refuses a stream without them.
constexpr BYTE kMagic[4] = {'V', 'X', 'G', 'R'};
// Only this version loads. Any other version in the header answers VFW_E_INVALID_FILE_VERSION.
constexpr DWORD kVersion = 1;
// The only defined filter flag bit; Decode refuses a filter with any other bit set.
constexpr DWORD kHasData = 1;
// Bounds that keep a damaged length from asking for the moon.
constexpr DWORD kMaxBody = 64u << 20;
// Counts are checked against these limits before the vectors are resized, so a damaged count
// cannot force a huge allocation.
constexpr DWORD kMaxFilters = 4096;
constexpr DWORD kMaxConnections = 16384;

// --- the memory stream -----------------------------------------------------------------------

class MemoryStream final : public ComObject<IStream, ISequentialStream> {
public:
    // A growable in-memory byte stream that carries each filter's IPersistStream data when saving
    // and when loading. It owns its bytes and one position.
    explicit MemoryStream(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}

    // Copies what lies between the position and the end, and nothing when the position is past the
    // end. Example: 10 bytes, position 8, size 4 copies 2 bytes and returns S_FALSE.
    HRESULT Read(void *buffer, ULONG size, ULONG *read) override {
        if (!buffer && size) return STG_E_INVALIDPOINTER;
        const std::size_t n =
            position_ < bytes_.size() ? std::min<std::size_t>(size, bytes_.size() - position_) : 0;
        if (n) std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        if (read) *read = static_cast<ULONG>(n);
        return n == size ? S_OK : S_FALSE;
    }
    HRESULT Write(const void *buffer, ULONG size, ULONG *written) override {
        if (!buffer && size) return STG_E_INVALIDPOINTER;
        // The end offset is kept within 0x7FFFFFFF, so the size always fits the ULONG that
        // MemoryStreamBytes reads with.
        if (position_ + size > 0x7FFFFFFFu) return STG_E_MEDIUMFULL;
        return ExceptionBarrier([&] {
            // Writing past the end grows the buffer. A gap left by an earlier Seek past the end is
            // filled with zero bytes by the resize.
            if (bytes_.size() < position_ + size) bytes_.resize(position_ + size);
            if (size) std::memcpy(bytes_.data() + position_, buffer, size);
            position_ += size;
            if (written) *written = size;
            return S_OK;
        });
    }
    // Offsets are counted from the start, the current position or the end. The result may lie past
    // the end but never below zero.
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition) override {
        LONGLONG base = 0;
        if (origin == STREAM_SEEK_CUR)
            base = static_cast<LONGLONG>(position_);
        else if (origin == STREAM_SEEK_END)
            base = static_cast<LONGLONG>(bytes_.size());
        else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        const LONGLONG to = base + move.QuadPart;
        if (to < 0) return STG_E_INVALIDFUNCTION;
        position_ = static_cast<std::size_t>(to);
        if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(to);
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        // The same ceiling as Write applies. The position stays where it was, even if it now lies
        // past the end.
        if (size.QuadPart > 0x7FFFFFFFu) return STG_E_MEDIUMFULL;
        return ExceptionBarrier([&] {
            bytes_.resize(static_cast<std::size_t>(size.QuadPart));
            return S_OK;
        });
    }
    // Nothing is buffered, so there is nothing to commit.
    HRESULT Commit(DWORD) override { return S_OK; }
    // Only the type and size are filled in; no name is returned, whatever flag is passed.
    HRESULT Stat(STATSTG *stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = bytes_.size();
        return S_OK;
    }

private:
    std::vector<BYTE> bytes_;
    std::size_t position_ = 0;
};

// --- writing ---------------------------------------------------------------------------------

class Writer {
public:
    // Writer appends little-endian values to a growing byte buffer.
    void U16(WORD v) { Int(v, 2); }
    void U32(DWORD v) { Int(v, 4); }
    void Guid(const GUID &g) {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        Raw(g.Data4, 8);
    }
    // Writes the count of code units, then the units, with no terminator.
    void Text(std::u16string_view text) {
        U32(static_cast<DWORD>(text.size()));
        for (char16_t c : text) U16(c);
    }
    void Raw(const BYTE *data, std::size_t size) {
        if (size) out_.insert(out_.end(), data, data + size);
    }
    void MediaType(const AM_MEDIA_TYPE &t) {
        Guid(t.majortype);
        Guid(t.subtype);
        U32(t.bFixedSizeSamples ? 1 : 0);
        U32(t.bTemporalCompression ? 1 : 0);
        U32(t.lSampleSize);
        Guid(t.formattype);
        // A null format pointer writes length 0 even if cbFormat is set, so the stated length
        // always matches the bytes that follow.
        const DWORD length = t.pbFormat ? t.cbFormat : 0;
        U32(length);
        Raw(t.pbFormat, length);
    }
    std::vector<BYTE> &Out() { return out_; }

private:
    // Integers go out from the low byte up, whatever the host's order.
    void Int(ULONGLONG v, int size) {
        // Example: 0x12345678 written as four bytes goes out as 78 56 34 12.
        for (int i = 0; i < size; ++i) out_.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    std::vector<BYTE> out_;
};

// --- reading ---------------------------------------------------------------------------------

class Reader {
public:
    // Reads little-endian values from a borrowed buffer. Every read checks its size against size_
    // - at_ first, and at_ never passes size_, so that difference cannot wrap.
    Reader(const BYTE *data, std::size_t size) : data_(data), size_(size) {}
    bool U16(WORD &v) {
        ULONGLONG x;
        if (!Int(2, x)) return false;
        v = static_cast<WORD>(x);
        return true;
    }
    bool U32(DWORD &v) {
        ULONGLONG x;
        if (!Int(4, x)) return false;
        v = static_cast<DWORD>(x);
        return true;
    }
    bool Guid(GUID &g) { return U32(g.Data1) && U16(g.Data2) && U16(g.Data3) && Raw(g.Data4, 8); }
    bool Raw(BYTE *out, std::size_t size) {
        if (size > size_ - at_) return false;
        if (size) std::memcpy(out, data_ + at_, size);
        at_ += size;
        return true;
    }
    bool Bytes(std::vector<BYTE> &out, DWORD size) {
        if (size > size_ - at_) return false;
        out.assign(data_ + at_, data_ + at_ + size);
        at_ += size;
        return true;
    }
    // The count is checked against maxUnits and against the bytes left before resizing, so the U16
    // reads in the loop cannot run short. Example: n = 3 needs 6 bytes left.
    bool Text(std::u16string &text, std::size_t maxUnits) {
        DWORD n;
        if (!U32(n) || n > maxUnits || std::size_t{n} * 2 > size_ - at_) return false;
        text.resize(n);
        for (auto &c : text) {
            WORD w = 0;
            U16(w);
            if (w == 0) return false;  // names are C strings on the way back in
            c = static_cast<char16_t>(w);
        }
        return true;
    }
    // Before anything is set, the two boolean fields must be stored as 0 or 1 and the format
    // length must fit in what is left. Clear runs first so a reused type drops its old format.
    bool MediaType(CMediaType &t) {
        GUID major, sub, format;
        DWORD fixed, temporal, sampleSize, length;
        if (!Guid(major) || !Guid(sub) || !U32(fixed) || !U32(temporal) || !U32(sampleSize) ||
            !Guid(format) || !U32(length) || fixed > 1 || temporal > 1 || length > size_ - at_)
            return false;
        t.Clear();
        t.SetType(major);
        t.SetSubtype(sub);
        t.bFixedSizeSamples = fixed ? TRUE : FALSE;
        t.bTemporalCompression = temporal ? TRUE : FALSE;
        t.lSampleSize = sampleSize;
        t.SetFormatType(format);
        if (length) t.SetFormat(data_ + at_, length);
        at_ += length;
        return true;
    }
    // Decode requires this, so bytes trailing the last connection make the body invalid.
    bool AtEnd() const { return at_ == size_; }

private:
    bool Int(std::size_t size, ULONGLONG &v) {
        if (size > size_ - at_) return false;
        v = 0;
        for (std::size_t i = 0; i < size; ++i) v |= ULONGLONG{data_[at_ + i]} << (8 * i);
        at_ += size;
        return true;
    }
    const BYTE *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// --- the graph as data -----------------------------------------------------------------------

struct PinRef {
    // A pin named by its filter and its pin name, the form in which connections are saved.
    ComPtr<IBaseFilter> filter;
    std::u16string name;
};

// QueryPinInfo hands back a referenced filter, and Attach takes over that reference so it is
// released with the PinRef. On failure the filter is null and the name empty.
PinRef RefOf(IPin *pin) {
    PinRef ref;
    PIN_INFO info{};
    if (SUCCEEDED(pin->QueryPinInfo(&info))) {
        ref.filter.Attach(info.pFilter);
        ref.name = std::u16string(WideView(info.achName));
    }
    return ref;
}

// The pin of `filter` named `name`: FindPin, else the pin whose PIN_INFO carries that name.
ComPtr<IPin> PinByName(IBaseFilter *filter, const std::u16string &name) {
    ComPtr<IPin> pin;
    if (SUCCEEDED(filter->FindPin(name.c_str(), pin.ReleaseAndGetAddressOf())) && pin) return pin;
    // A fallback for filters whose FindPin does not accept the name that their PIN_INFO reports.
    for (auto &p : PinsOf(filter))
        if (RefOf(p.Get()).name == name) return p;
    return nullptr;
}

// Records the graph's filters in FiltersOf order, whose positions become the saved indexes, then
// every connection leaving an output pin.
HRESULT Capture(IFilterGraph *graph, SavedGraph &saved) {
    const auto filters = FiltersOf(graph);
    for (const auto &filter : filters) {
        SavedFilter f;
        HRESULT hr = filter->GetClassID(&f.clsid);
        if (FAILED(hr)) return hr;
        FILTER_INFO info{};
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            f.name = std::u16string(WideView(info.achName));
            // QueryFilterInfo adds a reference to the graph, which is released right away.
            if (info.pGraph) info.pGraph->Release();
        }
        ComPtr<IPersistStream> persist;
        if (SUCCEEDED(
                filter->QueryInterface(IPersistStream::iid, persist.ReleaseAndGetVoidAddress()))) {
            ComPtr<IStream> data;
            data.Attach(NewMemoryStream());
            // Each filter with IPersistStream saves into a fresh memory stream, and a failing Save
            // aborts the whole capture.
            hr = persist->Save(data.Get(), TRUE);
            if (FAILED(hr)) return hr;
            f.hasData = true;
            f.data = MemoryStreamBytes(data.Get());
        }
        saved.filters.push_back(std::move(f));
    }
    // Finds a filter's index in the captured list by pointer identity, or nullopt for a filter not
    // in the list.
    auto indexOf = [&](IBaseFilter *filter) -> std::optional<DWORD> {
        for (std::size_t i = 0; i < filters.size(); ++i)
            if (filters[i].Get() == filter) return static_cast<DWORD>(i);
        return std::nullopt;
    };
    // Connections go out upstream first: a connection is written once every connection into
    // its output filter is, so that filters whose outputs follow their input (the Smart Tee)
    // connect in an order they take. Cycles, which no graph should have, go last as they are.
    std::vector<SavedConnection> pending;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        for (const auto &pin : PinsOf(filters[i].Get())) {
            PIN_DIRECTION dir = PINDIR_INPUT;
            pin->QueryDirection(&dir);
            ComPtr<IPin> peer;
            // Only connected output pins are walked, so each connection is found once, from its
            // upstream side.
            if (dir != PINDIR_OUTPUT || FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) ||
                !peer)
                continue;
            const PinRef out = RefOf(pin.Get());
            const PinRef in = RefOf(peer.Get());
            const auto inIndex = indexOf(in.filter.Get());
            if (!inIndex) continue;  // a peer outside the graph is not ours to save
            SavedConnection c;
            c.outFilter = static_cast<DWORD>(i);
            c.outPin = out.name;
            c.inFilter = *inIndex;
            c.inPin = in.name;
            // The connection's media type is copied into the record, and a failure to get it
            // aborts the capture.
            const HRESULT typed = pin->ConnectionMediaType(&c.type);
            if (FAILED(typed)) return typed;
            pending.push_back(std::move(c));
        }
    }
    // Repeatedly takes the first pending connection whose output filter has no pending connection
    // coming into it. Example: pending [B->C, A->B] puts A->B first, because A->B enters B, then
    // B->C. A self-loop never counts as ready, since it enters its own output filter.
    while (!pending.empty()) {
        auto ready = std::find_if(pending.begin(), pending.end(), [&](const SavedConnection &c) {
            return std::none_of(pending.begin(), pending.end(), [&](const SavedConnection &o) {
                return o.inFilter == c.outFilter;
            });
        });
        // Nothing ready means a cycle, so the first pending connection goes out anyway and the
        // loop still ends.
        if (ready == pending.end()) ready = pending.begin();
        saved.connections.push_back(std::move(*ready));
        pending.erase(ready);
    }
    return S_OK;
}

// The body is built first so its length can go into the header. The result is 12 header bytes plus
// the body.
std::vector<BYTE> Encode(const SavedGraph &saved) {
    Writer body;
    body.U32(static_cast<DWORD>(saved.filters.size()));
    for (const auto &f : saved.filters) {
        body.Guid(f.clsid);
        body.Text(f.name);
        body.U32(f.hasData ? kHasData : 0);
        if (f.hasData) {
            body.U32(static_cast<DWORD>(f.data.size()));
            body.Raw(f.data.data(), f.data.size());
        }
    }
    body.U32(static_cast<DWORD>(saved.connections.size()));
    for (const auto &c : saved.connections) {
        body.U32(c.outFilter);
        body.Text(c.outPin);
        body.U32(c.inFilter);
        body.Text(c.inPin);
        body.MediaType(c.type);
    }
    Writer all;
    all.Raw(kMagic, sizeof kMagic);
    all.U32(kVersion);
    all.U32(static_cast<DWORD>(body.Out().size()));
    all.Raw(body.Out().data(), body.Out().size());
    return std::move(all.Out());
}

// Parses and checks a body; false when anything is out of place.
bool Decode(const std::vector<BYTE> &bytes, SavedGraph &saved) {
    Reader r(bytes.data(), bytes.size());
    DWORD count;
    // Each count is bounded before the matching vector is resized.
    if (!r.U32(count) || count > kMaxFilters) return false;
    saved.filters.resize(count);
    for (auto &f : saved.filters) {
        DWORD flags;
        // Filter names may take MAX_FILTER_NAME - 1 units and pin names MAX_PIN_NAME - 1, leaving
        // room for the terminator in the fixed name arrays.
        if (!r.Guid(f.clsid) || !r.Text(f.name, MAX_FILTER_NAME - 1) || !r.U32(flags) ||
            (flags & ~kHasData))
            return false;
        f.hasData = flags & kHasData;
        DWORD length;
        if (f.hasData && (!r.U32(length) || !r.Bytes(f.data, length))) return false;
    }
    if (!r.U32(count) || count > kMaxConnections) return false;
    saved.connections.resize(count);
    for (auto &c : saved.connections) {
        if (!r.U32(c.outFilter) || !r.Text(c.outPin, MAX_PIN_NAME - 1) || !r.U32(c.inFilter) ||
            !r.Text(c.inPin, MAX_PIN_NAME - 1) || !r.MediaType(c.type))
            return false;
        // Both indexes must name saved filters, so Build can index its list of created filters
        // directly.
        if (c.outFilter >= saved.filters.size() || c.inFilter >= saved.filters.size()) return false;
    }
    return r.AtEnd();
}

// A read the stream reports as successful but short becomes VFW_E_FILE_TOO_SHORT.
HRESULT ReadExactly(IStream *stream, void *buffer, ULONG size) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(buffer, size, &read);
    if (FAILED(hr)) return hr;
    return read == size ? S_OK : VFW_E_FILE_TOO_SHORT;
}

// Makes the saved graph's filters and connections; on a failure undoes what it did.
HRESULT Build(IFilterGraph *graph, const SavedGraph &saved) {
    // made holds every filter created; added holds only those already put in the graph, and those
    // are all undo removes.
    std::vector<ComPtr<IBaseFilter>> made;
    std::vector<ComPtr<IBaseFilter>> added;
    // RemoveFilter breaks the filter's connections on both sides.
    auto undo = [&](HRESULT failure) {
        for (auto &filter : added) graph->RemoveFilter(filter.Get());
        return failure;
    };
    // Every filter is created and loaded before any is added. A failure in this loop therefore
    // leaves the graph untouched, and the filters go away with made.
    for (const auto &f : saved.filters) {
        ComPtr<IBaseFilter> filter;
        HRESULT hr = CoCreateInstance(f.clsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                                      filter.ReleaseAndGetVoidAddress());
        if (FAILED(hr)) {
            kMediaTrace.Call(hr, "graph load: CoCreateInstance", Utf16ToUtf8(f.name), " ",
                             GuidText(f.clsid));
            return hr;
        }
        if (f.hasData) {
            ComPtr<IPersistStream> persist;
            hr = filter->QueryInterface(IPersistStream::iid, persist.ReleaseAndGetVoidAddress());
            if (FAILED(hr)) return VFW_E_INVALID_FILE_FORMAT;  // data for a filter without any
            ComPtr<IStream> data;
            data.Attach(NewMemoryStream(f.data));
            hr = persist->Load(data.Get());
            if (FAILED(hr)) return hr;
        }
        made.push_back(std::move(filter));
    }
    // Filters are added in saved order under their saved names.
    for (std::size_t i = 0; i < made.size(); ++i) {
        const HRESULT hr = graph->AddFilter(made[i].Get(), saved.filters[i].name.c_str());
        if (FAILED(hr)) return undo(hr);
        added.push_back(made[i]);
    }
    // Connections are made in saved order, upstream first, each through ConnectDirect with its
    // saved media type. A missing pin or a failed connection removes every filter added.
    for (const auto &c : saved.connections) {
        ComPtr<IPin> out = PinByName(made[c.outFilter].Get(), c.outPin);
        ComPtr<IPin> in = PinByName(made[c.inFilter].Get(), c.inPin);
        if (!out || !in) return undo(VFW_E_NOT_FOUND);
        const HRESULT hr = graph->ConnectDirect(out.Get(), in.Get(), &c.type);
        if (FAILED(hr)) {
            kMediaTrace.Call(
                hr, "graph load: ConnectDirect", Utf16ToUtf8(saved.filters[c.outFilter].name), ".",
                Utf16ToUtf8(c.outPin), " -> ", Utf16ToUtf8(saved.filters[c.inFilter].name), ".",
                Utf16ToUtf8(c.inPin));
            return undo(hr);
        }
    }
    return S_OK;
}

}  // namespace

// The stream takes ownership of bytes and starts at position 0.
IStream *NewMemoryStream(std::vector<BYTE> bytes) {
    return new MemoryStream(std::move(bytes));
}

// Gets the size from Stat, then reads from the start; any failure gives an empty vector. The
// stream's position is left where the read ended.
std::vector<BYTE> MemoryStreamBytes(IStream *stream) {
    std::vector<BYTE> bytes;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return bytes;
    bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    ULONG read = 0;
    if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)) ||
        FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)))
        read = 0;
    bytes.resize(read);
    return bytes;
}

// Captures and encodes in memory before writing, so a capture failure writes nothing to the
// stream.
HRESULT SaveGraph(IFilterGraph *graph, IStream *stream) {
    if (!graph || !stream) return E_POINTER;
    return ExceptionBarrier([&] {
        SavedGraph saved;
        HRESULT hr = Capture(graph, saved);
        if (FAILED(hr)) return hr;
        const auto bytes = Encode(saved);
        // An encoding larger than kMaxBody is refused with E_OUTOFMEMORY instead of being written,
        // so every saved stream stays within the loader's limit.
        if (bytes.size() > kMaxBody) return E_OUTOFMEMORY;
        ULONG written = 0;
        hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        if (FAILED(hr)) return hr;
        // A short write is reported as STG_E_MEDIUMFULL.
        return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
    });
}

// Measures by doing the full capture and encoding, including each filter's Save, then discarding
// the bytes.
HRESULT SavedGraphSize(IFilterGraph *graph, ULARGE_INTEGER *size) {
    if (!graph || !size) return E_POINTER;
    return ExceptionBarrier([&] {
        SavedGraph saved;
        const HRESULT hr = Capture(graph, saved);
        if (FAILED(hr)) return hr;
        size->QuadPart = Encode(saved).size();
        return S_OK;
    });
}

HRESULT ReadGraph(IStream *stream, SavedGraph &saved) {
    // 12 header bytes: the magic, the version and the body length.
    BYTE header[12];
    HRESULT hr = ReadExactly(stream, header, sizeof header);
    if (FAILED(hr)) return hr;
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return VFW_E_INVALID_FILE_FORMAT;
    // The two header numbers are read through a Reader over bytes 4 to 11, which always holds
    // both.
    Reader r(header + 4, 8);
    DWORD version, length;
    r.U32(version);
    r.U32(length);
    if (version != kVersion) return VFW_E_INVALID_FILE_VERSION;
    // The body length is bounded by kMaxBody before the buffer is allocated.
    if (length > kMaxBody) return VFW_E_INVALID_FILE_FORMAT;
    std::vector<BYTE> body(length);
    hr = ReadExactly(stream, body.data(), length);
    if (FAILED(hr)) return hr;
    // The body is parsed into a local and moved out only on success, so saved is untouched when
    // the stream is refused.
    SavedGraph parsed;
    if (!Decode(body, parsed)) return VFW_E_INVALID_FILE_FORMAT;
    saved = std::move(parsed);
    return S_OK;
}

HRESULT LoadGraph(IFilterGraph *graph, IStream *stream) {
    if (!graph || !stream) return E_POINTER;
    return ExceptionBarrier([&] {
        SavedGraph saved;
        const HRESULT hr = ReadGraph(stream, saved);
        if (FAILED(hr)) return hr;
        // Build runs only after the whole body has parsed.
        return Build(graph, saved);
    });
}

}  // namespace vex::media::detail

namespace vex::media {

namespace {

// Opens the compound file read-only and transacted, with others denied writes, then opens its
// stream named kGraphStreamName.
HRESULT OpenGraphStream(LPCWSTR path, ComPtr<IStream> &stream) {
    ComPtr<IStorage> storage;
    HRESULT hr = StgOpenStorage(path, nullptr, STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_WRITE,
                                nullptr, 0, storage.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    return storage->OpenStream(kGraphStreamName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                               stream.ReleaseAndGetAddressOf());
}

}  // namespace

// Writes through the graph's own IPersistStream into a new compound file; STGM_CREATE replaces any
// existing file at path.
HRESULT SaveGraphFile(IGraphBuilder *graph, LPCWSTR path) {
    if (!graph || !path) return E_POINTER;
    ComPtr<IPersistStream> persist;
    HRESULT hr = graph->QueryInterface(IPersistStream::iid, persist.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    ComPtr<IStorage> storage;
    hr = StgCreateDocfile(path,
                          STGM_CREATE | STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                          storage.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IStream> stream;
    hr = storage->CreateStream(kGraphStreamName, STGM_WRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE, 0,
                               0, stream.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    hr = persist->Save(stream.Get(), TRUE);
    if (FAILED(hr)) return hr;
    // The stream is released before Commit makes the storage's changes permanent.
    stream.Reset();
    return storage->Commit(STGC_DEFAULT);
}

// Loads through the graph's IPersistStream from the file's stream named kGraphStreamName.
HRESULT LoadGraphFile(IGraphBuilder *graph, LPCWSTR path) {
    if (!graph || !path) return E_POINTER;
    ComPtr<IPersistStream> persist;
    HRESULT hr = graph->QueryInterface(IPersistStream::iid, persist.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    ComPtr<IStream> stream;
    hr = OpenGraphStream(path, stream);
    if (FAILED(hr)) return hr;
    return persist->Load(stream.Get());
}

// Parses a saved graph into graph without building any filters.
HRESULT ReadSavedGraph(IStream *stream, SavedGraph &graph) {
    if (!stream) return E_POINTER;
    return ExceptionBarrier([&] { return detail::ReadGraph(stream, graph); });
}

// Does the same as ReadSavedGraph, reading from the named stream of a compound file.
HRESULT ReadGraphFile(LPCWSTR path, SavedGraph &graph) {
    if (!path) return E_POINTER;
    ComPtr<IStream> stream;
    const HRESULT hr = OpenGraphStream(path, stream);
    if (FAILED(hr)) return hr;
    return ReadSavedGraph(stream.Get(), graph);
}

}  // namespace vex::media
