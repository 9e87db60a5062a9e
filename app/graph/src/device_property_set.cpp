/*
 * Thin wrappers that read and write values of one device property set through IKsPropertySet,
 * using the set id and property ids declared in the header. Each getter returns false, or 0 for
 * the rate code, when the set is null or the device rejects the request, and leaves the caller's
 * output untouched in that case.
 */
#include <app/graph/device_property_set.h>

namespace DevicePropertySet {

bool GetDword(IKsPropertySet *set, DWORD id, DWORD *value) {
    if (!set || !value) return false;
    // The same DWORD is passed as instance data and as property data, so the device sees the id's
    // value both ways.
    DWORD buffer = 0;  // passed as instance and as property data
    DWORD returned = 0;
    if (FAILED(set->Get(kSetId, id, &buffer, sizeof buffer, &buffer, sizeof buffer, &returned)))
        return false;
    *value = buffer;
    return true;
}

bool SetDword(IKsPropertySet *set, DWORD id, DWORD value) {
    if (!set) return false;
    DWORD buffer = value;
    return SUCCEEDED(set->Set(kSetId, id, &buffer, sizeof buffer, &buffer, sizeof buffer));
}

// The running time comes back as a 64-bit count in the same buffer arrangement as the DWORD
// properties.
bool GetRunningTime(IKsPropertySet *set, ULONGLONG *units) {
    if (!set || !units) return false;
    ULONGLONG buffer = 0;
    DWORD returned = 0;
    if (FAILED(set->Get(kSetId, kRunningTime, &buffer, sizeof buffer, &buffer, sizeof buffer,
                        &returned)))
        return false;
    *units = buffer;
    return true;
}

bool GetDriverVersion(IKsPropertySet *set, DWORD *version) {
    return GetDword(set, kDriverVersion, version);
}

bool GetCaptureStatus(IKsPropertySet *set, CaptureStatus *status) {
    // The status is zeroed first. It then returns true whenever both pointers are non-null, even
    // if every read fails and only zeros remain.
    if (!set || !status) return false;
    *status = CaptureStatus{};
    ULONGLONG units = 0;
    if (GetRunningTime(set, &units))
        status->elapsedSeconds = static_cast<double>(units) / 10'000'000.0;
    GetDword(set, kFirstCounter, &status->firstCounter);
    GetDword(set, kSecondCounter, &status->secondCounter);
    return true;
}

DWORD GetAudioRateCode(IKsPropertySet *set) {
    DWORD code = 0;
    // A failed read and a stored 0 both come back as 0.
    return GetDword(set, kAudioRateCode, &code) ? code : 0;
}

bool SetAudioSampleWidth(IKsPropertySet *set, bool is24Bit) {
    // The device's word is inverted: 24-bit samples write 0 and any other width writes 1.
    return SetDword(set, kAudioSampleWidth, is24Bit ? 0 : 1);
}

bool GetAudioSampleWidth(IKsPropertySet *set, DWORD *word) {
    return GetDword(set, kAudioSampleWidth, word);
}

bool SetOpenWord(IKsPropertySet *set, DWORD word) {
    return SetDword(set, kOpenWord, word);
}

}  // namespace DevicePropertySet
