// The test audio source: PCM buffers of a chosen rate, width and channel count, each channel a
// sine tone whose pitch tells which channel it is (channel c at 1000 * (c + 1) Hz, half of full
// scale), with time stamps that follow the sample count exactly.
//
// Creatable by class id too (CLSID_VexTestAudioSource, the default format); it then takes its
// format from a property bag (IPersistPropertyBag: rate, bits, channels, buffer in
// milliseconds, count of buffers) while stopped and unconnected.
#include <platform/base/exception_barrier.h>
#include <platform/com/runtime.h>
#include <platform/media/errors.h>
#include <platform/media/property_bag_persist.h>
#include <platform/media/source.h>
#include <platform/media/stock_filters.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <type_traits>

#include "bag_settings.h"

namespace vex::media {
namespace {

// Frames per buffer are rate times bufferTime over UNITS, truncated: at 48000 Hz and 10 ms
// (100000) this is 48000 * 100000 / 10000000 = 480. The result is never below 1.
LONG FramesPerBuffer(const TestAudioFormat &f) {
    return static_cast<LONG>(std::max<LONGLONG>(1, f.rate * f.bufferTime / UNITS));
}

// Bytes per frame, e.g. 2 channels at 24 bits give 2 * 3 = 6.
LONG BlockAlign(const TestAudioFormat &f) {
    return f.channels * (f.bits / 8);
}

// The ranges match the ones Load accepts, except that Load lets bits be anything from 16 to 24,
// which this check narrows to 16 or 24. A sampleCount of 0 means FillBuffer never stops on its
// own.
bool ValidFormat(const TestAudioFormat &format) {
    return (format.bits == 16 || format.bits == 24) && format.channels >= 1 &&
           format.channels <= 8 && format.rate >= 8000 && format.rate <= 192000 &&
           format.bufferTime > 0 && format.bufferTime <= UNITS && format.sampleCount >= 0;
}

class TestAudioStream final : public CSourceStream {
public:
    TestAudioStream(CSource *filter, const TestAudioFormat &format)
        : CSourceStream("test audio output", filter, u"Output"), format_(format) {}

    // Only one type is offered, and it is built entirely from format_; e.g. 48000 Hz stereo 16-bit
    // gives nBlockAlign 4 and nAvgBytesPerSec 192000.
    HRESULT GetMediaType(CMediaType *type) override {
        type->SetType(MEDIATYPE_Audio);
        type->SetSubtype(MEDIASUBTYPE_PCM);
        type->SetFormatType(FORMAT_WaveFormatEx);
        type->SetSampleSize(static_cast<ULONG>(BlockAlign(format_)));
        type->SetTemporalCompression(FALSE);
        auto *wf = reinterpret_cast<WAVEFORMATEX *>(type->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
        *wf = {};
        wf->wFormatTag = WAVE_FORMAT_PCM;
        wf->nChannels = static_cast<WORD>(format_.channels);
        wf->nSamplesPerSec = static_cast<DWORD>(format_.rate);
        wf->nBlockAlign = static_cast<WORD>(BlockAlign(format_));
        wf->nAvgBytesPerSec = wf->nSamplesPerSec * wf->nBlockAlign;
        wf->wBitsPerSample = static_cast<WORD>(format_.bits);
        return S_OK;
    }

    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request, actual{};
        // At least four buffers, each big enough for one whole FillBuffer, e.g. 480 frames * 4
        // bytes = 1920 bytes.
        want.cBuffers = std::max<LONG>(want.cBuffers, 4);
        want.cbBuffer = std::max(want.cbBuffer, FramesPerBuffer(format_) * BlockAlign(format_));
        if (want.cbAlign <= 0) want.cbAlign = 1;
        const HRESULT hr = allocator->SetProperties(&want, &actual);
        if (FAILED(hr)) return hr;
        // Smaller buffers than asked for are refused here, since FillBuffer would otherwise fail
        // every sample with VFW_E_BUFFER_OVERFLOW.
        return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
    }

    // Runs as each streaming thread starts, so every run restarts the tone phase, the time stamps
    // and the buffer count from zero.
    HRESULT OnThreadCreate() override {
        position_ = 0;
        buffers_ = 0;
        return S_OK;
    }

    HRESULT FillBuffer(IMediaSample *sample) override {
        // S_FALSE tells the CSourceStream loop to end the stream, which happens here once
        // sampleCount buffers have gone out.
        if (format_.sampleCount > 0 && buffers_ >= format_.sampleCount) return S_FALSE;
        const LONG frames = FramesPerBuffer(format_);
        const LONG block = BlockAlign(format_);
        if (sample->GetSize() < frames * block) return VFW_E_BUFFER_OVERFLOW;
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        const int bytes = format_.bits / 8;
        for (LONG i = 0; i < frames; ++i) {
            // Time comes from the absolute frame position, so each tone continues across buffer
            // boundaries without a phase jump.
            const double t = static_cast<double>(position_ + i) / format_.rate;
            for (int c = 0; c < format_.channels; ++c) {
                const double v = 0.5 * std::sin(2 * std::numbers::pi * TestToneFrequency(c) * t);
                // Full scale is 32767 for 16 bits and 8388607 for 24; since v stays within ±0.5,
                // the peaks sit at about half scale.
                const auto full = static_cast<double>((1 << (format_.bits - 1)) - 1);
                const auto value = static_cast<std::int32_t>(std::lround(v * full));
                BYTE *at = data + i * block + c * bytes;
                // Bytes are written low first; for 24 bits the right shift of a negative value
                // keeps the sign bits, so -1 is written as three 0xFF bytes.
                for (int b = 0; b < bytes; ++b) at[b] = static_cast<BYTE>(value >> (8 * b));
            }
        }
        sample->SetActualDataLength(frames * block);
        // Start and stop are computed from the frame count rather than added up per buffer, so
        // truncation never accumulates. At 44100 Hz with 480 frames, the first stop is 4800000000
        // / 44100 = 108843, and the next start uses the same expression, so consecutive buffers
        // meet exactly.
        REFERENCE_TIME start = position_ * UNITS / format_.rate;
        REFERENCE_TIME stop = (position_ + frames) * UNITS / format_.rate;
        sample->SetTime(&start, &stop);
        // Media times count sample frames, not reference time.
        LONGLONG mediaStart = position_, mediaStop = position_ + frames;
        sample->SetMediaTime(&mediaStart, &mediaStop);
        sample->SetSyncPoint(TRUE);
        // Only the first buffer of each run is marked as a discontinuity.
        sample->SetDiscontinuity(position_ == 0);
        position_ += frames;
        ++buffers_;
        return S_OK;
    }

    // Under the filter's state lock, while stopped and unconnected.
    const TestAudioFormat &Format() const { return format_; }
    // Has no lock of its own; callers hold the state lock and have already checked that the filter
    // is stopped and the pin unconnected.
    void SetFormat(const TestAudioFormat &format) { format_ = format; }

private:
    TestAudioFormat format_;
    LONGLONG position_ = 0;  // sample frames delivered; only the streaming thread touches these
    LONGLONG buffers_ = 0;
};

class TestAudioSource final : public CSource, public IPersistPropertyBag {
public:
    TestAudioSource(IUnknown *outer, const TestAudioFormat &format)
        : CSource("Test Audio Source", outer, CLSID_VexTestAudioSource),
          stream_(new TestAudioStream(this, format)) {}  // the pin is owned by the filter

    // All three IUnknown methods go to the owner, so the filter behaves as one object when it is
    // aggregated.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    // Adds IPersistPropertyBag to the interfaces CSource already answers.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IPersistPropertyBag::iid)
            return GetInterface(static_cast<IPersistPropertyBag *>(this), object);
        return CSource::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT GetClassID(CLSID *classId) override { return CSource::GetClassID(classId); }

    // IPersistPropertyBag
    HRESULT InitNew() override { return S_OK; }
    // The settings are parsed into a copy of the format, so any rejected value leaves the stream's
    // format untouched.
    HRESULT Load(IPropertyBag *bag, IErrorLog *) override {
        if (!bag) return E_POINTER;
        return ExceptionBarrier([&] {
            std::lock_guard lock(StateLock());
            TestAudioFormat f = stream_->Format();
            HRESULT hr = S_OK;
            const auto integer = [&](const char16_t *name, auto &field, LONGLONG low,
                                     LONGLONG high) {
                // A name ReadSetting yields nothing for keeps its current value; hr, which is
                // passed by reference, is examined only after every name has been read.
                const auto text = ReadSetting(bag, name, hr);
                if (!text) return true;
                const auto v = ParseInteger(*text);
                if (!v || *v < low || *v > high) return false;
                // The value is cast to the field's own type only after its bounds were checked, so
                // the narrowing stays in range.
                field = static_cast<std::remove_reference_t<decltype(field)>>(*v);
                return true;
            };
            // bufferTime is held in 100-ns units, 10,000 per millisecond, so 100000 becomes 10;
            // the bag carries whole milliseconds.
            LONGLONG bufferMs = f.bufferTime / 10'000;
            // The checks stop at the first value that is missing a number or out of range.
            if (!integer(u"rate", f.rate, 8000, 192000) || !integer(u"bits", f.bits, 16, 24) ||
                !integer(u"channels", f.channels, 1, 8) || !integer(u"buffer", bufferMs, 1, 1000) ||
                !integer(u"count", f.sampleCount, 0, std::numeric_limits<LONGLONG>::max()))
                return E_INVALIDARG;
            if (FAILED(hr)) return hr;
            f.bufferTime = bufferMs * 10'000;
            if (!ValidFormat(f)) return E_INVALIDARG;
            // State is checked only after parsing, so a malformed bag reports E_INVALIDARG even
            // while the filter is running or connected.
            if (!IsStopped()) return VFW_E_NOT_STOPPED;
            if (stream_->IsConnected()) return VFW_E_ALREADY_CONNECTED;
            stream_->SetFormat(f);
            return S_OK;
        });
    }
    HRESULT Save(IPropertyBag *bag, BOOL, BOOL) override {
        if (!bag) return E_POINTER;
        return ExceptionBarrier([&] {
            std::lock_guard lock(StateLock());
            const TestAudioFormat &f = stream_->Format();
            // The buffer length is written in whole milliseconds, truncated by the division.
            const std::pair<const char16_t *, std::string> values[] = {
                {u"rate", std::to_string(f.rate)},
                {u"bits", std::to_string(f.bits)},
                {u"channels", std::to_string(f.channels)},
                {u"buffer", std::to_string(f.bufferTime / 10'000)},
                {u"count", std::to_string(f.sampleCount)}};
            // Writing stops at the first failure, and the values already written stay in the bag.
            for (const auto &[name, text] : values) {
                const HRESULT hr = WriteSetting(bag, name, text);
                if (FAILED(hr)) return hr;
            }
            return S_OK;
        });
    }

private:
    TestAudioStream *stream_;
};

HRESULT MakeTestAudioSource(IUnknown *outer, const TestAudioFormat &format, REFIID riid,
                            void **object) {
    // The out pointer is cleared before validation, so it is null on every failure path.
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!ValidFormat(format)) return E_INVALIDARG;
    return HandOutNewObject(outer, riid, object,
                            [&] { return new TestAudioSource(outer, format); });
}

// Creatable by class id (with the default format) once the library is loaded.
struct ClassRegistration {
    // Constructing the namespace-scope object below registers the factory when the library loads;
    // every object made this way starts from a default TestAudioFormat.
    ClassRegistration() {
        com::RegisterBuiltinClass(
            CLSID_VexTestAudioSource, [](IUnknown *outer, REFIID riid, void **object) {
                return MakeTestAudioSource(outer, TestAudioFormat{}, riid, object);
            });
    }
};
const ClassRegistration gClassRegistration;

}  // namespace

// Channel 0 plays 1000 Hz and channel 7 plays 8000 Hz.
double TestToneFrequency(int channel) {
    return 1000.0 * (channel + 1);
}

// Objects made this way are never aggregated, because the outer pointer is null.
HRESULT CreateTestAudioSource(const TestAudioFormat &format, REFIID riid, void **object) {
    return MakeTestAudioSource(nullptr, format, riid, object);
}

}  // namespace vex::media
