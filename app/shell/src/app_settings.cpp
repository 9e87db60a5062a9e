/*
 * Keeps the per-device settings record in the registry, driven by four tables of Field
 * descriptors, one table per subkey. Each Field names a registry value and points at either a
 * number or a text member of CAppSettings. It also holds what a newly created subkey receives, how
 * a missing value is read and whether Save writes it back. The constructor, Load and Save all walk
 * the same tables: the constructor through InitialiseFields, Load through WriteCreated for missing
 * subkeys and then ReadFields, and Save through WriteFields. Save only opens keys, so a subkey
 * that does not exist is skipped rather than created.
 */
#include <app/shell/app_settings.h>
#include <platform/registry/registry.h>

#include <span>

#include "settings_values.h"

namespace {

using vex::settings::ReadNumber;
using vex::settings::ReadText;
using vex::settings::WriteNumber;
using vex::settings::WriteText;

// The sentinel ReadNumber returns for a missing value; a stored value equal to it cannot be told
// apart from a missing one.
constexpr int kMissing = CAppSettings::kMissing;
constexpr char16_t kUncompressed[] = u"\u975E\u5727\u7E2E";  // the "no encoder" entry's name

// WithFallback replaces a missing value with the field's fallback, Raw keeps the sentinel, and
// Never skips the field when reading.
enum class Read { WithFallback, Raw, Never };

// One stored field: its value name, where it lives in the record, what a newly created subkey
// holds, how it is read and whether it is saved.
struct Field {
    const char16_t *name;
    // Exactly one of number and text is set; every loop below tests number first, so a text field
    // must leave number null.
    int CAppSettings::*number;
    std::u16string CAppSettings::*text;
    bool writtenOnCreate;
    int createdNumber;
    const char16_t *createdText;
    Read read;
    int fallbackNumber;
    const char16_t *fallbackText;
    bool saved;
};

constexpr Field Number(const char16_t *name, int CAppSettings::*member, int created, int fallback) {
    return {name,     member,  nullptr, true, created, nullptr, Read::WithFallback,
            fallback, nullptr, true};
}
// Not written when the subkey is created, so a fresh key lacks the value and reading it yields the
// fallback; bMaintainAspRt, for example, reads as 1.
constexpr Field NumberNotCreated(const char16_t *name, int CAppSettings::*member, int fallback) {
    return {name, member, nullptr, false, 0, nullptr, Read::WithFallback, fallback, nullptr, true};
}
constexpr Field Text(const char16_t *name, std::u16string CAppSettings::*member,
                     const char16_t *created, const char16_t *fallback) {
    return {name, nullptr, member, true, 0, created, Read::WithFallback, 0, fallback, true};
}

using S = CAppSettings;

const Field kGeneral[] = {
    Number(u"iXPos", &S::iXPos, -1, -1),
    Number(u"iYPos", &S::iYPos, -1, -1),
    Number(u"iXSize", &S::iXSize, -1, -1),
    Number(u"iYSize", &S::iYSize, -1, -1),
    Number(u"iLastAudSmplRate", &S::iLastAudSmplRate, 0, -1),
    Number(u"iLastVidRes", &S::iLastVidRes, 99, -1),
    Number(u"iWndMode", &S::iWndMode, 0, 0),
    Number(u"iAudPvwRndrType", &S::iAudPvwRndrType, 2, 2),
    Number(u"iAudRecRndrType", &S::iAudRecRndrType, 2, 2),
    Number(u"iAudPlyRndrType", &S::iAudPlyRndrType, 2, 2),
    Number(u"iVidRndrType", &S::iVidRndrType, 4, 4),
    Number(u"iVidPvwRndrType", &S::iVidPvwRndrType, 4, 4),
    Number(u"iVidRecRndrType", &S::iVidRecRndrType, 4, 4),
    Number(u"iVidPlyRndrType", &S::iVidPlyRndrType, 4, 4),
    Number(u"iAudOutputBit", &S::iAudOutputBit, 1, 1),
    Number(u"iBrightness", &S::iBrightness, 35, 35),
    Number(u"iContrast", &S::iContrast, 12, 12),
    Number(u"iRGain", &S::iRGain, 97, 97),
    Number(u"iGGain", &S::iGGain, 100, 100),
    Number(u"iBGain", &S::iBGain, 96, 96),
    Number(u"iROffset", &S::iROffset, 256, 256),
    Number(u"iGOffset", &S::iGOffset, 32, 32),
    Number(u"iBOffset", &S::iBOffset, 256, 256),
    Number(u"bAutoGain", &S::bAutoGain, 0, 0),
    Number(u"bAutoOffset", &S::bAutoOffset, 0, 0),
    Number(u"iAudioSrc", &S::iAudioSrc, 2, 2),
    Number(u"bAlwaysOnTop", &S::bAlwaysOnTop, 0, 0),
    NumberNotCreated(u"bDeinterlacePvw", &S::bDeinterlacePvw, 0),
    NumberNotCreated(u"bMaintainAspRt", &S::bMaintainAspRt, 1),
    Number(u"bUseAVIDecomp", &S::bUseAVIDecomp, 0, 0),
    Number(u"bSaveGraph", &S::bSaveGraph, 1, 1),
};

const Field kCapture[] = {
    Text(u"strRecPath", &S::strRecPath, u"C:\\", u"C:\\"),
    Text(u"strSnapPath", &S::strSnapPath, u"C:\\", u"C:\\"),
    Number(u"iRecQuality", &S::iRecQuality, 16, 16),
    Number(u"iSnapInterval", &S::iSnapInterval, 1, 1),
    Number(u"bAutoRecOnVSync", &S::bAutoRecOnVSync, 0, 0),
    Number(u"bAutoSnapOnInterval", &S::bAutoSnapOnInterval, 0, 0),
    Number(u"AviMuxIntvlMode", &S::AviMuxIntvlMode, 1, 1),
    Number(u"AviMuxIntvlParamDur", &S::AviMuxIntvlParamDur, 100, 100),
    Number(u"AviMuxIntvlParamPreroll", &S::AviMuxIntvlParamPreroll, 0, 0),
    // Read only: never written, neither at creation nor at Save.
    {u"debug", &S::debug, nullptr, false, 0, nullptr, Read::WithFallback, 0, nullptr, false},
};

const Field kEncMux[] = {
    Text(u"DefAudioCodec", &S::DefAudioCodec, kUncompressed, kUncompressed),
    Text(u"DefVideoCodec", &S::DefVideoCodec, kUncompressed, kUncompressed),
    Text(u"DefRecMuxer", &S::DefRecMuxer, u"AVI Mux", u"AVI Mux"),
    // Saved only: written at creation and at Save, never read.
    {u"DefRecFileExt", &S::DefRecFileExt, nullptr, true, 0, nullptr, Read::Never, 0, nullptr, true},
    NumberNotCreated(u"DefCodecType", &S::DefCodecType, 3),
};

// Read without a fallback: a missing value leaves the sentinel in the field.
const Field kMjpegParam[] = {
    {u"iQuality", &S::iQuality, nullptr, true, 75, nullptr, Read::Raw, 0, nullptr, true},
};

// Runs only on a subkey that was just created; fields with writtenOnCreate false stay absent from
// it.
void WriteCreated(HKEY key, std::span<const Field> fields) {
    for (const auto &f : fields) {
        if (!f.writtenOnCreate) continue;
        if (f.number)
            WriteNumber(key, f.name, f.createdNumber);
        else
            WriteText(key, f.name, f.createdText);
    }
}

// Worked case: iLastVidRes is created as 99 but falls back to -1, so a deleted value reads as -1;
// iQuality is Raw, so a missing value leaves -9999 in the field.
void ReadFields(HKEY key, std::span<const Field> fields, CAppSettings &s) {
    for (const auto &f : fields) {
        if (f.read == Read::Never) continue;
        if (f.number) {
            const int v = ReadNumber(key, f.name, kMissing);
            s.*f.number = (v == kMissing && f.read == Read::WithFallback) ? f.fallbackNumber : v;
        } else {
            const auto v = ReadText(key, f.name);
            // A text value that cannot be read takes the field's fallback text.
            s.*f.text = v ? *v : std::u16string(f.fallbackText);
        }
    }
}

// DefRecFileExt is written here even though it is never read, while debug is skipped because saved
// is false.
void WriteFields(HKEY key, std::span<const Field> fields, const CAppSettings &s) {
    for (const auto &f : fields) {
        if (!f.saved) continue;
        if (f.number)
            WriteNumber(key, f.name, s.*f.number);
        else
            WriteText(key, f.name, s.*f.text);
    }
}

// Sets every field to its created value, or its fallback where creation does not write it.
void InitialiseFields(std::span<const Field> fields, CAppSettings &s) {
    // Text fields always take createdText; numbers take the created value or, where creation skips
    // them, the fallback, e.g. bDeinterlacePvw starts at 0.
    for (const auto &f : fields) {
        if (f.number)
            s.*f.number = f.writtenOnCreate ? f.createdNumber : f.fallbackNumber;
        else
            s.*f.text = f.createdText;
    }
}

// The key at path below HKEY_CURRENT_USER with full access; empty when it cannot be opened.
vex::UniqueHKey OpenKey(const std::u16string &path) {
    vex::UniqueHKey key;
    // When the open fails, the key stays empty and tests false, which is how every caller checks
    // for success.
    RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, key.Put());
    return key;
}

// The same, created when missing.
vex::UniqueHKey CreateKey(const std::u16string &path) {
    vex::UniqueHKey key;
    RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                   KEY_ALL_ACCESS, nullptr, key.Put(), nullptr);
    return key;
}

// Record values used when the General subkey cannot be opened at read time.
void TakeGeneralDefaults(CAppSettings &s) {
    // Fields not set here, such as iLastAudSmplRate, iLastVidRes and iAudOutputBit, keep the
    // values they held before Load.
    s.iXPos = s.iYPos = s.iXSize = s.iYSize = -1;
    s.iWndMode = 0;
    s.iAudPvwRndrType = s.iAudRecRndrType = s.iAudPlyRndrType = 2;
    s.iVidRndrType = s.iVidPvwRndrType = s.iVidRecRndrType = s.iVidPlyRndrType = 4;
    s.iBrightness = 35;
    s.iContrast = 12;
    s.iRGain = 97;
    s.iGGain = 100;
    s.iBGain = 96;
    s.iROffset = 256;
    s.iGOffset = 32;
    s.iBOffset = 256;
    s.bAutoGain = s.bAutoOffset = 0;
    s.iAudioSrc = 2;
    s.bAlwaysOnTop = 0;
    s.bDeinterlacePvw = 1;
    s.bUseAVIDecomp = 0;
    s.bMaintainAspRt = 1;
    s.bSaveGraph = 1;
}

}  // namespace

// Starting from the tables means a record whose keys can never be opened still holds usable
// values.
CAppSettings::CAppSettings() {
    InitialiseFields(kGeneral, *this);
    InitialiseFields(kCapture, *this);
    InitialiseFields(kEncMux, *this);
    InitialiseFields(kMjpegParam, *this);
}

std::u16string CAppSettings::DeviceKeyPath() const {
    const std::string index = std::to_string(iDeviceIndex);
    // to_string yields ASCII digits, so widening each char to char16_t is exact; index 3 gives a
    // path ending in Dev3.
    return u"SOFTWARE\\ORVEL\\ZN4\\Dev" + std::u16string(index.begin(), index.end());
}

void CAppSettings::Load(int deviceIndex) {
    // Any negative index, such as -1 for no device chosen, maps to device 0.
    iDeviceIndex = deviceIndex < 0 ? 0 : deviceIndex;
    const std::u16string root = DeviceKeyPath();

    // Version check: an older layout is wiped with all its subkeys.
    {
        if (auto existing = OpenKey(root)) {
            const int version = ReadNumber(existing.Get(), u"iRegDBVer", kMissing);
            // A missing version counts as older: with kRegDBVersion 4, a stored 3 or no value at
            // all wipes the whole tree.
            if (version == kMissing || version < kRegDBVersion) {
                // The handle is closed before RegDeleteTree so that the key being deleted is no
                // longer held open.
                existing.Reset();
                RegDeleteTree(HKEY_CURRENT_USER, root.c_str());
            }
        }
        // The version is written on every Load, both into a freshly created key and into a current
        // one.
        const auto device = CreateKey(root);
        if (device) WriteNumber(device.Get(), u"iRegDBVer", kRegDBVersion);
        const struct {
            const char16_t *name;
            std::span<const Field> fields;
        } subkeys[] = {
            {u"General", kGeneral},
            {u"Capture", kCapture},
            {u"EncMux", kEncMux},
        };
        // Only subkeys that do not exist yet are created and filled, so existing values survive;
        // MJPEGParam is handled separately further down.
        for (const auto &sub : subkeys) {
            const std::u16string path = root + u"\\" + sub.name;
            if (OpenKey(path)) continue;
            if (const auto created = CreateKey(path)) WriteCreated(created.Get(), sub.fields);
        }
    }

    // An unreadable General takes the defaults, while an unreadable Capture or EncMux leaves those
    // fields as they were.
    if (const auto general = OpenKey(root + u"\\General"))
        ReadFields(general.Get(), kGeneral, *this);
    else
        TakeGeneralDefaults(*this);
    if (const auto capture = OpenKey(root + u"\\Capture"))
        ReadFields(capture.Get(), kCapture, *this);
    if (const auto encMux = OpenKey(root + u"\\EncMux")) ReadFields(encMux.Get(), kEncMux, *this);
    // A missing MJPEGParam is created with iQuality 75, and the field is set to 75 directly rather
    // than read back.
    if (const auto mjpeg = OpenKey(root + u"\\EncMux\\MJPEGParam")) {
        ReadFields(mjpeg.Get(), kMjpegParam, *this);
    } else {
        if (const auto created = CreateKey(root + u"\\EncMux\\MJPEGParam"))
            WriteCreated(created.Get(), kMjpegParam);
        iQuality = 75;
    }
}

// Each table goes to its own subkey; a subkey that cannot be opened is skipped silently.
void CAppSettings::Save() const {
    const std::u16string root = DeviceKeyPath();
    if (const auto k = OpenKey(root + u"\\General")) WriteFields(k.Get(), kGeneral, *this);
    if (const auto k = OpenKey(root + u"\\Capture")) WriteFields(k.Get(), kCapture, *this);
    if (const auto k = OpenKey(root + u"\\EncMux")) WriteFields(k.Get(), kEncMux, *this);
    if (const auto k = OpenKey(root + u"\\EncMux\\MJPEGParam"))
        WriteFields(k.Get(), kMjpegParam, *this);
}
