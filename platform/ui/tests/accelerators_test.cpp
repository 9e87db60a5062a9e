// Accelerator tables: keys typed into a focused child reach the frame's table first.
#include <gtest/gtest.h>
#include <platform/base/errors.h>
#include <platform/ui/accelerators.h>
#include <platform/ui/frame_wnd.h>
#include <platform/ui/win_app.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <vector>

#include "bar_resources.h"

namespace vex::ui::test {
namespace {

// Packs a numeric resource id into the pointer-typed name parameter, the way Win32 integer
// resource ids are passed; 144 becomes a pointer whose value is 144.
LPCWSTR ResourceId(UINT id) {
    return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id));
}

// One key typed into the child window. The key and modifiers must match exactly for an accelerator
// to fire; text becomes the event's character. The test expects command as the low word of a
// single WM_COMMAND, and one recorded key-down when childSeesKey is set.
struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char *text;
    WORD command;       // 0: no accelerator
    bool childSeesKey;  // the focused window gets the key message
};

// Ctrl+S, Ctrl+Shift+R, Alt+Enter, F5, and the character 'p'.
const KeyCase kKeyCases[] = {
    {Qt::Key_S, Qt::ControlModifier, "\x13", 32786, false},
    {Qt::Key_S, Qt::NoModifier, "s", 0, true},
    {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "\x13", 0, true},  // exact modifiers
    {Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, "\x12", 32785, false},
    {Qt::Key_Return, Qt::AltModifier, "\r", 34013, false},
    {Qt::Key_F5, Qt::NoModifier, "", 32781, false},
    {Qt::Key_F5, Qt::ControlModifier, "", 0, true},
    // A character entry matches WM_CHAR; the key-down before it still reaches the window.
    {Qt::Key_P, Qt::NoModifier, "p", 32783, true},
    {Qt::Key_P, Qt::ShiftModifier, "P", 0, true},
};

// Table 144 matches kKeyCases. VK_F1 + 4 is VK_F5, because the function-key codes are consecutive.
// The entry without FVIRTKEY matches the character 'p', so Shift+P, which types 'P', does not
// match.
std::shared_ptr<ResourceSet> Accelerators() {
    auto set = std::make_shared<ResourceSet>();
    set->accelerators[144] = {
        {FVIRTKEY | FCONTROL, 'S', 32786},
        {FVIRTKEY | FCONTROL | FSHIFT, 'R', 32785},
        {FVIRTKEY | FALT, static_cast<WORD>(VK_RETURN), 34013},
        {FVIRTKEY, static_cast<WORD>(VK_F1 + 4), 32781},
        {0, 'p', 32783},
    };
    return set;
}

// The frame's timer types every case while Run's loop is active, filling the vectors below; the
// test reads them after Run returns.
class CKeyApp : public CWinApp {
public:
    CKeyApp() : CWinApp(u"Keys") {}

    std::vector<WPARAM> commands;  // WM_COMMAND wParams the frame got
    std::vector<WPARAM> keys;      // key-downs the child got
    // Where each case's records start (one more entry for the end).
    std::vector<std::size_t> commandsAt, keysAt;
    CWnd other;  // a second top-level window (as the picture-only window is)

    // The window the keys are typed into.
    class CChild : public CWnd {
    public:
        explicit CChild(CKeyApp &app) : app_(app) {}

    protected:
        // Alt+Enter arrives as WM_SYSKEYDOWN, so both kinds are counted. A key-down taken by the
        // accelerator table never reaches this point.
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) app_.keys.push_back(wParam);
            return CWnd::WindowProc(message, wParam, lParam);
        }

    private:
        CKeyApp &app_;
    };

    class CFrame : public CFrameWnd {
    public:
        explicit CFrame(CKeyApp &app) : child(app), app_(app) {}
        CChild child;

    protected:
        // Records the whole wParam: for an accelerator the high word is 1. The command then
        // continues along the base routing.
        BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
            app_.commands.push_back(wParam);
            return CFrameWnd::OnCommand(wParam, lParam);
        }
        // The timer is killed first so the cases run only once. QApplication::sendEvent delivers
        // synchronously, so each case's commands and key-downs are recorded before the next
        // snapshot is taken.
        void OnTimer(UINT_PTR id) override {
            KillTimer(id);
            QWidget *widget = WidgetOf(child.m_hWnd);
            for (const KeyCase &key : kKeyCases) {
                // Snapshots before each case: commands[commandsAt[i], commandsAt[i + 1]) is case
                // i's share. For example, if case 0 yields one command, commandsAt starts {0, 1}.
                app_.commandsAt.push_back(app_.commands.size());
                app_.keysAt.push_back(app_.keys.size());
                QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, QString(key.text));
                QKeyEvent release(QEvent::KeyRelease, key.key, key.modifiers, QString(key.text));
                QApplication::sendEvent(widget, &press);
                QApplication::sendEvent(widget, &release);
            }
            // A closing snapshot. It gives both vectors std::size(kKeyCases) + 1 entries, which
            // the test asserts, and marks where the other window's records begin.
            app_.commandsAt.push_back(app_.commands.size());
            app_.keysAt.push_back(app_.keys.size());
            // Typed into another top-level window: the main frame's table still applies.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "\x13");
            // Only a press is sent here, and no release.
            QApplication::sendEvent(WidgetOf(app_.other.m_hWnd), &press);
            DestroyWindow();
        }

    private:
        CKeyApp &app_;
    };

    // The frame becomes the main window before the child and the table exist, so a failure there
    // destroys it. Table 144 is read from the current resource module set by the test's
    // ResourceScope.
    BOOL InitInstance() override {
        auto *frame = new CFrame(*this);
        if (!frame->Create(nullptr, u"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           RECT{0, 0, 300, 200})) {
            return FALSE;
        }
        m_pMainWnd = frame;
        if (!frame->child.Create(nullptr, u"edit", WS_VISIBLE, RECT{10, 10, 100, 30}, frame, 1) ||
            !frame->LoadAccelTable(ResourceId(144))) {
            frame->DestroyWindow();
            return FALSE;
        }
        if (!other.CreateEx(0, nullptr, u"other", WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50},
                            nullptr, 0)) {
            return FALSE;
        }
        // Timer 1, after 10 ms, starts the typing once Run's message loop is running.
        frame->SetTimer(1, 10);
        return TRUE;
    }
    // Returns 0, the value the test expects from Run.
    int ExitInstance() override { return 0; }
};

TEST(AcceleratorTest, KeysMeetTheFramesTableBeforeTheFocusedWindow) {
    // Registers the table set as module 0x7201 and makes it current for LoadAccelTable while the
    // test runs.
    ResourceScope resources(0x7201, Accelerators());
    CKeyApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.Run(), 0);
    ASSERT_EQ(app.commandsAt.size(), std::size(kKeyCases) + 1);
    for (std::size_t i = 0; i < std::size(kKeyCases); ++i) {
        const KeyCase &key = kKeyCases[i];
        SCOPED_TRACE(testing::Message() << "case " << i);
        const std::vector<WPARAM> commands(app.commands.begin() + app.commandsAt[i],
                                           app.commands.begin() + app.commandsAt[i + 1]);
        if (key.command) {
            // HIWORD 1: the command came from an accelerator.
            EXPECT_EQ(commands, std::vector<WPARAM>{MAKEWPARAM(key.command, 1)});
        } else {
            EXPECT_TRUE(commands.empty());
        }
        // Case 0 (Ctrl+S) expects one command and no key-down. The 'p' case expects both: the
        // key-down passes through, and the WM_CHAR after it matches.
        EXPECT_EQ(app.keysAt[i + 1] - app.keysAt[i], key.childSeesKey ? 1u : 0u);
    }
    // Ctrl+S typed into the other top-level window yields exactly one accelerator command at the
    // frame.
    EXPECT_EQ(std::vector<WPARAM>(app.commands.begin() + app.commandsAt.back(), app.commands.end()),
              std::vector<WPARAM>{MAKEWPARAM(32786, 1)});
    // The other window is not a child of the frame, so it is destroyed here on its own.
    app.other.DestroyWindow();
}

TEST(AcceleratorTest, TablesFromEntriesAndMissingResources) {
    ResourceScope resources(0x7202, Accelerators());
    // Id 145 is not in the set, so loading fails with ERROR_RESOURCE_NAME_NOT_FOUND.
    EXPECT_EQ(LoadAccelerators(resources.Module(), ResourceId(145)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // No set is registered for this module handle.
    EXPECT_EQ(LoadAccelerators(reinterpret_cast<HINSTANCE>(0x7299), ResourceId(144)), nullptr);
    // The set holds only the numeric id 144, so this name finds nothing.
    EXPECT_EQ(LoadAccelerators(resources.Module(), u"MAINFRAME"), nullptr);
    const HACCEL loaded = LoadAccelerators(resources.Module(), ResourceId(144));
    ASSERT_NE(loaded, nullptr);
    // Loading the same resource again returns the same handle.
    EXPECT_EQ(LoadAccelerators(resources.Module(), ResourceId(144)), loaded);
    // With a null buffer the call reports the entry count, which is 5.
    EXPECT_EQ(CopyAcceleratorTable(loaded, nullptr, 0), 5);

    const ACCEL entries[] = {{FVIRTKEY, static_cast<WORD>(VK_ESCAPE), 32774}};
    const HACCEL made = CreateAcceleratorTable(entries, 1);
    ASSERT_NE(made, nullptr);
    ACCEL copy{};
    EXPECT_EQ(CopyAcceleratorTable(made, &copy, 1), 1);
    EXPECT_EQ(copy.cmd, 32774);
    EXPECT_TRUE(DestroyAcceleratorTable(made));
    // A destroyed or made-up handle is refused, never used.
    EXPECT_FALSE(DestroyAcceleratorTable(made));
    MSG msg{nullptr, WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
    // TranslateAccelerator returns 0 when given the destroyed table.
    EXPECT_EQ(TranslateAccelerator(nullptr, made, &msg), 0);
    // A table with zero entries is refused.
    EXPECT_EQ(CreateAcceleratorTable(entries, 0), nullptr);
}

}  // namespace
}  // namespace vex::ui::test
