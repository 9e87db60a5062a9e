// CMJPGVideoEncoder: the Motion-JPEG encoder filter. Uncompressed packed YUV 4:2:2 or RGB
// frames in, one Motion-JPEG frame (one image, or two field images) per sample out, through
// one CompressBuffer_MJPG call per sample that reads the input sample and writes the output
// sample directly.
//
// Parameters (IModuleConfig, IPersistStream; vexgraph settings through IPersistPropertyBag)
// take effect when committed while the filter is stopped. Settings are loaded per host program
// at creation and saved at destruction.
#pragma once

#include <module_config/mjpg_enc_filter_config.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/property_bag_persist.h>
#include <platform/media/transform.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "input_format.h"

namespace vex::mjpgfilter {

// The committed parameter values, in store order. A base of its own, so that it exists before
// the configuration base writes the defaults into it.
struct EncoderParamStore {
    std::array<INT, kMJPGEncParamCount> paramStore{};
};

// The encoding arguments that follow from the parameters.
struct EncodeArguments {
    uint32_t flags = 0;
    int32_t quality = 75;
};
EncodeArguments DeriveEncodeArguments(const std::array<INT, kMJPGEncParamCount> &params);

}  // namespace vex::mjpgfilter

class CMJPGVideoEncoder final : private vex::mjpgfilter::EncoderParamStore,
                                public CTransformFilter,
                                public ISpecifyPropertyPages,
                                public CMJPGEncFilterConfig {
public:
    // The class factory's creation routine.
    static CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);

    explicit CMJPGVideoEncoder(IUnknown *outer);
    ~CMJPGVideoEncoder() override;

    // IUnknown, for every interface of the filter.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    // IPersist (of the filter and of its configuration).
    HRESULT GetClassID(CLSID *classId) override;
    // Pin ids: "In" and "Out" besides the pins' names.
    HRESULT FindPin(LPCWSTR id, IPin **pin) override;

    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID *pages) override;

    // Transform hooks.
    HRESULT CheckInputType(const CMediaType *in) override;
    HRESULT CheckTransform(const CMediaType *in, const CMediaType *out) override;
    HRESULT GetMediaType(int position, CMediaType *out) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    HRESULT Transform(IMediaSample *in, IMediaSample *out) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType *type) override;
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin *receivePin) override;
    HRESULT StartStreaming() override;
    HRESULT Receive(IMediaSample *in) override;

    // For tests and diagnostics: the encoding arguments now in force.
    vex::mjpgfilter::EncodeArguments CurrentArguments() const { return arguments_; }
    const vex::mjpgfilter::InputDescription &Input() const { return input_desc_; }

protected:
    HRESULT CheckSettingsVersion() override;
    HRESULT ApplyParams(LONG count, const GUID *paramIds, VARIANT *reason) override;

private:
    class OutputPin;

public:
    class PropertyBag;

private:
    // A sample that carries a new input type: take it when the output can follow, else refuse.
    HRESULT AcceptInputChange(const AM_MEDIA_TYPE &type);
    // A frame that could not be coded: counted, and upstream is told to send less.
    void ReportDroppedFrame(IMediaSample *in);
    // Loads the settings for the host program (or the "Default" ones); saves them.
    void LoadSettings();
    void SaveSettings();

    vex::mjpgfilter::EncodeArguments arguments_;
    // Set while an input type is connected; changed only while stopped, or by the streaming
    // thread for a type carried by a sample.
    vex::mjpgfilter::InputDescription input_desc_;
    // The rate-control record, carried from one sample to the next within a run.
    std::array<int32_t, 2> rateState_{256, 0};
    // An output type to attach to the next output sample after a format change.
    CMediaType announcedType_;
    bool announceType_ = false;
    CMediaType peerType_;  // the output connection's type, as the peer reports it
    std::unique_ptr<PropertyBag> propertyBag_;  // answers IPersistPropertyBag
    std::u16string programKey_;                 // the per-program settings key; empty: none
};
