// The crossbar of a card: four inputs (two video, two audio connectors) routed to the video and
// audio decoder outputs that feed the capture filter.
#include "crossbar_filter.h"

#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>

namespace vex::card {
namespace {

// Static description of one crossbar pin, served by get_CrossbarPinInfo and used to pick each
// pin's major media type.
struct CrossbarPinInfo {
    const char16_t *name;
    LONG physicalType;
    LONG related;  // the index of the pin of the other kind on the same connector
};
// Inputs in the crossbar's own numbering; the related pairs are 0 with 2 and 1 with 3, so each
// video connector has an audio partner.
constexpr CrossbarPinInfo kInputs[4] = {
    {u"0: Video SerialDigital In", kPhysConnVideoSerialDigital, 2},
    {u"1: Video ParallelDigital In", kPhysConnVideoParallelDigital, 3},
    {u"2: Audio AESDigital In", kPhysConnAudioAESDigital, 0},
    {u"3: Audio SPDIFDigital In", kPhysConnAudioSPDIFDigital, 1},
};
constexpr CrossbarPinInfo kOutputs[2] = {
    {u"0: Video Decoder Out", kPhysConnVideoDecoder, 1},
    {u"1: Audio Decoder Out", kPhysConnAudioDecoder, 0},
};

// Physical connector types below 0x1000 count as video and all others as audio; both pin classes
// and CanRoute depend on this split.
bool IsVideo(LONG physicalType) {
    return physicalType < 0x1000;
}

// Only checks the major type; Receive answers E_UNEXPECTED because no samples are delivered
// through the crossbar.
class CrossbarInputPin final : public CBaseInputPin {
public:
    CrossbarInputPin(CrossbarFilter *filter, const CrossbarPinInfo &info)
        : CBaseInputPin("crossbar input", filter, info.name),
          major_(IsVideo(info.physicalType) ? MEDIATYPE_AnalogVideo : MEDIATYPE_AnalogAudio) {}
    // Accepts any subtype and format as long as the major type matches the one chosen from the
    // pin's connector.
    HRESULT CheckMediaType(const CMediaType *type) override {
        return type->majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample *) override { return E_UNEXPECTED; }

private:
    GUID major_;
};

class CrossbarOutputPin final : public CBaseOutputPin {
public:
    CrossbarOutputPin(CrossbarFilter *filter, const CrossbarPinInfo &info)
        : CBaseOutputPin("crossbar output", filter, info.name),
          major_(IsVideo(info.physicalType) ? MEDIATYPE_AnalogVideo : MEDIATYPE_AnalogAudio) {}
    HRESULT CheckMediaType(const CMediaType *type) override {
        return type->majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers exactly one type at position 0: the major type with FORMAT_None. Higher positions end
    // the list and negative ones are rejected.
    HRESULT GetMediaType(int position, CMediaType *type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = CMediaType(major_);
        type->SetFormatType(FORMAT_None);
        return S_OK;
    }
    // Asks for a single one-byte buffer because nothing is sent. An alignment of zero or less
    // becomes 1, the rest of the request is passed on unchanged, and the actual properties are not
    // examined.
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request, actual{};
        want.cBuffers = 1;
        want.cbBuffer = 1;
        if (want.cbAlign <= 0) want.cbAlign = 1;
        return allocator->SetProperties(&want, &actual);
    }
    // No samples flow: nothing to commit.
    HRESULT Active() override { return S_OK; }
    HRESULT Inactive() override { return S_OK; }

private:
    GUID major_;
};

}  // namespace

// Pins are created inputs first, then outputs, so GetPin index n is input n for 0-3 and output n-4
// for 4-5.
CrossbarFilter::CrossbarFilter(int card)
    : CBaseFilter("Vexmora Xbar", nullptr, CLSID_VexmoraCrossbar), card_(card) {
    for (const CrossbarPinInfo &info : kInputs)
        pins_.push_back(std::make_unique<CrossbarInputPin>(this, info));
    for (const CrossbarPinInfo &info : kOutputs)
        pins_.push_back(std::make_unique<CrossbarOutputPin>(this, info));
}

CrossbarFilter::~CrossbarFilter() = default;

// Adds IAMCrossbar to what the base filter exposes; every other interface is resolved by
// CBaseFilter.
HRESULT CrossbarFilter::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IAMCrossbar::iid) return GetInterface(static_cast<IAMCrossbar *>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

int CrossbarFilter::GetPinCount() {
    return static_cast<int>(pins_.size());
}

// Any n outside 0 to GetPinCount()-1, including negatives, yields null.
CBasePin *CrossbarFilter::GetPin(int n) {
    return n >= 0 && n < GetPinCount() ? pins_[static_cast<std::size_t>(n)].get() : nullptr;
}

HRESULT CrossbarFilter::get_PinCounts(LONG *outputCount, LONG *inputCount) {
    if (!outputCount || !inputCount) return E_POINTER;
    *outputCount = 2;
    *inputCount = 4;
    return S_OK;
}

// Both indexes are range-checked first. A same-kind pair gives S_OK and a mixed pair gives
// S_FALSE: CanRoute(0, 2) pairs the video decoder with an audio input and returns S_FALSE.
HRESULT CrossbarFilter::CanRoute(LONG outputIndex, LONG inputIndex) {
    if (outputIndex < 0 || outputIndex > 1 || inputIndex < 0 || inputIndex > 3) return E_INVALIDARG;
    return IsVideo(kOutputs[outputIndex].physicalType) == IsVideo(kInputs[inputIndex].physicalType)
               ? S_OK
               : S_FALSE;
}

// Input -1 disconnects the output. Any other input must pass CanRoute, and its S_FALSE is reported
// here as E_INVALIDARG. The new value is stored under routeMutex_, the same lock get_IsRoutedTo
// takes.
HRESULT CrossbarFilter::Route(LONG outputIndex, LONG inputIndex) {
    if (outputIndex < 0 || outputIndex > 1) return E_INVALIDARG;
    if (inputIndex != -1 && CanRoute(outputIndex, inputIndex) != S_OK) return E_INVALIDARG;
    std::lock_guard lock(routeMutex_);
    route_[outputIndex] = inputIndex;
    return S_OK;
}

HRESULT CrossbarFilter::get_IsRoutedTo(LONG outputIndex, LONG *inputIndex) {
    if (!inputIndex) return E_POINTER;
    if (outputIndex < 0 || outputIndex > 1) return E_INVALIDARG;
    std::lock_guard lock(routeMutex_);
    *inputIndex = route_[outputIndex];
    return S_OK;
}

// isInput selects both the table and the bound: 0-3 for inputs, 0-1 for outputs. relatedIndex is
// given in the numbering of the other kind.
HRESULT CrossbarFilter::get_CrossbarPinInfo(BOOL isInput, LONG index, LONG *relatedIndex,
                                            LONG *physicalType) {
    if (!relatedIndex || !physicalType) return E_POINTER;
    const LONG count = isInput ? 4 : 2;
    if (index < 0 || index >= count) return E_INVALIDARG;
    const CrossbarPinInfo &info = isInput ? kInputs[index] : kOutputs[index];
    *relatedIndex = info.related;
    *physicalType = info.physicalType;
    return S_OK;
}

}  // namespace vex::card
