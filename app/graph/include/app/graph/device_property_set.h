// The capture driver's property set, read and written through IKsPropertySet on the capture
// filter. Every access passes one buffer twice, as instance data and as property data, with the
// same length (4 bytes, 8 for the running time).
#pragma once

#include <platform/media/device_interfaces.h>

namespace DevicePropertySet {

inline constexpr GUID kSetId = vex::MakeGuid("2D74D7C3-1F20-6EF3-9A06-6A89A4BA78DD");

inline constexpr DWORD kDriverVersion = 1;      // get, 4: unsigned; a device needs at least 4
inline constexpr DWORD kRunningTime = 2;        // get, 8: unsigned 100-ns units of capture
inline constexpr DWORD kFirstCounter = 4;       // get, 4
inline constexpr DWORD kSecondCounter = 5;      // get, 4
inline constexpr DWORD kAudioRateCode = 9;      // get, 4: 1, 2, 3 = 32000, 44100, 48000 Hz
inline constexpr DWORD kOpenWord = 11;          // set, 4: the open code, 0 when closing
inline constexpr DWORD kAudioSampleWidth = 19;  // get/set, 4: 1 = 16 bits, 0 = 24 bits

inline constexpr DWORD kMinimumDriverVersion = 4;
// The driver's open code, written to kOpenWord once the device graph is built.
inline constexpr DWORD kOpenCode = 0x56584D31;

struct CaptureStatus {
    double elapsedSeconds = 0;  // running time / 10 000 000, converted as unsigned
    DWORD firstCounter = 0;
    DWORD secondCounter = 0;
};

// One 4-byte property; false when `set` is null or the driver refuses.
bool GetDword(IKsPropertySet *set, DWORD id, DWORD *value);
bool SetDword(IKsPropertySet *set, DWORD id, DWORD value);
// The 8-byte running time.
bool GetRunningTime(IKsPropertySet *set, ULONGLONG *units);

bool GetDriverVersion(IKsPropertySet *set, DWORD *version);
// False only without the interface or the record; a property that cannot be read leaves its
// field 0.
bool GetCaptureStatus(IKsPropertySet *set, CaptureStatus *status);
// The rate code, 0 when unavailable.
DWORD GetAudioRateCode(IKsPropertySet *set);
// Writes 0 for 24 bits, 1 for 16.
bool SetAudioSampleWidth(IKsPropertySet *set, bool is24Bit);
bool GetAudioSampleWidth(IKsPropertySet *set, DWORD *word);
bool SetOpenWord(IKsPropertySet *set, DWORD word);

}  // namespace DevicePropertySet
