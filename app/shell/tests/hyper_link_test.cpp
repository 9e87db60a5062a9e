// CHyperLink: set-up on a static control, a failed open (beep, message, stays unvisited), a
// successful one through the registered browser command, the hover state ending within one
// timer period, and adjusting to the text with the alignment styles.
#include <app/shell/hyper_link.h>
#include <app/shell/url_launch.h>
#include <gtest/gtest.h>
#include <platform/registry/registry.h>
#include <platform/testing/temp_folder.h>
#include <platform/ui/message_box.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/window_geometry.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vex::testing::ScopedEnv;
using vex::testing::TempFolder;

// Control id of the static control that Attach creates; the second control made in the first test
// uses 1002, so the two ids differ.
constexpr UINT kLinkId = 1001;

// A link whose pointer position the test sets.
class CTestLink : public CHyperLink {
public:
    // Starts far outside any control, so a hover check that the test does not set up finds the
    // pointer away; UnderlineModes relies on this when it sends WM_TIMER without moving the
    // pointer.
    POINT pointer{-1000, -1000};

protected:
    // Replaces the link's reading of the real cursor, so the hover tests depend only on the
    // pointer field and not on where the display's pointer is.
    POINT CursorScreenPosition() const override { return pointer; }
};

class CParent : public CWnd {};

// Launchers that record what they were asked and answer as told.
struct FakeLaunchers {
    // Defaults to no association, so a test that sets nothing takes the failure path of the
    // desktop open.
    INT_PTR desktopResult = vex::shell::kLaunchNoAssociation;
    INT_PTR commandResult = vex::shell::kLaunchStarted;
    // Both record calls in order. Each command entry joins the command line and its argument with
    // "|", so a test can see which part came from the registry and which part is the URL.
    std::vector<std::u16string> desktop, commands;
    // The launchers that were set before; the destructor puts them back so that later tests do not
    // call this object's lambdas after it is gone.
    vex::shell::UrlLaunchers previous;

    FakeLaunchers() {
        vex::shell::UrlLaunchers fake;
        fake.openWithDesktop = [this](const std::u16string &url, int show) {
            // Every desktop open made by the link must ask for SW_SHOW.
            EXPECT_EQ(show, SW_SHOW);
            desktop.push_back(url);
            return desktopResult;
        };
        fake.runCommandLine = [this](const std::u16string &line, const std::u16string &argument,
                                     int) {
            commands.push_back(line + u"|" + argument);
            return commandResult;
        };
        // SetUrlLaunchers returns the launchers it replaces, and those are kept for the
        // destructor.
        previous = vex::shell::SetUrlLaunchers(fake);
    }
    ~FakeLaunchers() { vex::shell::SetUrlLaunchers(previous); }
};

// Creates the key path under HKEY_CLASSES_ROOT and sets its default value. The size counts the
// terminating null in bytes, so "htmlfile" writes (8 + 1) * 2 = 18 bytes. An ASSERT here returns
// only from this helper, not from the calling test.
void SetClassesRootDefault(const std::u16string &path, const std::u16string &value) {
    vex::UniqueHKey key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, key.Put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(
        RegSetValueEx(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                      static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
        ERROR_SUCCESS);
}

class HyperLinkTest : public ::testing::Test {
protected:
    // The parent is a visible 400 x 200 popup at (100, 100), so the links can be laid out and
    // hovered.
    void SetUp() override {
        ASSERT_TRUE(parent_.CreateEx(0, nullptr, u"about", WS_POPUP | WS_VISIBLE,
                                     RECT{100, 100, 500, 300}, nullptr, 0));
    }
    void TearDown() override {
        if (parent_.m_hWnd) parent_.DestroyWindow();
    }
    // A static control with the text and style, taken over by the link.
    void Attach(CHyperLink &link, const char16_t *text, DWORD style = SS_LEFT,
                RECT rect = RECT{20, 20, 220, 40}) {
        // The control is first made as a plain static, and the link only takes it over afterwards;
        // the first test shows that this takeover is where the link reads the text as its URL and
        // adds SS_NOTIFY.
        CStatic plain;
        ASSERT_TRUE(plain.Create(text, WS_CHILD | WS_VISIBLE | style, rect, &parent_, kLinkId));
        HWND window = plain.m_hWnd;
        // Releases the handle from the local CStatic, so that the link is the only object attached
        // to it and the local object going out of scope leaves the window alone.
        plain.UnsubclassWindow();
        ASSERT_TRUE(link.SubclassWindow(window));
    }
    // The text colour the control's widget shows after a repaint (asked from the parent,
    // reflected to the link).
    static COLORREF ShownColour(const CHyperLink &link) {
        QWidget *view = vex::ui::ControlWidgetOf(link.m_hWnd);
        // With no widget, this returns the sentinel, which matches none of the expected RGB
        // values, so the expectation fails instead of crashing.
        if (!view) return CLR_INVALID_TEST;
        // The paint event is sent synchronously, so the colour the link picks while painting is
        // already in the palette when it is read below.
        QPaintEvent paint(view->rect());
        QCoreApplication::sendEvent(view, &paint);
        const QColor c = view->palette().color(QPalette::WindowText);
        return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()),
                   static_cast<BYTE>(c.blue()));
    }
    static bool ShownUnderlined(const CHyperLink &link) {
        QWidget *view = vex::ui::ControlWidgetOf(link.m_hWnd);
        return view && view->font().underline();
    }
    // Converts the screen rectangle into the parent's client coordinates. For example, with the
    // parent's client origin at screen (100, 100) and the control at screen (120, 120), the result
    // starts at (20, 20).
    static RECT InParent(HWND child) {
        RECT rect{};
        GetWindowRect(child, &rect);
        POINT origin{0, 0};
        ClientToScreen(GetParent(child), &origin);
        return RECT{rect.left - origin.x, rect.top - origin.y, rect.right - origin.x,
                    rect.bottom - origin.y};
    }
    // Both messages are sent, not posted, so any launch, message box and visited change has
    // happened before Click returns.
    void Click(CHyperLink &link) {
        ::SendMessage(link.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        ::SendMessage(link.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    }

    // RGB packs its three channels into the low 24 bits, so a value with the top byte set can
    // never equal an RGB result.
    static constexpr COLORREF CLR_INVALID_TEST = 0xFFFFFFFF;
    TempFolder folder_;
    // Declared after folder_, so the folder exists before the variable points the registry at it,
    // and the variable is reset before the folder is destroyed.
    ScopedEnv registry_{"VEX_REGISTRY_DIR", folder_.path().string()};
    // Declared last, so the registry location is already set when any window is made.
    CParent parent_;
};

// Covers both directions: with no URL set, the control text becomes the URL; with a URL set before
// the takeover and an empty text, the text shows the URL. The defaults are hover underlining and
// the unvisited colour RGB(0, 0, 238).
TEST_F(HyperLinkTest, SetUpTakesTheTextAsUrlOrShowsTheUrl) {
    CHyperLink fromText;
    Attach(fromText, u"https://example.org/support");
    EXPECT_EQ(fromText.GetURL(), u"https://example.org/support");
    EXPECT_TRUE(fromText.GetStyle() & SS_NOTIFY);
    EXPECT_EQ(fromText.GetUnderline(), CHyperLink::kUnderlineHover);
    EXPECT_FALSE(fromText.IsUnderlined());
    EXPECT_EQ(ShownColour(fromText), RGB(0, 0, 238));

    CHyperLink fromUrl;
    fromUrl.SetURL(u"https://example.org/");
    CStatic plain;
    ASSERT_TRUE(plain.Create(u"", WS_CHILD | WS_VISIBLE, RECT{20, 60, 220, 80}, &parent_, 1002));
    HWND window = plain.m_hWnd;
    plain.UnsubclassWindow();
    ASSERT_TRUE(fromUrl.SubclassWindow(window));
    EXPECT_EQ(fromUrl.GetWindowText(), u"https://example.org/");
}

// With the default launchers and an empty registry folder, the desktop reports no association and
// no browser command is found, so nothing is run through a command line.
TEST_F(HyperLinkTest, FailedOpenBeepsShowsWhyAndStaysUnvisited) {
    FakeLaunchers launch;  // the desktop has nothing for links, no browser is registered
    CHyperLink link;
    Attach(link, u"https://example.org/");
    vex::ui::MessageBoxRecorder boxes;
    Click(link);

    EXPECT_EQ(launch.desktop, std::vector<std::u16string>{u"https://example.org/"});
    EXPECT_TRUE(launch.commands.empty());
    EXPECT_EQ(boxes.Beeps(), std::vector<UINT>{MB_ICONEXCLAMATION});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The message is the fixed prefix followed by the error text for the desktop's result, which
    // is the no-association text checked in the url_launch tests.
    EXPECT_EQ(boxes.Boxes()[0].text,
              u"Unable to open hyperlink:\n\nThere is no application associated\nwith the "
              u"given filename extension.");
    EXPECT_EQ(boxes.Boxes()[0].Icon(), MB_ICONEXCLAMATION);
    EXPECT_FALSE(link.GetVisited());
    EXPECT_EQ(ShownColour(link), RGB(0, 0, 238));
}

// The link follows .htm to its class name, and then to that class's shell\open\command default.
// The desktop answers file-not-found, so the link falls back to that command.
TEST_F(HyperLinkTest, RegisteredBrowserOpensWhatTheDesktopCannot) {
    SetClassesRootDefault(u".htm", u"htmlfile");
    SetClassesRootDefault(u"htmlfile\\shell\\open\\command",
                          u"\"/opt/web/browser\" -new-tab \"%1\" -other");
    FakeLaunchers launch;
    launch.desktopResult = vex::shell::kLaunchFileNotFound;
    CHyperLink link;
    Attach(link, u"https://example.org/");
    vex::ui::MessageBoxRecorder boxes;
    Click(link);

    // The recorded line keeps only the part before "%1", and the URL arrives as the separate
    // argument; the " -other" after it is not part of either.
    EXPECT_EQ(launch.commands,
              std::vector<std::u16string>{u"\"/opt/web/browser\" -new-tab |https://example.org/"});
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(boxes.Beeps().empty());
    EXPECT_TRUE(link.GetVisited());
    EXPECT_EQ(ShownColour(link), RGB(85, 26, 139));

    // The browser command failing too reports the command's result.
    launch.commandResult = vex::shell::kLaunchPathNotFound;
    // Cleared so that the check after the second click shows that a failed open leaves the link
    // unvisited, rather than a value left over from the first success.
    link.SetVisited(FALSE);
    Click(link);
    // Exactly one box, because the successful first click showed none.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              u"Unable to open hyperlink:\n\nThe specified path was not found.");
    EXPECT_FALSE(link.GetVisited());
}

TEST_F(HyperLinkTest, LeavingTheLinkRestoresColourAndFontWithinOneTimerPeriod) {
    CTestLink link;
    Attach(link, u"https://example.org/");
    // The link compares the pointer in screen coordinates, so the client point (5, 5) is converted
    // first.
    POINT inside{5, 5};
    ClientToScreen(link.m_hWnd, &inside);
    link.pointer = inside;

    ::SendMessage(link.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    const auto entered = std::chrono::steady_clock::now();
    EXPECT_TRUE(link.IsMouseOver());
    EXPECT_TRUE(link.IsUnderlined());
    EXPECT_TRUE(ShownUnderlined(link));
    EXPECT_EQ(ShownColour(link), RGB(255, 0, 0));

    // Still over the link at the first tick: nothing changes.
    link.pointer = inside;
    MSG msg{};
    // Pumping for 130 ms covers at least one timer tick, judged by the 100 ms period assumed
    // below, while the pointer is still inside, and the hover must survive that tick.
    while (std::chrono::steady_clock::now() - entered < std::chrono::milliseconds(130)) {
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    EXPECT_TRUE(link.IsMouseOver());

    // (-10, -10) in client coordinates is above and to the left of the control, so it is outside.
    POINT outside{-10, -10};
    ClientToScreen(link.m_hWnd, &outside);
    link.pointer = outside;
    const auto left = std::chrono::steady_clock::now();
    // One period, with room for a busy machine to wake the test late.
    while (link.IsMouseOver() &&
           std::chrono::steady_clock::now() - left < std::chrono::milliseconds(100 + 150)) {
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    EXPECT_FALSE(link.IsMouseOver());
    EXPECT_FALSE(link.IsUnderlined());
    EXPECT_FALSE(ShownUnderlined(link));
    EXPECT_EQ(ShownColour(link), RGB(0, 0, 238));
    // The hover timer is stopped.
    EXPECT_FALSE(KillTimer(link.m_hWnd, CHyperLink::kHoverTimer));
}

// Each case checks the underline before, during and after a hover, for one underline mode.
TEST_F(HyperLinkTest, UnderlineModes) {
    struct Case {
        int mode;
        bool beforeHover, duringHover, afterHover;
    };
    const Case cases[] = {{CHyperLink::kUnderlineHover, false, true, false},
                          {CHyperLink::kUnderlineAlways, true, true, true},
                          {CHyperLink::kUnderlineNever, false, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        CTestLink link;
        Attach(link, u"https://example.org/");
        // The mode is set after the takeover, so the check before hovering shows the new mode
        // applying at once.
        link.SetUnderline(c.mode);
        EXPECT_EQ(link.IsUnderlined(), c.beforeHover);
        ::SendMessage(link.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        EXPECT_EQ(link.IsUnderlined(), c.duringHover);
        ::SendMessage(link.m_hWnd, WM_TIMER, CHyperLink::kHoverTimer, 0);  // pointer is away
        EXPECT_FALSE(link.IsMouseOver());
        EXPECT_EQ(link.IsUnderlined(), c.afterHover);
        // Destroyed each time, so the next case can make its control with the same kLinkId.
        link.DestroyWindow();
    }
}

// Each case starts from a 200 x 40 box at (100, 40). The link shrinks to one line of its text and
// keeps the edge or centre named by its alignment style.
TEST_F(HyperLinkTest, AdjustsToTheTextKeepingTheAlignedEdge) {
    const RECT box{100, 40, 300, 80};  // 200 x 40, centre (200, 60)
    struct Case {
        const char *what;
        DWORD style;
        int left;      // -1: the horizontal centre stays
        int right;     // -1: not checked
        bool vcentre;  // the vertical centre stays, else the top
    };
    const Case cases[] = {{"left", SS_LEFT, 100, -1, false},
                          {"centre", SS_CENTER, -1, -1, false},
                          {"right", SS_RIGHT, -1, 300, false},
                          {"vertically centred", SS_LEFT | SS_CENTERIMAGE, 100, -1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CHyperLink link;
        Attach(link, u"https://vexmora.example/support/", c.style, box);
        // Measures with the font the control actually uses, taken from WM_GETFONT, so the expected
        // size follows whatever default font the platform gives.
        const QFontMetrics metrics(vex::ui::QFontOf(
            reinterpret_cast<HFONT>(::SendMessage(link.m_hWnd, WM_GETFONT, 0, 0))));
        const RECT r = InParent(link.m_hWnd);
        // Just wide enough for the text on one line: the label does not wrap it.
        const int width = r.right - r.left;
        // The width may differ by up to 2 pixels from the text's advance.
        EXPECT_LE(std::abs(width - metrics.horizontalAdvance(
                                       QStringLiteral("https://vexmora.example/support/"))),
                  2);
        EXPECT_EQ(r.bottom - r.top, metrics.height());
        QWidget *view = vex::ui::ControlWidgetOf(link.m_hWnd);
        ASSERT_NE(view, nullptr);
        // If the text needed a second line at this width, heightForWidth would exceed one line's
        // height.
        EXPECT_LE(view->heightForWidth(width), metrics.height());
        if (c.left >= 0) {
            EXPECT_EQ(r.left, c.left);
        }
        if (c.left < 0 && c.right < 0) {
            EXPECT_NEAR((r.left + r.right) / 2.0, 200, 1);
        }
        if (c.right >= 0) {
            EXPECT_EQ(r.right, c.right);
        }
        if (c.vcentre) {
            EXPECT_NEAR((r.top + r.bottom) / 2.0, 60, 1);
        } else {
            EXPECT_EQ(r.top, 40);
        }
        link.DestroyWindow();
    }
}

}  // namespace
