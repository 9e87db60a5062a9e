// The device-interface list answered from the card state, as the application asks it whether a
// card is present.
#include <platform/base/errors.h>
#include <platform/base/text.h>
#include <platform/card/device_setup.h>

#include <algorithm>
#include <cctype>

#include "card_test_support.h"

namespace vex::card::test {
namespace {

constexpr GUID kCaptureClass = vex::MakeGuid("65E8773D-8F56-11D0-A3B9-00A0C9223196");

// The application's question: a present interface of the class whose description, upper-cased,
// contains the wanted text.
bool IsDevicePresent(const std::string &wanted,
                     DWORD flags = DIGCF_PRESENT | DIGCF_DEVICEINTERFACE) {
    // The flags decide what is listed: with DIGCF_PRESENT only plugged cards, without it every
    // installed card, as the first test shows.
    HDEVINFO set = SetupDiGetClassDevs(&kCaptureClass, nullptr, nullptr, flags);
    if (set == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof itf;
    // The loop stops at the first match, because found is part of its condition, or when
    // enumeration fails, which past the last interface is ERROR_NO_MORE_ITEMS.
    for (DWORD i = 0; !found && SetupDiEnumDeviceInterfaces(set, nullptr, &kCaptureClass, i, &itf);
         ++i) {
        SP_DEVINFO_DATA dev{};
        dev.cbSize = sizeof dev;
        DWORD needed = 0;
        // Asked with no buffer, the detail call must fail with ERROR_INSUFFICIENT_BUFFER, but it
        // still fills dev, and the description lookup below needs dev to name the device.
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetail(set, &itf, nullptr, 0, &needed, &dev));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // 300 bytes hold 150 UTF-16 units; the buffer is zero-filled so the conversion finds a
        // terminator after a shorter description.
        BYTE buffer[300] = {};
        DWORD type = 0;
        if (!SetupDiGetDeviceRegistryProperty(set, &dev, SPDRP_DEVICEDESC, &type, buffer,
                                              sizeof buffer, &needed))
            continue;
        std::string text = vex::Utf16ToUtf8(reinterpret_cast<const char16_t *>(buffer));
        std::string upper = wanted;
        // Both sides are upper-cased, so the match ignores case: "orvel vexmora" becomes "ORVEL
        // VEXMORA", which lies inside "ORVEL VEXMORA CAPTURE DEVICE".
        for (std::string *s : {&text, &upper})
            std::transform(s->begin(), s->end(), s->begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        found = text.find(upper) != std::string::npos;
    }
    // When a match ended the loop, this compares the error with itself; only a search that ran out
    // must leave ERROR_NO_MORE_ITEMS.
    EXPECT_EQ(GetLastError(), found ? GetLastError() : static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return found;
}

class DeviceSetup : public CardTest {};

TEST_F(DeviceSetup, PresentWhilePluggedAndGoneWhenUnplugged) {
    EXPECT_TRUE(IsDevicePresent("ORVEL Vexmora Capture Device"));
    EXPECT_TRUE(IsDevicePresent("orvel vexmora"));
    EXPECT_FALSE(IsDevicePresent("Some Other Device"));
    // Card 0 is present at the start; once unplugged, its interface drops out of the present list.
    ASSERT_EQ(Vexcard("unplug 0"), 0);
    EXPECT_FALSE(IsDevicePresent("ORVEL Vexmora Capture Device"));
    // Without the present flag the installed card is still listed.
    EXPECT_TRUE(IsDevicePresent("ORVEL Vexmora Capture Device", DIGCF_DEVICEINTERFACE));
    // A newly added card counts as plugged, so the description is found again through card 3.
    ASSERT_EQ(Vexcard("add 3"), 0);
    EXPECT_TRUE(IsDevicePresent("ORVEL Vexmora Capture Device"));
    ASSERT_EQ(Vexcard("remove 3"), 0);
    // With both cards removed nothing is installed, so even the list without the present flag is
    // empty.
    ASSERT_EQ(Vexcard("remove 0"), 0);
    EXPECT_FALSE(IsDevicePresent("ORVEL Vexmora Capture Device", DIGCF_DEVICEINTERFACE));
}

TEST_F(DeviceSetup, CallsCheckTheirRecordsBuffersAndHandles) {
    ASSERT_EQ(Vexcard("add 4"), 0);
    HDEVINFO set = SetupDiGetClassDevs(&kCaptureClass, nullptr, nullptr,
                                       DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA itf{};
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kCaptureClass, 0, &itf));  // cbSize 0
    EXPECT_EQ(GetLastError(), 1784u);
    itf.cbSize = sizeof itf;
    // With cards 0 and 4 installed, index 1 is the second interface, that of card 4, and index 2
    // is past the end.
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &kCaptureClass, 1, &itf));
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kCaptureClass, 2, &itf));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    const GUID other = vex::MakeGuid("00000000-1111-2222-3333-444444444444");
    // A class that no card belongs to enumerates nothing.
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &other, 0, &itf));

    // The interface's path: its size first, then the text.
    SP_DEVINFO_DATA dev{};
    dev.cbSize = sizeof dev;
    DWORD needed = 0;
    // This first call only reports the size needed and fills dev.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetail(set, &itf, nullptr, 0, &needed, &dev));
    std::vector<BYTE> storage(needed);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
    // cbSize is the fixed size of the structure, not the size of the storage behind it.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    // A buffer two bytes short of the reported size is still refused.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetail(set, &itf, detail, needed - 2, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetail(set, &itf, detail, needed, nullptr, nullptr));
    // The path names card 4 because itf was last filled for index 1.
    EXPECT_EQ(std::u16string(detail->DevicePath),
              u"\\\\?\\vexmora#capture#4#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");

    // The description: too small a buffer says how much is needed.
    BYTE small[10];
    DWORD type = 0;
    EXPECT_FALSE(SetupDiGetDeviceRegistryProperty(set, &dev, SPDRP_DEVICEDESC, &type, small,
                                                  sizeof small, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The size is that of the UTF-16 text with its terminator: 28 characters plus one, 58 bytes.
    EXPECT_EQ(needed, sizeof(u"ORVEL Vexmora Capture Device"));
    SP_DEVINFO_DATA bad = dev;
    // A DevInst that no card in the set carries is an invalid parameter rather than a short
    // buffer.
    bad.DevInst = 7;
    EXPECT_FALSE(SetupDiGetDeviceRegistryProperty(set, &bad, SPDRP_DEVICEDESC, &type, small,
                                                  sizeof small, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // After destroying, the handle is dead: a second destroy and any enumeration fail with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kCaptureClass, 0, &itf));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace vex::card::test
