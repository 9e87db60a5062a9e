// The recording presets applied to the video encoders through their IModuleConfig. A preset is
// what the preset lookups of the capture layer hand out (bit rates already in bits per second):
//
//   MPEG-2 (ten values): 1 GOP length, 2 B frames, 3 constant-bit-rate flag, 4 minimum,
//     5 average and 6 maximum bit rate, 7 profile (4 main, 1 high), 8 level (4 high,
//     6 high-1440, 8 main), 9 interlace (0 progressive pictures, 1 interlaced for interlaced
//     input), 10 the page's default number (not an encoder setting).
//   MP4 / H.264 (five values): 1 GOP length, 2 B frames, 3 bit rate, 4 profile (66 baseline,
//     77 main, 100 high), 5 the page's default number (not an encoder setting).
//
// A value of 0 for a bit rate, GOP length, profile or level leaves the encoder's own value.
// Values are set and then committed together: a value outside a parameter's range refuses the
// whole preset and changes nothing committed.
#pragma once

#include <codecs/codec_ids.h>
#include <module_config/interfaces.h>

#include <utility>
#include <vector>

namespace vex::codecs {

namespace detail {
inline HRESULT ApplyPreset(IUnknown *encoder, const std::vector<std::pair<GUID, int>> &values) {
    if (encoder == nullptr) return E_POINTER;
    vex::ComPtr<ModuleConfig::IModuleConfig> config;
    HRESULT hr = encoder->QueryInterface(ModuleConfig::IModuleConfig::iid,
                                         config.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    for (const auto &[id, value] : values) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_INT;
        v.intVal = value;
        hr = config->SetValue(&id, &v);
        if (FAILED(hr)) {
            config->DiscardChanges();
            return hr;
        }
    }
    hr = config->CommitChanges(nullptr);
    if (FAILED(hr)) config->DiscardChanges();
    return hr;
}

inline void AddIfSet(std::vector<std::pair<GUID, int>> &to, const GUID &id, int value) {
    if (value != 0) to.emplace_back(id, value);
}
}  // namespace detail

inline HRESULT ApplyMpeg2Preset(IUnknown *encoder, const int (&preset)[10]) {
    std::vector<std::pair<GUID, int>> values;
    detail::AddIfSet(values, CodecParam::GopLength, preset[0]);
    values.emplace_back(CodecParam::BFrames, preset[1]);
    values.emplace_back(CodecParam::ConstantBitRate, preset[2] != 0 ? 1 : 0);
    values.emplace_back(CodecParam::MinBitRate, preset[3]);
    detail::AddIfSet(values, CodecParam::BitRate, preset[4]);
    values.emplace_back(CodecParam::MaxBitRate, preset[5]);
    detail::AddIfSet(values, CodecParam::Profile, preset[6]);
    detail::AddIfSet(values, CodecParam::Level, preset[7]);
    values.emplace_back(CodecParam::Interlace, preset[8] != 0 ? 1 : 0);
    return detail::ApplyPreset(encoder, values);
}

inline HRESULT ApplyMp4Preset(IUnknown *encoder, const int (&preset)[5]) {
    std::vector<std::pair<GUID, int>> values;
    detail::AddIfSet(values, CodecParam::GopLength, preset[0]);
    values.emplace_back(CodecParam::BFrames, preset[1]);
    detail::AddIfSet(values, CodecParam::BitRate, preset[2]);
    detail::AddIfSet(values, CodecParam::Profile, preset[3]);
    return detail::ApplyPreset(encoder, values);
}

}  // namespace vex::codecs
