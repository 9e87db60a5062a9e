// CExtStatusControlBar: inserting and removing panes by id, and controls kept in their panes.
#include <app/shell/ext_status_control_bar.h>
#include <gtest/gtest.h>
#include <platform/ui/frame_wnd.h>
#include <platform/ui/resource_data.h>
#include <platform/ui/window_geometry.h>

#include <memory>
#include <vector>

namespace {

// String resource ids that double as pane ids. 501 is the last pane even though it has the
// smallest id.
constexpr UINT kTimePane = 502, kRecordPane = 503, kFormatPane = 504, kProgressPane = 501;

// The MFC CFrameWnd::PostNcDestroy deletes the window object. frame_ is a fixture member, so the
// empty override stops that delete.
class CPlainFrame : public CFrameWnd {
protected:
    void PostNcDestroy() override {}
};

// A frame 600 wide with the bar of the main frame: message pane, 504, 503, 502, 501.
class ExtStatusBarTest : public ::testing::Test {
protected:
    // The resource handle is switched before SetIndicators, which loads each pane's text by id.
    // 505 is registered but not placed in the bar, so AddPane can load "NEW" later.
    void SetUp() override {
        auto set = std::make_shared<vex::ui::ResourceSet>();
        set->strings[kFormatPane] = u"V: 1080i59.94   A: 48000Hz";
        set->strings[kRecordPane] = u"REC";
        set->strings[kTimePane] = u"00:00:00";
        set->strings[kProgressPane] = u"";
        set->strings[505] = u"NEW";
        vex::ui::RegisterResourceSet(module_, set);
        previous_ = AfxGetResourceHandle();
        AfxSetResourceHandle(module_);
        ASSERT_TRUE(frame_.Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW, RECT{0, 0, 600, 300}));
        ASSERT_TRUE(bar_.CreateEx(&frame_, SBARS_SIZEGRIP));
        const UINT ids[] = {ID_SEPARATOR, kFormatPane, kRecordPane, kTimePane, kProgressPane};
        bar_.SetIndicators(ids, 5);
        // Fixed widths of 120 and 100. The 100 reappears in the control rectangle check.
        bar_.SetPaneInfo(3, kTimePane, SBPS_NORMAL, 120);
        bar_.SetPaneInfo(4, kProgressPane, SBPS_NORMAL, 100);
        frame_.RecalcLayout();
    }
    // Destroys the frame while the resource set is still registered, then restores the previous
    // handle.
    void TearDown() override {
        frame_.DestroyWindow();
        AfxSetResourceHandle(previous_);
        vex::ui::UnregisterResourceSet(module_);
    }
    // A hidden child of the bar whose control id is id. The test checks that AddPaneControl makes
    // it visible.
    HWND Control(UINT id = 1) {
        return CreateWindowEx(0, u"VexControl", nullptr, WS_CHILD, 0, 0, 10, 10, bar_.m_hWnd,
                              reinterpret_cast<void *>(static_cast<UINT_PTR>(id)), nullptr,
                              nullptr);
    }
    // Converts the control's screen rectangle into its parent's client coordinates, the same space
    // as GetItemRect.
    static RECT Placed(HWND control) {
        RECT rect;
        GetWindowRect(control, &rect);
        POINT origin{0, 0};
        ClientToScreen(GetParent(control), &origin);
        return RECT{rect.left - origin.x, rect.top - origin.y, rect.right - origin.x,
                    rect.bottom - origin.y};
    }
    // Snapshot of every pane, used to compare state before and after inserts and removals.
    std::vector<_STATUSBAR_PANE_> Panes() const {
        std::vector<_STATUSBAR_PANE_> panes;
        for (int i = 0; i < bar_.GetPanesCount(); ++i) {
            _STATUSBAR_PANE_ pane;
            bar_.GetStatusPane(i, pane);
            panes.push_back(pane);
        }
        return panes;
    }
    static void ExpectSame(const _STATUSBAR_PANE_ &a, const _STATUSBAR_PANE_ &b) {
        EXPECT_EQ(a.nID, b.nID);
        EXPECT_EQ(a.nStyle, b.nStyle);
        EXPECT_EQ(a.cxText, b.cxText);
        EXPECT_EQ(a.strText, b.strText);
    }

    // Registers the control class once for the whole suite.
    static void SetUpTestSuite() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProc;
        windowClass.lpszClassName = u"VexControl";
        RegisterClass(&windowClass);
    }

    // Used only as the key for the resource set and as the current resource handle.
    HINSTANCE module_ = reinterpret_cast<HINSTANCE>(0x7301);
    HINSTANCE previous_ = nullptr;
    CPlainFrame frame_;
    CExtStatusControlBar bar_;
    // The system edge width, used as the inset in every expected control rectangle.
    const int edge_ = GetSystemMetrics(SM_CXEDGE);
};

TEST_F(ExtStatusBarTest, PanesAreInsertedAndRemovedByIdAndTheOthersKeepTheirState) {
    // Pane 2 gets non-default text, style and width, so the check can see its state survive
    // inserts and removals.
    bar_.SetPaneText(2, u"●REC");
    bar_.SetPaneInfo(2, kRecordPane, SBPS_POPOUT, 44);
    const auto before = Panes();

    // Refusals: an id that exists, indexes outside 0 ... count, unknown ids, the only pane.
    EXPECT_FALSE(bar_.AddPane(kRecordPane, 1));
    EXPECT_FALSE(bar_.AddPane(505, -1));
    // With 5 panes, index 5 (append) would be allowed; 6 is out of range.
    EXPECT_FALSE(bar_.AddPane(505, 6));
    EXPECT_FALSE(bar_.RemovePane(999));
    EXPECT_EQ(bar_.GetPanesCount(), 5);

    ASSERT_TRUE(bar_.AddPane(505, 2));
    auto after = Panes();
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[2].nID, 505u);
    EXPECT_EQ(after[2].strText, u"NEW");
    // Panes before index 2 keep their index, and every later pane moves up by one.
    for (std::size_t i = 0; i < before.size(); ++i) ExpectSame(after[i < 2 ? i : i + 1], before[i]);
    // With 6 panes, index 6 appends.
    ASSERT_TRUE(bar_.AddPane(506, 6));  // at the end
    EXPECT_EQ(bar_.GetItemID(6), 506u);

    ASSERT_TRUE(bar_.RemovePane(505));
    ASSERT_TRUE(bar_.RemovePane(506));
    after = Panes();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) ExpectSame(after[i], before[i]);

    for (UINT id : {kFormatPane, kRecordPane, kTimePane, kProgressPane}) {
        EXPECT_TRUE(bar_.RemovePane(id));
    }
    EXPECT_EQ(bar_.GetPanesCount(), 1);
    EXPECT_FALSE(bar_.RemovePane(ID_SEPARATOR));  // the last pane stays
    EXPECT_EQ(bar_.GetPanesCount(), 1);
}

TEST_F(ExtStatusBarTest, PaneInformationOutsideThePanesOrWithATakenIdIsRefused) {
    _STATUSBAR_PANE_ pane;
    EXPECT_FALSE(bar_.GetStatusPane(5, pane));
    EXPECT_FALSE(bar_.GetStatusPane(-1, pane));
    ASSERT_TRUE(bar_.GetStatusPane(1, pane));
    EXPECT_EQ(pane.nID, kFormatPane);
    pane.strText = u"V: 720p60";
    pane.cxText = 80;
    EXPECT_TRUE(bar_.SetStatusPane(1, pane));
    EXPECT_EQ(bar_.GetPaneText(1), u"V: 720p60");
    EXPECT_FALSE(bar_.SetStatusPane(5, pane));
    pane.nID = kTimePane;  // pane 3's
    // The id already belongs to pane 3, so the call is refused and pane 1 keeps its own id.
    EXPECT_FALSE(bar_.SetStatusPane(1, pane));
    EXPECT_EQ(bar_.GetItemID(1), kFormatPane);
}

TEST_F(ExtStatusBarTest, ControlsFillTheirPanesAndFollowTheBar) {
    const HWND progress = Control(1), record = Control(2);
    // Both an unknown pane id and a null window are refused.
    EXPECT_FALSE(bar_.AddPaneControl(progress, 999, TRUE));
    EXPECT_FALSE(bar_.AddPaneControl(static_cast<HWND>(nullptr), kProgressPane, TRUE));
    ASSERT_TRUE(bar_.AddPaneControl(progress, kProgressPane, TRUE));
    ASSERT_TRUE(bar_.AddPaneControl(record, kRecordPane, FALSE));
    EXPECT_TRUE(IsWindowVisible(progress));

    // The last pane, not stretching: its width plus three edges, shrunk by an edge all round.
    RECT item;
    bar_.GetItemRect(4, &item);
    // Item width is 100 plus three edges, inset by one edge. For example, with an edge of 2 the
    // control spans left+2 to left+104.
    RECT expected{item.left + edge_, item.top + edge_, item.left + 100 + 3 * edge_ - edge_,
                  item.bottom - edge_};
    RECT placed = Placed(progress);
    EXPECT_EQ(placed.left, expected.left);
    EXPECT_EQ(placed.top, expected.top);
    EXPECT_EQ(placed.right, expected.right);
    EXPECT_EQ(placed.bottom, expected.bottom);
    // A middle pane without borders: an edge left and right, one pixel at top and bottom.
    bar_.SetPaneInfo(2, kRecordPane, SBPS_NOBORDERS, 40);
    // Called explicitly after SetPaneInfo before the placement is measured.
    bar_.RepositionControls();
    bar_.GetItemRect(2, &item);
    placed = Placed(record);
    EXPECT_EQ(placed.left, item.left + edge_);
    EXPECT_EQ(placed.right, item.right - edge_);
    EXPECT_EQ(placed.top, item.top + 1);
    EXPECT_EQ(placed.bottom, item.bottom - 1);

    // A stretching last pane reaches the size grip, and follows the bar's width.
    _STATUSBAR_PANE_ pane;
    bar_.GetStatusPane(4, pane);
    pane.nStyle = SBPS_STRETCH;
    // No RepositionControls call follows, so SetStatusPane itself must move the control.
    ASSERT_TRUE(bar_.SetStatusPane(4, pane));
    // For example, with a 16-pixel small icon and an edge of 2, the grip is 18 and the control
    // ends at 600 - 18 - 2 = 580.
    const int grip = GetSystemMetrics(SM_CXSMICON) + edge_;
    EXPECT_EQ(Placed(progress).right, 600 - grip - edge_);
    frame_.MoveWindow(0, 0, 700, 300);
    // Resizing the frame moves the control with the bar: with the same sizes it ends at 680.
    EXPECT_EQ(Placed(progress).right, 700 - grip - edge_);

    // Panes inserted before a control's pane move the control along (the message pane is made
    // fixed, so the room comes from the stretching last pane).
    bar_.SetPaneInfo(0, ID_SEPARATOR, SBPS_NOBORDERS, 50);
    bar_.RepositionControls();
    const LONG left = Placed(record).left;
    // Inserting at index 1 pushes the record pane, and its control, to the right.
    ASSERT_TRUE(bar_.AddPane(505, 1));
    EXPECT_GT(Placed(record).left, left);
    bar_.GetItemRect(bar_.CommandToIndex(kRecordPane), &item);
    EXPECT_EQ(Placed(record).left, item.left + edge_);
    EXPECT_EQ(Placed(progress).right, 700 - grip - edge_);

    // Removing a pane lets its control go: destroyed with auto-destroy, else hidden.
    ASSERT_TRUE(bar_.RemovePane(kRecordPane));
    EXPECT_TRUE(IsWindow(record));
    EXPECT_FALSE(IsWindowVisible(record));
    ASSERT_TRUE(bar_.RemovePane(kProgressPane));
    EXPECT_FALSE(IsWindow(progress));
    EXPECT_TRUE(bar_.GetPaneControls().empty());
    // The bar no longer owns record, so the test destroys it.
    DestroyWindow(record);
}

// Both controls are children of the frame, so destroying the bar's own child windows would not
// reach them.
TEST_F(ExtStatusBarTest, DestroyingTheBarHidesItsControlsAndDestroysTheAutoDestroyOnes) {
    // Controls of the frame (not children of the bar) would outlive it otherwise.
    const HWND kept = CreateWindowEx(0, u"VexControl", nullptr, WS_CHILD, 0, 0, 10, 10,
                                     frame_.m_hWnd, nullptr, nullptr, nullptr);
    const HWND owned = CreateWindowEx(0, u"VexControl", nullptr, WS_CHILD, 0, 0, 10, 10,
                                      frame_.m_hWnd, nullptr, nullptr, nullptr);
    ASSERT_TRUE(bar_.AddPaneControl(kept, kTimePane, FALSE));
    ASSERT_TRUE(bar_.AddPaneControl(owned, kProgressPane, TRUE));
    // Placed over the pane although its parent is the frame.
    RECT item, barRect, placed;
    bar_.GetItemRect(4, &item);
    bar_.GetWindowRect(&barRect);
    GetWindowRect(owned, &placed);
    // GetItemRect is relative to the bar, so adding the bar's screen origin gives the control's
    // screen position.
    EXPECT_EQ(placed.left, barRect.left + item.left + edge_);
    EXPECT_EQ(placed.top, barRect.top + item.top + edge_);

    // Only the bar is destroyed; the frame and its children remain.
    bar_.DestroyWindow();
    EXPECT_TRUE(IsWindow(kept));
    EXPECT_FALSE(IsWindowVisible(kept));
    EXPECT_FALSE(IsWindow(owned));
}

}  // namespace
