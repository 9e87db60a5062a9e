// Seeking through a graph: the pieces a filter author uses so that IMediaSeeking called on a
// renderer (usually by the graph manager) reaches the source that can reposition.
//
//   CPosPassThru    IMediaSeeking that forwards every call to the pin connected to a given
//                   input pin (transforms expose it on their output pin, renderers on the
//                   filter). VFW_E_NOT_CONNECTED while that pin is unconnected, E_NOTIMPL when
//                   the upstream pin does not seek.
//   CSourceSeeking  IMediaSeeking of a source pin: keeps duration, start, stop and rate,
//                   handles the positioning flags and time formats (TIME_FORMAT_MEDIA_TIME, and
//                   TIME_FORMAT_FRAME when FrameTime() is not 0), and calls the hooks below.
//
// Hooks of CSourceSeeking (called after the fields changed, without the seeking lock held):
//   ChangeStart()   required   the start moved: flush, reposition and start again (see
//                              CSourceStream::RestartStreaming)
//   ChangeStop()    optional   the stop moved; default S_OK (read StopTime() as you push)
//   ChangeRate()    optional   the rate changed; default S_OK, rates <= 0 are refused first
//   FrameTime()     optional   the time of one frame, for TIME_FORMAT_FRAME; default 0 (none)
#pragma once

#include <platform/media/cunknown.h>
#include <platform/media/guids.h>
#include <platform/media/interfaces.h>

#include <mutex>

class CPosPassThru : public CUnknown, public IMediaSeeking {
public:
    // `input` is the filter's input pin (not referenced: the pass-through belongs to its filter).
    CPosPassThru(const char *name, IUnknown *outer, IPin *input);

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    HRESULT GetCapabilities(DWORD *capabilities) override;
    HRESULT CheckCapabilities(DWORD *capabilities) override;
    HRESULT IsFormatSupported(const GUID *format) override;
    HRESULT QueryPreferredFormat(GUID *format) override;
    HRESULT GetTimeFormat(GUID *format) override;
    HRESULT IsUsingTimeFormat(const GUID *format) override;
    HRESULT SetTimeFormat(const GUID *format) override;
    HRESULT GetDuration(LONGLONG *duration) override;
    HRESULT GetStopPosition(LONGLONG *stop) override;
    HRESULT GetCurrentPosition(LONGLONG *current) override;
    HRESULT ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                              const GUID *sourceFormat) override;
    HRESULT SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                         DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG *current, LONGLONG *stop) override;
    HRESULT GetAvailable(LONGLONG *earliest, LONGLONG *latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double *rate) override;
    HRESULT GetPreroll(LONGLONG *preroll) override;

protected:
    // The upstream pin's IMediaSeeking, or the failure to report.
    HRESULT Upstream(vex::ComPtr<IMediaSeeking> &seeking);

private:
    IPin *input_;
};

class CSourceSeeking : public IMediaSeeking {
public:
    CSourceSeeking() = default;
    virtual ~CSourceSeeking() = default;

    HRESULT GetCapabilities(DWORD *capabilities) override;
    HRESULT CheckCapabilities(DWORD *capabilities) override;
    HRESULT IsFormatSupported(const GUID *format) override;
    HRESULT QueryPreferredFormat(GUID *format) override;
    HRESULT GetTimeFormat(GUID *format) override;
    HRESULT IsUsingTimeFormat(const GUID *format) override;
    HRESULT SetTimeFormat(const GUID *format) override;
    HRESULT GetDuration(LONGLONG *duration) override;
    HRESULT GetStopPosition(LONGLONG *stop) override;
    HRESULT GetCurrentPosition(LONGLONG *current) override;
    HRESULT ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                              const GUID *sourceFormat) override;
    HRESULT SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                         DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG *current, LONGLONG *stop) override;
    HRESULT GetAvailable(LONGLONG *earliest, LONGLONG *latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double *rate) override;
    HRESULT GetPreroll(LONGLONG *preroll) override;

    // The segment in 100 ns units, for the pushing thread.
    REFERENCE_TIME StartTime() const;
    REFERENCE_TIME StopTime() const;
    double Rate() const;

protected:
    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop();
    virtual HRESULT ChangeRate();
    virtual REFERENCE_TIME FrameTime() const;

    // A new duration (the stop follows it while it was at the end). 0 capabilities: no seeking.
    void SetDuration(REFERENCE_TIME duration, DWORD capabilities);

private:
    HRESULT ToMediaTime(LONGLONG value, const GUID &format, REFERENCE_TIME &time) const;
    HRESULT FromMediaTime(REFERENCE_TIME time, const GUID &format, LONGLONG &value) const;

    mutable std::mutex seekLock_;
    // Guarded by seekLock_:
    REFERENCE_TIME duration_ = 0;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    double rate_ = 1.0;
    DWORD capabilities_ = 0;
    GUID timeFormat_ = TIME_FORMAT_MEDIA_TIME;
};
