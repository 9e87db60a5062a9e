// The audio renderers: PCM to the sound server (or the silent sink), software volume and
// balance, and a reference clock that follows the played position.
#include <platform/base/exception_barrier.h>
#include <platform/media/audio_renderers.h>
#include <platform/media/clock.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/errors.h>
#include <platform/media/guids.h>
#include <platform/media/renderer.h>
#include <platform/media/trace.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio_output.h"
#include "pcm_gain.h"

namespace vex::media {
namespace {

using detail::AudioOutput;
using detail::PcmFormat;

// Accepts only audio described by a WAVEFORMATEX block, 16 or 24 bits, 1 or 2 channels, at 32000,
// 44100 or 48000 Hz. The header is copied out with memcpy rather than read through a cast of
// pbFormat. Returns false without touching `pcm` on any other type.
bool PcmOf(const CMediaType *type, PcmFormat *pcm) {
    if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx ||
        type->cbFormat < sizeof(WAVEFORMATEX) || !type->pbFormat)
        return false;
    WAVEFORMATEX wf;
    std::memcpy(&wf, type->pbFormat, sizeof wf);
    // An extensible header counts as PCM only when the block is large enough for
    // WAVEFORMATEXTENSIBLE; only its size is checked here.
    const bool pcmTag =
        wf.wFormatTag == WAVE_FORMAT_PCM ||
        (wf.wFormatTag == WAVE_FORMAT_EXTENSIBLE && type->cbFormat >= sizeof(WAVEFORMATEXTENSIBLE));
    if (!pcmTag || (wf.wBitsPerSample != 16 && wf.wBitsPerSample != 24)) return false;
    if (wf.nChannels < 1 || wf.nChannels > 2) return false;
    if (wf.nSamplesPerSec != 32000 && wf.nSamplesPerSec != 44100 && wf.nSamplesPerSec != 48000)
        return false;
    // The block must be exactly one frame. Stereo 24-bit gives 2*24/8 = 6 bytes, so a header
    // claiming 8 is refused, since DoRenderSample cuts data at BytesPerFrame.
    if (wf.nBlockAlign != wf.nChannels * wf.wBitsPerSample / 8) return false;
    pcm->rate = static_cast<int>(wf.nSamplesPerSec);
    pcm->channels = wf.nChannels;
    pcm->bits = wf.wBitsPerSample;
    return true;
}

// One class serves both audio renderer ids. DoRenderSample copies each sample to scratch_, applies
// the gains and hands it to output_, whose Write blocks while outputLock_ is held and so paces the
// stream. The clock reads a separately locked copy, current_, so GetTime never waits behind a
// blocked Write. cancel_ lets Stop break such a wait.
class AudioRenderer final : public CBaseRenderer, public IBasicAudio, public IReferenceClock {
public:
    AudioRenderer(const char *name, IUnknown *outer, REFCLSID clsid)
        : CBaseRenderer(name, outer, clsid, u"Audio Input pin (rendered)"), streamName_(name) {}

    ~AudioRenderer() override { CloseOutput(); }

    // The IUnknown calls go to GetOwner(), so all of the renderer's interfaces share one identity
    // and one reference count.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    // IBasicAudio and IReferenceClock are answered here; every other interface goes to the base
    // renderer.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IBasicAudio::iid) return GetInterface(static_cast<IBasicAudio *>(this), object);
        if (riid == IReferenceClock::iid)
            return GetInterface(static_cast<IReferenceClock *>(this), object);
        return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
    }

    // The graph's clock is kept for GetSyncSource only: samples are written as they come and
    // the device's buffer paces them, so the base class must not hold them to a clock.
    HRESULT SetSyncSource(IReferenceClock *clock) override {
        // The base class is given no clock, so it renders each sample on arrival; the real clock
        // is kept only to hand back from GetSyncSource.
        std::lock_guard lock(StateLock());
        graphClock_ = clock;
        return CBaseRenderer::SetSyncSource(nullptr);
    }
    HRESULT GetSyncSource(IReferenceClock **clock) override {
        // Returns S_OK with a null clock when none was set; otherwise the caller receives an added
        // reference.
        if (!clock) return E_POINTER;
        std::lock_guard lock(StateLock());
        *clock = graphClock_.Get();
        if (*clock) (*clock)->AddRef();
        return S_OK;
    }

    HRESULT CheckMediaType(const CMediaType *type) override {
        PcmFormat pcm;
        return PcmOf(type, &pcm) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Only a change of rate, channels or bits drops the open output; the same format keeps the
    // stream playing. The reopen happens lazily in DoRenderSample.
    HRESULT SetMediaType(const CMediaType *type) override {
        PcmFormat pcm;
        if (!PcmOf(type, &pcm)) return VFW_E_TYPE_NOT_ACCEPTED;
        std::lock_guard lock(outputLock_);
        if (output_ && (pcm.rate != format_.rate || pcm.channels != format_.channels ||
                        pcm.bits != format_.bits)) {
            // A new format mid-stream: reopen at the next write.
            output_.reset();
            // Publish makes the clock stop reading the dropped output at once.
            Publish();
        }
        format_ = pcm;
        return S_OK;
    }

    HRESULT Stop() override {
        // cancel_ is set first so that a Write waiting for room in DoRenderSample gives up and
        // releases outputLock_, which CloseOutput below must take.
        cancel_ = true;
        const HRESULT hr = CBaseRenderer::Stop();
        CloseOutput();
        return hr;
    }
    HRESULT Pause() override {
        // Clears a cancel left by Stop so that writes may go through again.
        cancel_ = false;
        const HRESULT hr = CBaseRenderer::Pause();
        if (FAILED(hr)) return hr;
        std::lock_guard lock(outputLock_);
        // A corked output keeps what it has queued. With playing_ false, the clock stops following
        // the played position and runs on the machine's clock.
        if (output_) output_->Pause(true);
        playing_ = false;
        return hr;
    }
    HRESULT Run(REFERENCE_TIME start) override {
        cancel_ = false;
        {
            std::lock_guard lock(outputLock_);
            // playing_ is set under outputLock_, so an output opened by a concurrent
            // DoRenderSample starts uncorked.
            playing_ = true;
            if (output_) output_->Pause(false);
        }
        return CBaseRenderer::Run(start);
    }

    HRESULT DoRenderSample(IMediaSample *sample) override {
        BYTE *data = nullptr;
        // Samples with no buffer or no data are dropped with S_OK, which keeps the stream running.
        if (FAILED(sample->GetPointer(&data))) return S_OK;
        const LONG length = sample->GetActualDataLength();
        if (length <= 0) return S_OK;
        {
            // typeLock_ is taken before SetMediaType takes outputLock_, giving one lock order for
            // an in-band type change.
            std::lock_guard lock(typeLock_);
            AM_MEDIA_TYPE *changed = nullptr;
            if (sample->GetMediaType(&changed) == S_OK && changed) {
                CMediaType type(*changed);
                DeleteMediaType(changed);
                if (FAILED(SetMediaType(&type))) {
                    // A refused in-band type aborts the graph, not just this sample.
                    NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
                    return VFW_E_TYPE_NOT_ACCEPTED;
                }
            }
        }
        std::lock_guard lock(outputLock_);
        // Checked under the lock, so a sample arriving after Stop has set cancel_ opens no new
        // output.
        if (cancel_.load()) return S_OK;
        if (!output_) OpenOutputLocked();
        // Whole frames only: a stray partial frame would shift the channels from then on.
        const LONG whole = length - length % format_.BytesPerFrame();
        if (whole <= 0) return S_OK;
        // The gain is applied to a copy, so the sample's buffer is left unchanged. assign keeps
        // scratch_'s capacity from call to call.
        scratch_.assign(data, data + whole);
        detail::ApplyGain(scratch_.data(), scratch_.size(), format_.bits, format_.channels,
                          gains_[0].load(), gains_[1].load());
        // A false return from a cancelled Write is not a failure; only a failed output is
        // replaced. The silent sink is corked to match playing_ and the same chunk is written
        // again, so the pace does not skip.
        if (!output_->Write(scratch_.data(), scratch_.size(), cancel_) && !cancel_.load() &&
            output_->Failed()) {
            // The server went away: keep the pace on the silent sink.
            SayOnce("the sound server went away; playing on silently");
            output_ = detail::OpenSilentOutput(format_);
            output_->Pause(!playing_);
            Publish();
            output_->Write(scratch_.data(), scratch_.size(), cancel_);
        }
        return S_OK;
    }

    // IDispatch: not offered through automation.
    HRESULT GetTypeInfoCount(UINT *count) override {
        if (count) *count = 0;
        return E_NOTIMPL;
    }
    HRESULT GetTypeInfo(UINT, LCID, void **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPWSTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, void *, VARIANT *, void *, UINT *) override {
        return E_NOTIMPL;
    }

    // IBasicAudio
    HRESULT put_Volume(LONG volume) override {
        // Volume is in hundredths of a decibel, from -10000 (silence) to 0 (full level).
        if (volume < -10000 || volume > 0) return E_INVALIDARG;
        volume_ = volume;
        UpdateGains();
        return S_OK;
    }
    HRESULT get_Volume(LONG *volume) override {
        if (!volume) return E_POINTER;
        *volume = volume_.load();
        return S_OK;
    }
    HRESULT put_Balance(LONG balance) override {
        // Negative balance attenuates the right channel, positive the left; ±10000 silences that
        // side.
        if (balance < -10000 || balance > 10000) return E_INVALIDARG;
        balance_ = balance;
        UpdateGains();
        return S_OK;
    }
    HRESULT get_Balance(LONG *balance) override {
        if (!balance) return E_POINTER;
        *balance = balance_.load();
        return S_OK;
    }

    // IReferenceClock
    HRESULT GetTime(REFERENCE_TIME *time) override {
        if (!time) return E_POINTER;
        *time = ClockTime();
        return S_OK;
    }
    // The offset maps our time onto system time as it stands now. Example: ours 5,000,000 and
    // system 12,000,000 give an offset of -7,000,000, so base+stream 6,000,000 waits until system
    // time 13,000,000. The offset is fixed when advised and later drift is not followed.
    HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                       DWORD_PTR *cookie) override {
        // The machine's clock does the waiting, at the system time that matches ours now.
        const REFERENCE_TIME offset = ClockTime() - SystemClock::Now();
        return Timer()->AdviseTime(baseTime + streamTime - offset, 0, event, cookie);
    }
    HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                           HSEMAPHORE semaphore, DWORD_PTR *cookie) override {
        // Only the start moves by the offset; the period is kept in the system clock's units.
        const REFERENCE_TIME offset = ClockTime() - SystemClock::Now();
        return Timer()->AdvisePeriodic(startTime - offset, periodTime, semaphore, cookie);
    }
    HRESULT Unadvise(DWORD_PTR cookie) override { return Timer()->Unadvise(cookie); }

private:
    // Tries the sound server first and falls back to the silent sink with the reason. Either way
    // the new output is corked unless playing_, and published to the clock. outputLock_ must be
    // held.
    void OpenOutputLocked() {
        std::string why;
        output_ = detail::OpenServerOutput(format_, streamName_, &why);
        if (!output_) {
            SayOnce("no sound server (" + why + "); playing silently");
            output_ = detail::OpenSilentOutput(format_);
        }
        output_->Pause(!playing_);
        Publish();
    }

    // The output the clock reads (outputLock_ held).
    void Publish() {
        std::lock_guard current(currentLock_);
        // current_ shares ownership, so the clock can keep reading an output that output_ has
        // already dropped until its next call.
        current_ = output_;
    }

    // Also run by the destructor, so any output is released before the members go.
    void CloseOutput() {
        std::lock_guard lock(outputLock_);
        output_.reset();
        playing_ = false;
        Publish();
    }

    // Every message goes to the media trace; only the renderer's first one reaches stderr.
    void SayOnce(const std::string &what) {
        kMediaTrace.Write(streamName_, ": ", what);
        if (!said_.exchange(true))
            std::fprintf(stderr, "%s: %s\n", streamName_.c_str(), what.c_str());
    }

    // Converts hundredths of a dB to linear: volume -2000 gives 10^-1 = 0.1. Balance 2000 makes
    // left 0.1 with right 1.0, and -10000 volume or ±10000 balance forces an exact 0.
    void UpdateGains() {
        const double level =
            volume_.load() <= -10000 ? 0.0 : std::pow(10.0, volume_.load() / 2000.0);
        const LONG balance = balance_.load();
        const double left = balance > 0 ? std::pow(10.0, -balance / 2000.0) : 1.0;
        const double right = balance < 0 ? std::pow(10.0, balance / 2000.0) : 1.0;
        gains_[0] = static_cast<float>(level * (balance >= 10000 ? 0.0 : left));
        gains_[1] = static_cast<float>(level * (balance <= -10000 ? 0.0 : right));
    }

    // The clock: the played position of the output while it advances, else the machine's clock
    // running on from the last time given; never backwards.
    REFERENCE_TIME ClockTime() {
        const REFERENCE_TIME now = SystemClock::Now();
        std::lock_guard lock(clockLock_);
        // The candidate runs the machine's clock on from the last result. On the first call,
        // lastSystem_ is 0, so the clock starts at the system time itself.
        REFERENCE_TIME candidate = last_ + (lastSystem_ ? now - lastSystem_ : now);
        REFERENCE_TIME played = 0;
        bool havePlayed = false;
        std::shared_ptr<AudioOutput> output;
        {
            std::lock_guard current(currentLock_);
            output = current_;
        }
        // PlayedTime is asked for only while running. When paused, or while it returns false, the
        // clock runs on the system time.
        if (output && playing_.load()) havePlayed = output->PlayedTime(&played);
        if (output != clockOutput_) {
            // A new output counts from 0: take it up from where the clock is.
            clockOutput_ = output;
            haveBase_ = false;
            lastPlayed_ = 0;
        }
        if (havePlayed) {
            // A stall is no advance of the played position for 100 ms (UNITS/10).
            const bool wasStalled = now - lastAdvance_ >= UNITS / 10;
            // A fresh output, a position that went back, or the card moving again after a stall
            // (while the clock ran on): take the position up from where the clock is.
            if (!haveBase_ || played < lastPlayed_ || (wasStalled && played > lastPlayed_)) {
                // Rebases so the clock continues from where it is. Example: candidate 50,000,000
                // and played 2,000,000 give base 48,000,000, so played 2,100,000 later reads as
                // 50,100,000.
                clockBase_ = candidate - played;
                haveBase_ = true;
            }
            if (played > lastPlayed_) {
                lastPlayed_ = played;
                lastAdvance_ = now;
            }
            // Follow the card while its position moves; it stalls when starved.
            if (now - lastAdvance_ < UNITS / 10) candidate = clockBase_ + played;
        }
        // Never backwards: a rebase or a slower card can only hold the clock still, never lower
        // it.
        if (candidate < last_) candidate = last_;
        last_ = candidate;
        lastSystem_ = now;
        return candidate;
    }

    // The system clock that carries out the advise requests is created on first use under
    // clockLock_.
    SystemClock *Timer() {
        std::lock_guard lock(clockLock_);
        if (!timer_) timer_ = std::make_unique<SystemClock>();
        return timer_.get();
    }

    const std::string streamName_;
    ComPtr<IReferenceClock> graphClock_;  // guarded by the state lock
    // Handed by reference to the output's Write and Drain, which check it while waiting.
    std::atomic<bool> cancel_{false};
    std::atomic<bool> said_{false};
    std::atomic<LONG> volume_{0};
    std::atomic<LONG> balance_{0};
    // Written by put_Volume and put_Balance, read once per sample by DoRenderSample, so no lock is
    // taken for them.
    std::atomic<float> gains_[2] = {1.0f, 1.0f};

    // Serialises in-band type changes between streaming calls.
    std::mutex typeLock_;
    std::mutex outputLock_;
    // Guarded by outputLock_:
    PcmFormat format_;
    std::shared_ptr<AudioOutput> output_;
    // Atomic because ClockTime reads it without outputLock_.
    std::atomic<bool> playing_{false};
    std::vector<BYTE> scratch_;

    std::mutex currentLock_;
    std::shared_ptr<AudioOutput> current_;  // guarded by currentLock_

    std::mutex clockLock_;
    // Guarded by clockLock_:
    REFERENCE_TIME last_ = 0;
    REFERENCE_TIME lastSystem_ = 0;
    REFERENCE_TIME clockBase_ = 0;  // our time at the output's position 0
    bool haveBase_ = false;
    REFERENCE_TIME lastPlayed_ = 0;
    // System time at which the played position last increased; drives the 100 ms stall test.
    REFERENCE_TIME lastAdvance_ = 0;
    // The output the clock's base refers to; a different one resets haveBase_ and lastPlayed_.
    std::shared_ptr<AudioOutput> clockOutput_;
    std::unique_ptr<SystemClock> timer_;
};

}  // namespace

// Both creators build the same renderer, differing only in the name used for the sound stream and
// messages, and in the class id.
HRESULT CreateWaveOutRenderer(IUnknown *outer, REFIID riid, void **object) {
    return HandOutNewObject(outer, riid, object, [&] {
        return new AudioRenderer("WaveOut Renderer", outer, CLSID_AudioRender);
    });
}

HRESULT CreateDSoundRenderer(IUnknown *outer, REFIID riid, void **object) {
    return HandOutNewObject(outer, riid, object, [&] {
        return new AudioRenderer("DSound Renderer", outer, CLSID_DSoundRender);
    });
}

}  // namespace vex::media
