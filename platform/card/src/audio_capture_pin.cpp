// The audio pin: 10 ms buffers of PCM stereo on the card's sound clock (its own drift), with
// the same rules as the picture: late buffers are dropped, buffers lost on the bus mark the next
// one as a discontinuity, and nothing is delivered without a signal, with the signal's rate or
// sample width differing from the connection's, or with the card unplugged.
#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "capture_pins.h"

namespace vex::card {
namespace {

// Both tones complete a whole number of cycles each second, so they repeat exactly every second;
// at 48000 Hz a 480-sample buffer holds 10 cycles on the left and 20 on the right.
constexpr double kToneHz[2] = {1000.0, 2000.0};  // left, right
constexpr double kAmplitude = 0.5;
constexpr LONGLONG kRingBuffers = 10;  // the newest 100 ms

// Buffer k holds the samples [k * rate / 100, (k + 1) * rate / 100).
LONGLONG FirstSample(LONGLONG k, int rate) {
    // Integer bounds let neighbouring buffers share their edge with no gap or overlap: at 44100
    // Hz, buffer 3 is [1323, 1764), which is 441 samples.
    return k * rate / 100;
}

}  // namespace

AudioCapturePin::AudioCapturePin(CaptureFilter *filter)
    : CSourceStream("card audio pin", filter, u"Audio"),
      card_(filter),
      pacer_(*filter, *this, kRingBuffers, Pacing()) {}

CapturePacer::Stream AudioCapturePin::Pacing() {
    // The rate and width are fixed while the pin is active.
    return {
        .fits =
            [this](const CardState &c) {
                // rate_ and bits_ are the connection's values, set by SetMediaType; no buffer fits
                // while the card's rate or width differs from them.
                return c.signal != kNoSignal && AudioRateHertz(c.audioRateCode) == rate_ &&
                       c.AudioBits() == bits_;
            },
        .driftPpm = [](const CardState &c) { return c.audioDriftPpm; },
        .startOf =
            [this](LONGLONG k, int ppm) {
                // Buffer k starts at the time of its first sample, with drift applied: at 48000 Hz
                // buffer 1 starts at sample 480, which is 100000 units nominal and 99990 at +100
                // ppm.
                return DriftedTime(FirstSample(k, rate_), 10'000'000LL, rate_, ppm);
            },
        .lost = nullptr,
    };
}

HRESULT AudioCapturePin::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IKsPropertySet::iid)
        return GetInterface(static_cast<IKsPropertySet *>(this), object);
    return CSourceStream::NonDelegatingQueryInterface(riid, object);
}

// For 48000 Hz and 16 bits, the block is 4 bytes and the rate is 192000 bytes a second; the sample
// size is one stereo block.
CMediaType AudioCapturePin::TypeOf(int rate, int bits) {
    CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    type.SetFormatType(FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = 1;  // PCM
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = static_cast<DWORD>(rate);
    wfx.wBitsPerSample = static_cast<WORD>(bits);
    wfx.nBlockAlign = static_cast<WORD>(2 * bits / 8);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    type.SetSampleSize(wfx.nBlockAlign);
    type.SetFormat(&wfx, sizeof wfx);
    return type;
}

HRESULT AudioCapturePin::GetMediaType(CMediaType *type) {
    return vex::ExceptionBarrier([&] {
        CardState c;
        // An absent or unplugged card does not fail the call: the type is then built from a
        // default-constructed state.
        if (!card_->CardRecord(c)) c = CardState{};
        *type = TypeOf(AudioRateHertz(c.audioRateCode), c.AudioBits());
        return S_OK;
    });
}

namespace {
// Accepts stereo PCM at one of the three card rates, with 16 or 24 bits and a matching block of 4
// or 6 bytes. The header is copied out, so pbFormat needs no alignment, and rate and bits are
// written even when the answer is false.
bool FormatOfType(const AM_MEDIA_TYPE &type, int &rate, int &bits) {
    if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM ||
        type.formattype != FORMAT_WaveFormatEx || type.cbFormat < sizeof(WAVEFORMATEX) ||
        !type.pbFormat)
        return false;
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, type.pbFormat, sizeof wfx);
    rate = static_cast<int>(wfx.nSamplesPerSec);
    bits = wfx.wBitsPerSample;
    return wfx.wFormatTag == 1 && wfx.nChannels == 2 && AudioRateCode(rate) != 0 &&
           (bits == 16 || bits == 24) && wfx.nBlockAlign == 2 * bits / 8;
}
}  // namespace

HRESULT AudioCapturePin::CheckMediaType(const CMediaType *type) {
    int rate = 0, bits = 0;
    return FormatOfType(*type, rate, bits) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AudioCapturePin::SetMediaType(const CMediaType *type) {
    const HRESULT hr = CSourceStream::SetMediaType(type);
    // The connection's rate and width are taken only from a type the base class accepted.
    if (SUCCEEDED(hr)) FormatOfType(*type, rate_, bits_);
    return hr;
}

HRESULT AudioCapturePin::DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) {
    // A rate of 0 means no format has been set, so no buffer size can be worked out.
    if (rate_ == 0) return E_UNEXPECTED;
    // One 10 ms buffer, with samples rounded up: 44100 Hz at 24 bits gives 441 * 2 * 3 = 2646
    // bytes, and 48000 Hz at 16 bits gives 1920.
    const LONG bytes = (rate_ + 99) / 100 * 2 * bits_ / 8;
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = std::max<LONG>(want.cBuffers, 8);
    want.cbBuffer = std::max(want.cbBuffer, bytes);
    if (want.cbAlign <= 0) want.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may grant less than was asked for; a buffer that cannot hold 10 ms of audio is
    // refused.
    return actual.cbBuffer >= bytes ? S_OK : E_FAIL;
}

HRESULT AudioCapturePin::OnThreadCreate() {
    // The value given to Restart differs per card: it is the constant XOR (card index + 1).
    pacer_.Restart(0xD1B54A32D192ED03ULL ^ static_cast<uint64_t>(card_->Card() + 1));
    return S_OK;
}

HRESULT AudioCapturePin::FillBuffer(IMediaSample *sample) {
    const int rate = rate_, bits = bits_;  // fixed while the pin is active
    CardState c;
    // S_FALSE ends the stream: the base class's delivery loop stops and sends end-of-stream.
    if (!pacer_.WaitForUnit(c)) return S_FALSE;
    const LONGLONG first = FirstSample(pacer_.Unit(), rate),
                   count = FirstSample(pacer_.Unit() + 1, rate) - first;
    const int bytesPerSample = bits / 8;
    const LONG size = static_cast<LONG>(count * 2 * bytesPerSample);
    if (sample->GetSize() < size) return VFW_E_BUFFER_OVERFLOW;
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    // Half of full scale, giving peaks of 16383.5 for 16 bits and 4194303.5 for 24 bits before
    // rounding.
    const double scale = kAmplitude * (bits == 16 ? 32767.0 : 8388607.0);
    // Taking the index modulo rate keeps the sine argument small on long runs. It changes no
    // value, because both tones finish whole cycles each second.
    for (LONGLONG i = 0; i < count; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            // The phase from the sample's absolute index keeps buffers seamless.
            const double phase =
                2 * std::numbers::pi * kToneHz[ch] * static_cast<double>((first + i) % rate) / rate;
            const auto v = static_cast<int32_t>(std::lround(std::sin(phase) * scale));
            // Samples are interleaved left then right, low byte first; for 24 bits the low three
            // bytes of the two's-complement value are kept, and these carry the sign.
            BYTE *p = data + (i * 2 + ch) * bytesPerSample;
            for (int b = 0; b < bytesPerSample; ++b)
                p[b] = static_cast<BYTE>(static_cast<uint32_t>(v) >> (8 * b));
        }
    }
    sample->SetActualDataLength(size);
    // Media times count samples: buffer 3 at 44100 Hz spans samples 1323 to 1764.
    LONGLONG mediaStart = first, mediaStop = first + count;
    sample->SetMediaTime(&mediaStart, &mediaStop);
    pacer_.Delivered(sample);
    return S_OK;
}

HRESULT AudioCapturePin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
    return E_NOTIMPL;
}

HRESULT AudioCapturePin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD length,
                             DWORD *returned) {
    return GetPinCategory(PIN_CATEGORY_CAPTURE, set, id, data, length, returned);
}

HRESULT AudioCapturePin::QuerySupported(REFGUID set, DWORD id, DWORD *support) {
    if (!support) return E_POINTER;
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

}  // namespace vex::card
