/*
 * Implements the Motion-JPEG encoder filter on the transform-filter base. Connection checks and
 * output types come from the input_format helpers, parameters become encoding flags and a quality
 * value, and each input sample is compressed straight into one output sample. The description
 * stored by SetMediaType, or replaced by a type carried on a sample, drives Transform. The
 * rate-control record is reset at each run start and after any parameter or accepted format
 * change. A counting output pin records delivered and dropped frames, and frames that cannot be
 * coded are reported upstream as famine.
 */
#include "mjpg_video_encoder.h"

#include <pl_enc_mjpg.h>
#include <platform/base/module.h>
#include <platform/com/runtime.h>
#include <platform/media/errors.h>
#include <platform/registry/registry.h>

#include <algorithm>

#include "encoder_names.h"
#include "encoder_property_bag.h"

using vex::ComPtr;
using vex::mjpgfilter::EncodeArguments;
using vex::mjpgfilter::InputDescription;

namespace vex::mjpgfilter {

// Any nonzero switch value sets its flag. The quality value is copied as it stands, with no range
// check here. Example: with only interlace and rate control nonzero, flags is MJPG_FLAG_FIELDS |
// MJPG_FLAG_RATE_CONTROL and every other switch bit is clear.
EncodeArguments DeriveEncodeArguments(const std::array<INT, kMJPGEncParamCount> &params) {
    struct Switch {
        int index;
        uint32_t flag;
    };
    constexpr Switch kSwitches[] = {
        {kUseInterlaceIndex, MJPG_FLAG_FIELDS},
        {kOneFieldOnlyIndex, MJPG_FLAG_ONE_FIELD},
        {kInvertFieldOrderIndex, MJPG_FLAG_FIELD_ORDER},
        {kInvertAVI1OrderIndex, MJPG_FLAG_SWAP_POLARITY},
        {kEnabledBitrateControlIndex, MJPG_FLAG_RATE_CONTROL},
        {kStrongBitrateControlIndex, MJPG_FLAG_RETRY},
    };
    EncodeArguments a;
    for (const Switch &s : kSwitches)
        if (params[static_cast<std::size_t>(s.index)] != 0) a.flags |= s.flag;
    a.quality = params[kQualityIndex];
    return a;
}

}  // namespace vex::mjpgfilter

namespace {

// What a Famine message asks of the filter upstream when a frame had to be dropped.
constexpr LONG kDropProportion = 750;

// The per-program settings key: the base key followed by the host program's file name; empty
// when the program's path cannot be found.
std::u16string ProgramSettingsKey() {
    // The path is read into a 4096-unit buffer. A failed call, or a result that fills the whole
    // buffer and so may be cut short, yields an empty key.
    std::u16string path(4096, u'\0');
    const DWORD length = GetModuleFileName(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    // Both slash kinds count as separators. A path with none is used whole, and a path ending in a
    // separator gives an empty name and so no key.
    const std::size_t slash = path.find_last_of(u"/\\");
    const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return {};
    return vex::mjpgfilter::SettingsBaseKey() + name;
}

bool KeyExists(const std::u16string &path) {
    vex::UniqueHKey key;
    // The key is opened only to test that it exists, and UniqueHKey closes it again. Because full
    // access is requested, a key the user cannot open that way is treated as absent.
    return RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key.Put()) ==
           ERROR_SUCCESS;
}

}  // namespace

// --- the output pin: counts what it delivers and what the filter drops --------------------

class CMJPGVideoEncoder::OutputPin final : public CTransformOutputPin,
                                           public vex::media::IPinCounters {
public:
    explicit OutputPin(CMJPGVideoEncoder *filter) : CTransformOutputPin(filter) {}

    // These calls go to the owner object, so the pin keeps no reference count of its own. Only
    // NonDelegatingQueryInterface adds the counters interface.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == vex::media::IPinCounters::iid)
            return GetInterface(static_cast<vex::media::IPinCounters *>(this), object);
        return CTransformOutputPin::NonDelegatingQueryInterface(riid, object);
    }
    // The streaming thread increments the counters while any thread may read them. The two atomics
    // are loaded one after the other, not as a single snapshot.
    HRESULT GetCounters(LONGLONG *passed, LONGLONG *dropped) override {
        if (passed == nullptr || dropped == nullptr) return E_POINTER;
        *passed = passed_.load();
        *dropped = dropped_.load();
        return S_OK;
    }

    void CountPassed() { ++passed_; }
    void CountDropped() { ++dropped_; }

private:
    std::atomic<LONGLONG> passed_{0};
    std::atomic<LONGLONG> dropped_{0};
};

// --- construction ---------------------------------------------------------------------------

CUnknown *CMJPGVideoEncoder::CreateInstance(IUnknown *outer, HRESULT *hr) {
    *hr = S_OK;
    return new CMJPGVideoEncoder(outer);
}

CMJPGVideoEncoder::CMJPGVideoEncoder(IUnknown *outer)
    : CTransformFilter("MJPG Video Encoder", outer, CLSID_MJPGVideoEncoder),
      CMJPGEncFilterConfig(CLSID_MJPGVideoEncoder, paramStore.data()),
      propertyBag_(std::make_unique<PropertyBag>(this)) {
    // The base built a plain output pin. It is replaced by the counting OutputPin before any
    // connection, which is what lets Receive and ReportDroppedFrame cast output_ to OutputPin.
    delete output_;
    output_ = nullptr;
    output_ = new OutputPin(this);
    // The arguments are derived from the store as the configuration base left it, before any
    // stored settings are loaded.
    arguments_ = vex::mjpgfilter::DeriveEncodeArguments(paramStore);
    programKey_ = ProgramSettingsKey();
    // Needs programKey_ to be set just above; an empty key skips loading.
    LoadSettings();
}

CMJPGVideoEncoder::~CMJPGVideoEncoder() {
    // Saves only under the per-program key. The Default key is read in LoadSettings but never
    // written by this class.
    SaveSettings();
}

// A program with its own key uses only that key. Otherwise the shared Default key seeds the values
// when it exists. With neither, the values stay as the configuration base set them.
void CMJPGVideoEncoder::LoadSettings() {
    if (programKey_.empty()) return;
    if (KeyExists(programKey_)) {
        LoadFromRegistry(HKEY_CURRENT_USER, programKey_.c_str(), TRUE);
        return;
    }
    const std::u16string defaults = vex::mjpgfilter::SettingsBaseKey() + u"Default";
    if (KeyExists(defaults)) LoadFromRegistry(HKEY_CURRENT_USER, defaults.c_str(), TRUE);
}

void CMJPGVideoEncoder::SaveSettings() {
    if (!programKey_.empty()) SaveToRegistry(HKEY_CURRENT_USER, programKey_.c_str(), TRUE);
}

// --- identity -------------------------------------------------------------------------------

HRESULT CMJPGVideoEncoder::NonDelegatingQueryInterface(REFIID riid, void **object) {
    // IPersist and IPersistStream are answered with the IModuleConfig interface, so persistence
    // comes from the configuration base.
    if (riid == IPersist::iid || riid == IPersistStream::iid ||
        riid == ModuleConfig::IModuleConfig::iid)
        return GetInterface(static_cast<ModuleConfig::IModuleConfig *>(this), object);
    if (riid == ISpecifyPropertyPages::iid)
        return GetInterface(static_cast<ISpecifyPropertyPages *>(this), object);
    if (riid == IPersistPropertyBag::iid) return GetInterface(propertyBag_.get(), object);
    return CTransformFilter::NonDelegatingQueryInterface(riid, object);
}

HRESULT CMJPGVideoEncoder::GetClassID(CLSID *classId) {
    if (classId == nullptr) return E_POINTER;
    *classId = CLSID_MJPGVideoEncoder;
    return S_OK;
}

// The short ids In and Out map straight to the pins. Any other id goes to the base lookup by pin
// name. The pin found is AddRef'd for the caller.
HRESULT CMJPGVideoEncoder::FindPin(LPCWSTR id, IPin **pin) {
    if (id == nullptr || pin == nullptr) return E_POINTER;
    const std::u16string_view name(id);
    CBasePin *found = name == u"In"    ? static_cast<CBasePin *>(input_)
                      : name == u"Out" ? static_cast<CBasePin *>(output_)
                                       : nullptr;
    if (found == nullptr) return CTransformFilter::FindPin(id, pin);
    *pin = found;
    found->AddRef();
    return S_OK;
}

// The one-element array comes from CoTaskMemAlloc for the caller to free. If allocation fails,
// cElems stays 0.
HRESULT CMJPGVideoEncoder::GetPages(CAUUID *pages) {
    if (pages == nullptr) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_VideoEncoderGeneralProperties;
    pages->cElems = 1;
    return S_OK;
}

// --- parameters -----------------------------------------------------------------------------

HRESULT CMJPGVideoEncoder::CheckSettingsVersion() {
    return settingsVersion == kSettingsVersion ? S_OK : E_FAIL;
}

// Values are gathered into a copy and copied back only after the loop, so the store changes in one
// step. Unknown ids, ids without a parameter object and values that are not VT_INT are skipped and
// keep their old value. Even when nothing changes, for example with a null paramIds, the arguments
// are re-derived and rate control is reset.
HRESULT CMJPGVideoEncoder::ApplyParams(LONG count, const GUID *paramIds, VARIANT *) {
    // The state lock keeps the filter stopped while the values change; the streaming path
    // reads them without a lock.
    std::lock_guard lock(StateLock());
    if (!IsStopped()) return E_FAIL;
    auto working = paramStore;
    for (LONG i = 0; i < count && paramIds != nullptr; ++i) {
        const int index = IndexOf(paramIds[i]);
        ComPtr<ModuleConfig::IParamConfig> param;
        if (index < 0 || FAILED(GetParamConfig(&paramIds[i], param.ReleaseAndGetAddressOf())))
            continue;
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(param->GetValue(&value, FALSE)) && value.vt == VT_INT)
            working[static_cast<std::size_t>(index)] = value.intVal;
        VariantClear(&value);
    }
    arguments_ = vex::mjpgfilter::DeriveEncodeArguments(working);
    paramStore = working;
    rateState_ = {256, 0};  // a new target or mode starts rate control afresh
    return S_OK;
}

// --- connection -----------------------------------------------------------------------------

HRESULT CMJPGVideoEncoder::CheckInputType(const CMediaType *in) {
    if (in == nullptr) return E_POINTER;
    InputDescription description;
    // The description is discarded; only the result of the check matters.
    return vex::mjpgfilter::DescribeInput(*in, &description);
}

HRESULT CMJPGVideoEncoder::CheckTransform(const CMediaType *in, const CMediaType *out) {
    const HRESULT hr = CheckInputType(in);
    if (FAILED(hr)) return hr;
    if (out == nullptr) return E_POINTER;
    // Accepts either of the two subtypes GetMediaType offers. The output format block is not
    // inspected.
    const bool mjpeg = out->subtype == MEDIASUBTYPE_dmb1 || out->subtype == MEDIASUBTYPE_MJPG;
    return out->majortype == MEDIATYPE_Video && mjpeg ? S_OK : E_UNEXPECTED;
}

HRESULT CMJPGVideoEncoder::SetMediaType(PIN_DIRECTION direction, const CMediaType *type) {
    if (direction == PINDIR_OUTPUT) return S_OK;
    // The old description and any pending announcement are cleared before the new type is checked.
    // A refused type therefore leaves no stale geometry, and GetMediaType then returns
    // E_UNEXPECTED.
    input_desc_ = {};
    announceType_ = false;
    InputDescription description;
    const HRESULT hr = vex::mjpgfilter::DescribeInput(*type, &description);
    if (FAILED(hr)) return hr;
    input_desc_ = description;
    return S_OK;
}

// Position 0 offers dmb1 and position 1 offers MJPG, both built from the same input description.
// Any later position ends the list.
HRESULT CMJPGVideoEncoder::GetMediaType(int position, CMediaType *out) {
    if (!input_->IsConnected() || input_desc_.format == nullptr) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    if (out == nullptr) return E_POINTER;
    return vex::ExceptionBarrier([&] {
        vex::mjpgfilter::BuildOutputType(
            input_desc_, position == 0 ? MEDIASUBTYPE_dmb1 : MEDIASUBTYPE_MJPG, out);
        return S_OK;
    });
}

HRESULT CMJPGVideoEncoder::DecideBufferSize(IMemAllocator *allocator,
                                            ALLOCATOR_PROPERTIES *request) {
    if (!input_->IsConnected() || input_desc_.format == nullptr) return E_UNEXPECTED;
    if (allocator == nullptr || request == nullptr) return E_POINTER;
    ALLOCATOR_PROPERTIES want = *request;
    // At least one buffer is requested. Each buffer is sized by OutputBufferBytes whatever
    // downstream asked for, and an alignment of 0 or less becomes 1.
    want.cBuffers = std::max<LONG>(want.cBuffers, 1);
    want.cbBuffer = vex::mjpgfilter::OutputBufferBytes(input_desc_);
    if (want.cbAlign <= 0) want.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may grant less than was asked. The connection is still accepted if one buffer
    // holds frameBytes, even without the header room; a coded frame that then does not fit is
    // dropped in Transform.
    return actual.cBuffers >= 1 && actual.cbBuffer >= input_desc_.frameBytes ? S_OK : E_FAIL;
}

HRESULT CMJPGVideoEncoder::CompleteConnect(PIN_DIRECTION direction, IPin *receivePin) {
    if (direction == PINDIR_INPUT) return S_OK;
    if (receivePin == nullptr) return E_POINTER;
    AM_MEDIA_TYPE type{};
    // On success the peer's type is copied into peerType_ and the returned type's format block is
    // freed. A failure to get the type becomes the connection result.
    const HRESULT hr = receivePin->ConnectionMediaType(&type);
    if (SUCCEEDED(hr)) {
        const HRESULT copied = vex::ExceptionBarrier([&] {
            peerType_ = type;
            return S_OK;
        });
        FreeMediaType(type);
        if (FAILED(copied)) return copied;
    }
    return hr;
}

// --- streaming ------------------------------------------------------------------------------

HRESULT CMJPGVideoEncoder::StartStreaming() {
    // Each run starts rate control from the same record, {256, 0}.
    rateState_ = {256, 0};
    return S_OK;
}

HRESULT CMJPGVideoEncoder::AcceptInputChange(const AM_MEDIA_TYPE &type) {
    InputDescription description;
    if (FAILED(vex::mjpgfilter::DescribeInput(type, &description))) return VFW_E_TYPE_NOT_ACCEPTED;
    // A carried type with the same geometry and frame time changes nothing, so no new output type
    // is announced.
    if (description == input_desc_) return S_OK;
    // The output type follows the input's size; the filter downstream must take it.
    CMediaType outType;
    // The new output type keeps the subtype already connected on the output pin and is offered
    // downstream; only S_OK counts as acceptance. input_desc_ is replaced only after that, so a
    // refusal leaves the old description in force.
    vex::mjpgfilter::BuildOutputType(description, output_->CurrentMediaType().subtype, &outType);
    IPin *peer = output_->GetConnected();
    if (peer == nullptr || peer->QueryAccept(&outType) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    input_desc_ = description;
    announcedType_ = std::move(outType);
    announceType_ = true;
    rateState_ = {256, 0};
    return S_OK;
}

HRESULT CMJPGVideoEncoder::Receive(IMediaSample *in) {
    AM_MEDIA_TYPE *changed = nullptr;
    // A type attached to the sample is applied before this sample's data is read, so the sample is
    // coded with the new geometry.
    if (in->GetMediaType(&changed) == S_OK && changed != nullptr) {
        const HRESULT hr = AcceptInputChange(*changed);
        DeleteMediaType(changed);
        if (FAILED(hr)) {
            // The stream cannot go on in a format the output cannot carry: it stops here, and
            // the graph hears why instead of waiting for frames that never come.
            input_->SetRuntimeError();
            NotifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
    }
    ComPtr<IMediaSample> out;
    HRESULT hr = InitializeOutputSample(in, out.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    hr = Transform(in, out.Get());
    // S_FALSE means the frame was already counted and reported as dropped. The sample is then
    // consumed without delivery, and the stream goes on.
    if (hr == S_FALSE) return S_OK;  // dropped and reported
    if (FAILED(hr)) return hr;
    // The type rides on the next sample actually delivered, so a dropped frame does not lose the
    // announcement. The flag clears only after the sample has taken the type.
    if (announceType_) {
        hr = out->SetMediaType(&announcedType_);
        if (FAILED(hr)) return hr;
        announceType_ = false;
    }
    hr = output_->Deliver(out.Get());
    // Only S_OK counts as passed; any other result from downstream leaves the counters unchanged.
    if (hr == S_OK) static_cast<OutputPin *>(output_)->CountPassed();
    return hr;
}

HRESULT CMJPGVideoEncoder::Transform(IMediaSample *in, IMediaSample *out) {
    const InputDescription &d = input_desc_;
    BYTE *src = nullptr;
    BYTE *dst = nullptr;
    if (d.format == nullptr || FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst)) ||
        src == nullptr || dst == nullptr)
        return E_UNEXPECTED;
    // A sample too short for the frame is never read past its end.
    if (in->GetActualDataLength() < d.bytesNeeded) {
        ReportDroppedFrame(in);
        return S_FALSE;
    }
    // The source pointer starts at the top picture line and the signed stride steps from line to
    // line, so bottom-up RGB is read upwards. The capacity given is the output buffer's full size.
    // rateState_ is passed by pointer so the record carries from one sample to the next.
    const int32_t count = CompressBuffer_MJPG(
        src + d.firstLineOffset, d.lineStride, dst, out->GetSize(), d.width, d.height,
        arguments_.quality, arguments_.flags, d.format->fourcc, 0, rateState_.data());
    // Nothing written: the frame did not fit the output buffer. An empty sample would reach the
    // file as an empty frame, so the frame is dropped instead.
    if (count <= 0) {
        ReportDroppedFrame(in);
        return S_FALSE;
    }
    out->SetSyncPoint(TRUE);  // every Motion-JPEG frame stands on its own
    // The byte count returned by the compressor becomes the sample's data length.
    return out->SetActualDataLength(count);
}

// The drop is counted even when upstream does not take quality messages. The message carries the
// sample's start time, which stays 0 unless GetTime writes one, and a Famine proportion that asks
// upstream to send less.
void CMJPGVideoEncoder::ReportDroppedFrame(IMediaSample *in) {
    static_cast<OutputPin *>(output_)->CountDropped();
    IPin *upstream = input_->GetConnected();
    ComPtr<IQualityControl> sink;
    if (upstream == nullptr ||
        FAILED(upstream->QueryInterface(IQualityControl::iid, sink.ReleaseAndGetVoidAddress())))
        return;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    in->GetTime(&start, &stop);
    sink->Notify(static_cast<IBaseFilter *>(this), Quality{Famine, kDropProportion, 0, start});
}
