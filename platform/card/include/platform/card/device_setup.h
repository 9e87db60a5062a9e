// The device-installation calls that list present device interfaces of a class and read their
// descriptions, answered from the card state: each installed card is a device of interface
// class AM_KSCATEGORY_CAPTURE {65E8773D-8F56-11D0-A3B9-00A0C9223196} described as
// "ORVEL Vexmora Capture Device"; it is present while it is plugged.
//
//   HDEVINFO set = SetupDiGetClassDevs(&klass, nullptr, nullptr,
//                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
//   SP_DEVICE_INTERFACE_DATA itf{sizeof itf};
//   for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &klass, i, &itf); ++i) {
//       SP_DEVINFO_DATA dev{sizeof dev};
//       SetupDiGetDeviceInterfaceDetail(set, &itf, nullptr, 0, &needed, &dev);  // size + device
//       SetupDiGetDeviceRegistryProperty(set, &dev, SPDRP_DEVICEDESC, &type, buf, 300, &needed);
//   }
//   SetupDiDestroyDeviceInfoList(set);
//
// Failures return FALSE (INVALID_HANDLE_VALUE for SetupDiGetClassDevs) with the last error set:
// ERROR_NO_MORE_ITEMS past the end, ERROR_INSUFFICIENT_BUFFER with the size needed,
// ERROR_INVALID_USER_BUFFER for a record whose cbSize is wrong, ERROR_INVALID_HANDLE,
// ERROR_INVALID_PARAMETER.
#pragma once

#include <platform/base/win_types.h>
#include <platform/com/guid.h>

using HDEVINFO = void *;

inline constexpr DWORD DIGCF_DEFAULT = 0x01;
inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_ALLCLASSES = 0x04;
inline constexpr DWORD DIGCF_PROFILE = 0x08;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

inline constexpr DWORD SPDRP_DEVICEDESC = 0x00;
inline constexpr DWORD SPDRP_FRIENDLYNAME = 0x0C;
inline constexpr DWORD SPINT_ACTIVE = 0x1;

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};

// cbSize is the size of the fixed part (offsetof DevicePath plus one character).
struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
    DWORD cbSize;
    char16_t DevicePath[1];
};

HDEVINFO SetupDiGetClassDevs(const GUID *classGuid, const char16_t *enumerator, void *parent,
                             DWORD flags);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA *device, const GUID *interfaceClass,
                                 DWORD index, SP_DEVICE_INTERFACE_DATA *data);
BOOL SetupDiGetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *data,
                                     SP_DEVICE_INTERFACE_DETAIL_DATA_W *detail, DWORD detailSize,
                                     DWORD *requiredSize, SP_DEVINFO_DATA *device);
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA *device);
// REG_SZ text in UTF-16 with its terminating NUL.
BOOL SetupDiGetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA *device, DWORD property,
                                      DWORD *type, BYTE *buffer, DWORD size, DWORD *requiredSize);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
