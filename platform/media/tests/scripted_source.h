// Test filters for the streaming base classes: a source whose samples follow a script, a copy
// transform that can fail or refuse quality messages, and small COM helpers.
#pragma once

#include <platform/media/source.h>
#include <platform/media/testing/counting_sink.h>
#include <platform/media/transform.h>

#include <functional>
#include <mutex>
#include <vector>

#include "media_test_support.h"

namespace vex::media::test {

inline CMediaType StreamBytes(ULONG size) {
    CMediaType type(MEDIATYPE_Stream, MEDIASUBTYPE_NULL);
    type.SetFormatType(FORMAT_None);
    type.SetSampleSize(size);
    return type;
}

// FillBuffer of sample `index` (from 0): S_OK delivers it, S_FALSE ends the stream, a failure
// is the source's error. Runs on the source's thread.
using SampleScript = std::function<HRESULT(int index, IMediaSample *sample)>;

class ScriptedStream final : public CSourceStream {
public:
    ScriptedStream(CSource *filter, const CMediaType &type, SampleScript script)
        : CSourceStream("scripted output", filter, u"Output"),
          type_(type),
          script_(std::move(script)) {}

    HRESULT GetMediaType(CMediaType *type) override {
        *type = type_;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request, got{};
        want.cBuffers = 2;
        want.cbBuffer = 64;
        if (want.cbAlign <= 0) want.cbAlign = 1;
        return allocator->SetProperties(&want, &got);
    }
    HRESULT FillBuffer(IMediaSample *sample) override {
        const int index = next_++;
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        data[0] = static_cast<BYTE>(index);
        sample->SetActualDataLength(1);
        return script_(index, sample);
    }
    HRESULT OnThreadCreate() override {
        next_ = 0;
        return threadCreateResult;
    }

    HRESULT threadCreateResult = S_OK;  // set before the filter runs

private:
    CMediaType type_;
    SampleScript script_;
    int next_ = 0;  // the source thread's own
};

inline constexpr CLSID kScriptedSourceClsid = vex::MakeGuid("5E0A7C31-4B92-4D6F-A1E8-93C2D7B06F45");

class ScriptedSource final : public CSource {
public:
    ScriptedSource(const CMediaType &type, SampleScript script)
        : CSource("Scripted Source", nullptr, kScriptedSourceClsid),
          stream_(new ScriptedStream(this, type, std::move(script))) {}
    ScriptedStream *Stream() const { return stream_; }

private:
    ScriptedStream *stream_;  // owned by CSource
};

inline constexpr CLSID kCopyTransformClsid = vex::MakeGuid("7B3D0E62-1C5A-4F87-B2D9-6E4A0C8F1D73");

// Copies each sample; a first byte of kFailByte fails Transform with E_FAIL, kDropByte drops the
// sample. AlterQuality answers `alterQuality` and keeps what it saw.
class CopyTransform final : public CTransformFilter {
public:
    static constexpr BYTE kFailByte = 0xEE;
    static constexpr BYTE kDropByte = 0xDD;

    CopyTransform() : CTransformFilter("Copy Transform", nullptr, kCopyTransformClsid) {}
    HRESULT CheckInputType(const CMediaType *in) override {
        return in->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override {
        return in->majortype == out->majortype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType *out) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *out = InputPin()->CurrentMediaType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request, got{};
        want.cBuffers = 1;
        want.cbBuffer = 64;
        if (want.cbAlign <= 0) want.cbAlign = 1;
        return allocator->SetProperties(&want, &got);
    }
    HRESULT Transform(IMediaSample *in, IMediaSample *out) override {
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        const LONG n = in->GetActualDataLength();
        if (n > 0 && src[0] == kFailByte) return E_FAIL;
        if (n > 0 && src[0] == kDropByte) return S_FALSE;
        std::copy(src, src + n, dst);
        return out->SetActualDataLength(n);
    }
    HRESULT AlterQuality(const Quality &q) override {
        std::lock_guard lock(mutex_);
        seen_.push_back(q);
        return alterQuality;
    }
    // For the tests: the protected calls a filter author makes.
    HRESULT SendQuality(const Quality &q) { return NotifyQualityUpstream(q); }
    void Drop() { CountDropped(); }
    std::vector<Quality> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    HRESULT alterQuality = S_FALSE;

private:
    std::mutex mutex_;
    std::vector<Quality> seen_;
};

// A quality sink that keeps every message.
class QualityRecorder final : public ComObject<IQualityControl> {
public:
    HRESULT Notify(IBaseFilter *, Quality q) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(q);
        return S_OK;
    }
    HRESULT SetSink(IQualityControl *) override { return E_NOTIMPL; }
    std::vector<Quality> Messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::vector<Quality> messages_;
};

inline CMediaType ConnectionType(IPin *pin) {
    AM_MEDIA_TYPE type{};
    EXPECT_EQ(pin->ConnectionMediaType(&type), S_OK);
    CMediaType out(type);
    FreeMediaType(type);
    return out;
}

// Events in the graph's queue until `code` arrives (or `timeoutMs` passes); the matching
// event's parameters in *param1 / *param2. False when it did not come.
inline bool WaitForEvent(IGraphBuilder *graph, LONG code, int timeoutMs, LONG_PTR *param1,
                         LONG_PTR *param2) {
    ComPtr<IMediaEvent> events = As<IMediaEvent>(graph);
    LONG got = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&got, &p1, &p2, timeoutMs) == S_OK) {
        events->FreeEventParams(got, p1, p2);
        if (got == code) {
            *param1 = p1;
            *param2 = p2;
            return true;
        }
    }
    return false;
}

}  // namespace vex::media::test
