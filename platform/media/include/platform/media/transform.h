// CTransformFilter: one input pin, one output pin, one output sample per input sample.
// CTransInPlaceFilter: changes samples where they are and passes them on.
//
// Hooks of CTransformFilter (the pins call them; S_OK accepts):
//   CheckInputType(in)            required   may the input take this type?
//   CheckTransform(in, out)       required   may this input type become this output type?
//   GetMediaType(n, out)          required   the n-th output type (the input is connected);
//                                            VFW_S_NO_MORE_ITEMS past the last
//   DecideBufferSize(alloc, req)  required   size the output allocator (SetProperties)
//   Transform(in, out)            required   fill `out` from `in`; S_FALSE drops the sample
//                                            (CTransInPlaceFilter supplies it)
//   SetMediaType(dir, type)       optional   a connection type was set; default S_OK
//   CheckConnect(dir, pin)        optional   default S_OK
//   CompleteConnect(dir, pin)     optional   default S_OK
//   BreakConnect(dir)             optional   default S_OK
//   StartStreaming()              optional   on leaving Stopped; default S_OK
//   StopStreaming()               optional   on entering Stopped, after the last Receive; S_OK
//   Receive(in)                   optional   the data path: output buffer, copy of the
//                                            sample's times and flags, Transform, Deliver
//   EndOfStream()                 optional   default: passes it downstream
//   BeginFlush(), EndFlush()      optional   default: pass them downstream
//   NewSegment(start, stop, rate) optional   default: passes it downstream
//   AlterQuality(q)               optional   a quality message from downstream; S_FALSE (the
//                                            default) passes it on upstream, S_OK keeps it
// Counting (IPinCounters on both pins, for vexgraph): the input pin counts the samples it
// takes (passed) and the samples the filter drops (a Transform answering S_FALSE, or
// CountDropped()); the output pin counts what Deliver passes and what downstream refuses.
// Quality: a message to the output pin goes to AlterQuality, then up through the input pin;
// the filter sends one of its own (it cannot keep up: Famine) with NotifyQualityUpstream.
// The output pin can connect only after the input pin (its types come from the input's).
// Stop: input inactive (decommit: upstream GetBuffer returns), then the streaming lock (the
// running Receive finishes), then output inactive and StopStreaming.
#pragma once

#include <platform/media/pins.h>
#include <platform/media/seeking.h>

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
public:
    CTransformInputPin(CTransformFilter *filter, const char16_t *name = u"XForm In");
    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT SetMediaType(const CMediaType *type) override;
    HRESULT CheckConnect(IPin *pin) override;
    HRESULT CompleteConnect(IPin *receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample *sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    vex::media::PinCounters &Counters() { return counters_; }

private:
    CTransformFilter *transform_;
    vex::media::PinCounters counters_{GetOwner()};
};

class CTransformOutputPin : public CBaseOutputPin {
public:
    CTransformOutputPin(CTransformFilter *filter, const char16_t *name = u"XForm Out");
    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT GetMediaType(int position, CMediaType *type) override;
    HRESULT SetMediaType(const CMediaType *type) override;
    HRESULT CheckConnect(IPin *pin) override;
    HRESULT CompleteConnect(IPin *receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    // IMediaSeeking passes through to the pin upstream of the input.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;
    // A quality message from downstream: the filter's AlterQuality, then upstream.
    HRESULT Notify(IBaseFilter *sender, Quality q) override;

    vex::media::PinCounters &Counters() { return counters_; }

private:
    CTransformFilter *transform_;
    CPosPassThru position_;
    vex::media::PinCounters counters_{GetOwner()};
};

class CTransformFilter : public CBaseFilter {
public:
    CTransformFilter(const char *name, IUnknown *outer, REFCLSID clsid);
    ~CTransformFilter() override;

    int GetPinCount() override { return 2; }
    CBasePin *GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    virtual HRESULT CheckInputType(const CMediaType *in) = 0;
    virtual HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType *out) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) = 0;
    virtual HRESULT Transform(IMediaSample *in, IMediaSample *out) = 0;

    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType *type);
    virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin *pin);
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin *receivePin);
    virtual HRESULT BreakConnect(PIN_DIRECTION direction);
    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    virtual HRESULT Receive(IMediaSample *in);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    virtual HRESULT AlterQuality(const Quality &q);

    CTransformInputPin *InputPin() const { return input_; }
    CTransformOutputPin *OutputPin() const { return output_; }

protected:
    // An output buffer carrying the input sample's times, media times and flags.
    HRESULT InitializeOutputSample(IMediaSample *in, IMediaSample **out);
    // Counts a sample the filter took and let go without output (its input pin's "dropped").
    void CountDropped();
    // Sends a quality message of this filter upstream, through the input pin.
    HRESULT NotifyQualityUpstream(const Quality &q);

    CTransformInputPin *input_;
    CTransformOutputPin *output_;
    // Guarded by the state lock: StartStreaming has run and StopStreaming has not.
    bool streaming_ = false;
};

// Hooks of CTransInPlaceFilter beyond CTransformFilter's:
//   Transform(sample)   required   change the sample in place; S_FALSE drops it
//   CheckInputType      required   (inherited)
// Supplied: CheckTransform (the same type in and out; while connected, a new input type that
// the downstream pin accepts, for a format change passed on with the sample), GetMediaType (the
// input's type), DecideBufferSize (the input's allocator sizes, else one buffer of the sample
// size), Receive (in place; a read-only input sample is first copied into an output buffer).
class CTransInPlaceFilter : public CTransformFilter {
public:
    CTransInPlaceFilter(const char *name, IUnknown *outer, REFCLSID clsid);

    virtual HRESULT Transform(IMediaSample *sample) = 0;

    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override;
    HRESULT GetMediaType(int position, CMediaType *out) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    HRESULT Receive(IMediaSample *in) override;

private:
    HRESULT Transform(IMediaSample *, IMediaSample *) final { return E_UNEXPECTED; }
};
