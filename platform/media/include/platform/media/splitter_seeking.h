// IMediaSeeking on the output pins of a filter that splits a file into streams. Every output
// seeks the whole file, in media time only, so the pins' calls all go to the filter's one
// position (ISplitterPositions).
#pragma once

#include <platform/media/guids.h>
#include <platform/media/interfaces.h>

// What the splitting filter provides: the file's length and the position shared by its pins.
struct ISplitterPositions {
    virtual REFERENCE_TIME Duration() = 0;
    virtual void Positions(REFERENCE_TIME *current, REFERENCE_TIME *stop) = 0;
    virtual HRESULT Seek(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                         DWORD stopFlags) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual double Rate() = 0;

protected:
    ~ISplitterPositions() = default;
};

class CSplitterSeeking : public IMediaSeeking {
public:
    // With `lengthNeeded`, a file whose length is unknown (a duration of 0) cannot be
    // positioned in: no capabilities, and GetDuration answers E_NOTIMPL.
    CSplitterSeeking(ISplitterPositions *file, bool lengthNeeded)
        : file_(file), lengthNeeded_(lengthNeeded) {}
    virtual ~CSplitterSeeking() = default;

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

private:
    bool Positionable() { return !lengthNeeded_ || file_->Duration() > 0; }

    ISplitterPositions *file_;
    bool lengthNeeded_;
};
