/*
 * Registers a hand-built resource set under a made-up module handle, then checks that lookups by
 * number find its entries, that LoadString cuts or points at strings, and that missing ids and an
 * unregistered module fail with their own errors.
 */
#include <gtest/gtest.h>
#include <platform/base/errors.h>
#include <platform/ui/resource_data.h>

namespace {

// Any number serves as the handle here: it is only the key the resource set is registered under.
HINSTANCE FakeModule(std::uintptr_t n) {
    return reinterpret_cast<HINSTANCE>(n);
}

TEST(ResourceData, LookupsByNumberAndMissingOnes) {
    auto set = std::make_shared<vex::ui::ResourceSet>();
    set->strings[128] = u"Vexmora";
    set->dialogs[100].caption = u"About";
    set->toolbars[132].commands = {33780, 0, 32781};
    const HINSTANCE module = FakeModule(0x5000);
    vex::ui::RegisterResourceSet(module, set);

    char16_t buffer[4];
    EXPECT_EQ(LoadString(module, 128, buffer, 4), 3);  // cut to fit, terminated
    EXPECT_EQ(std::u16string(buffer), u"Vex");
    const char16_t *direct = nullptr;
    // A buffer size of 0 makes LoadString store a pointer to the kept string in the buffer and
    // return its length, 7. The string is built from that length because a terminator is not
    // relied on.
    EXPECT_EQ(LoadString(module, 128, reinterpret_cast<LPWSTR>(&direct), 0), 7);
    EXPECT_EQ(std::u16string(direct, 7), u"Vexmora");

    // A missing id returns 0 and still leaves an empty string, since buffer[0] is checked to be 0.
    EXPECT_EQ(LoadString(module, 129, buffer, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(buffer[0], 0);
    ASSERT_NE(vex::ui::FindDialogTemplate(module, 100), nullptr);
    EXPECT_EQ(vex::ui::FindToolBarTemplate(module, 132)->commands.size(), 3u);
    EXPECT_EQ(vex::ui::FindImage(module, 147, RT_BITMAP), nullptr);

    // Once unregistered, the same handle yields a different error than a missing id does: data not
    // found rather than name not found.
    vex::ui::UnregisterResourceSet(module);
    EXPECT_EQ(vex::ui::FindDialogTemplate(module, 100), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

}  // namespace
