// CAppSettings: the application's settings record, kept per capture device in the user's
// registry under HKEY_CURRENT_USER\SOFTWARE\ORVEL\ZN4\Dev<index>, in the subkeys General,
// Capture, EncMux and EncMux\MJPEGParam. Every value is stored as REG_SZ text; numbers as the
// decimal text of their unsigned 32-bit value. Loaded once when the main frame is created and
// saved once when it closes; everything else reads and changes the fields in memory.
#pragma once

#include <string>

class CAppSettings {
public:
    // The layout version written to iRegDBVer; older layouts are wiped at Load.
    static constexpr int kRegDBVersion = 4;
    // What a number read yields when the value is missing or does not fit the read buffer.
    static constexpr int kMissing = -9999;

    // Every field starts at the value a freshly created key holds (or its fallback where the
    // fresh key does not store it), so that a registry that cannot be read at all still gives
    // sound settings.
    CAppSettings();

    // Checks the layout version (wiping older layouts), creates missing subkeys with their
    // initial values, then reads General, Capture, EncMux and MJPEGParam. A negative index
    // means no device was chosen and uses device 0.
    void Load(int deviceIndex);

    // Writes every stored field back into the subkeys that exist; never creates keys.
    void Save() const;

    // The device index the key name is formed with.
    int iDeviceIndex = 0;

    // General.
    int iXPos, iYPos, iXSize, iYSize;
    int iLastAudSmplRate;
    int iLastVidRes;
    int iWndMode;
    int iAudPvwRndrType, iAudRecRndrType, iAudPlyRndrType;
    int iVidRndrType;
    int iVidPvwRndrType, iVidRecRndrType, iVidPlyRndrType;
    int iAudOutputBit;
    int iBrightness, iContrast;
    int iRGain, iGGain, iBGain;
    int iROffset, iGOffset, iBOffset;
    int bAutoGain, bAutoOffset;
    int iAudioSrc;
    int bAlwaysOnTop;
    int bDeinterlacePvw;
    int bMaintainAspRt;
    int bUseAVIDecomp;
    int bSaveGraph;

    // Capture.
    std::u16string strRecPath;
    std::u16string strSnapPath;
    int iRecQuality;
    int iSnapInterval;
    int bAutoRecOnVSync;
    int bAutoSnapOnInterval;
    int AviMuxIntvlMode;
    int AviMuxIntvlParamDur;
    int AviMuxIntvlParamPreroll;
    int debug;  // read only, never saved

    // EncMux.
    std::u16string DefAudioCodec;
    std::u16string DefVideoCodec;
    std::u16string DefRecMuxer;
    int DefRecFileExt;  // saved only
    int DefCodecType;

    // EncMux\MJPEGParam.
    int iQuality;

    // The key of this device: "SOFTWARE\ORVEL\ZN4\Dev<index>".
    std::u16string DeviceKeyPath() const;
};
