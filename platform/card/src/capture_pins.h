// The capture filter's pins: the two inputs the crossbar connects to (no samples flow on them)
// and the two pushing outputs.
#pragma once

#include <platform/card/picture.h>

#include <memory>
#include <optional>

#include "capture_filter.h"
#include "capture_pacer.h"

namespace vex::card {

// An input from the crossbar: takes one analog major type; samples are refused.
class AnalogInputPin final : public CBaseInputPin, public IKsPropertySet {
public:
    AnalogInputPin(CaptureFilter *filter, const char16_t *name, const GUID &majorType,
                   const GUID *category);

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT GetMediaType(int position, CMediaType *type) override;
    HRESULT Receive(IMediaSample *sample) override;

    HRESULT Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override;
    HRESULT Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                DWORD length, DWORD *returned) override;
    HRESULT QuerySupported(REFGUID set, DWORD id, DWORD *support) override;

private:
    GUID majorType_;
    const GUID *category_;  // null: the pin has no category
};

// "Capture": YUY2 frames of the signal, delivered on the clock as they complete.
class VideoCapturePin final : public CSourceStream, public IKsPropertySet, public IAMStreamConfig {
public:
    explicit VideoCapturePin(CaptureFilter *filter);

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    HRESULT GetMediaType(CMediaType *type) override;
    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT SetMediaType(const CMediaType *type) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    HRESULT OnThreadCreate() override;
    HRESULT FillBuffer(IMediaSample *sample) override;
    HRESULT OnThreadDestroy() override;

    // IKsPropertySet: the pin category.
    HRESULT Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override;
    HRESULT Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                DWORD length, DWORD *returned) override;
    HRESULT QuerySupported(REFGUID set, DWORD id, DWORD *support) override;

    // IAMStreamConfig: the nineteen formats; SetFormat while stopped.
    HRESULT SetFormat(AM_MEDIA_TYPE *type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE **type) override;
    HRESULT GetNumberOfCapabilities(int *count, int *size) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *caps) override;

    // The media type of a format.
    static CMediaType TypeOf(const VideoFormat &format);

private:
    // The format offered: the one set, else the signal's, else 1080i59.94.
    const VideoFormat &Preferred();
    CapturePacer::Stream Pacing();

    CaptureFilter *card_;
    // Guarded by the state lock: the format set through IAMStreamConfig and the connected one.
    const VideoFormat *chosen_ = nullptr;
    const VideoFormat *connected_ = nullptr;

    // Streaming thread only:
    CapturePacer pacer_;
    std::unique_ptr<PictureGenerator> painter_;
};

// "Audio": PCM stereo at the signal's rate, 16 or 24 bits, in 10 ms buffers with a tone per
// channel (1 kHz left, 2 kHz right).
class AudioCapturePin final : public CSourceStream, public IKsPropertySet {
public:
    explicit AudioCapturePin(CaptureFilter *filter);

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    HRESULT GetMediaType(CMediaType *type) override;
    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT SetMediaType(const CMediaType *type) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    HRESULT OnThreadCreate() override;
    HRESULT FillBuffer(IMediaSample *sample) override;

    HRESULT Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override;
    HRESULT Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                DWORD length, DWORD *returned) override;
    HRESULT QuerySupported(REFGUID set, DWORD id, DWORD *support) override;

    static CMediaType TypeOf(int rate, int bits);

private:
    CapturePacer::Stream Pacing();

    CaptureFilter *card_;
    // Guarded by the state lock: the connected rate and width (0 when unconnected).
    int rate_ = 0;
    int bits_ = 0;
    CapturePacer pacer_;  // streaming thread only
};

}  // namespace vex::card
