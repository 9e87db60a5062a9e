// CPlaybackToolBar: the slider in the first slot, creation failing without its resource, and
// seeking only when the thumb is let go.
#include <app/shell/playback_tool_bar.h>
#include <gtest/gtest.h>
#include <platform/ui/frame_wnd.h>
#include <platform/ui/resource_data.h>
#include <platform/ui/window_geometry.h>

#include <QBuffer>
#include <QImage>
#include <QSlider>
#include <memory>
#include <vector>

namespace {

// CFrameWnd's PostNcDestroy deletes the object, and this frame is a fixture member and not on the
// heap, so the override keeps the destruction to the window alone.
class CPlainFrame : public CFrameWnd {
protected:
    void PostNcDestroy() override {}
};

class RecordingSeeker : public IPlaybackSeeker {
public:
    // Records each request and always reports success.
    bool SeekTo(int seconds) override {
        seeks.push_back(seconds);
        return true;
    }
    std::vector<int> seeks;
};

// Encodes count 16 x 15 images side by side as one PNG; for example, Strip(4) is 64 x 15.
vex::ui::ImageData Strip(int count) {
    QImage strip(16 * count, 15, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    strip.save(&buffer, "PNG");
    vex::ui::ImageData data;
    data.encoded.assign(bytes.begin(), bytes.end());
    return data;
}

class PlaybackToolBarTest : public ::testing::Test {
protected:
    // The set is registered under module_, and module_ becomes the resource handle before the
    // frame and any bar are made; TearDown restores the previous handle and unregisters the set.
    void Use(std::shared_ptr<vex::ui::ResourceSet> set) {
        vex::ui::RegisterResourceSet(module_, std::move(set));
        previous_ = AfxGetResourceHandle();
        AfxSetResourceHandle(module_);
        ASSERT_TRUE(frame_.Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW, RECT{0, 0, 900, 300}));
    }
    static std::shared_ptr<vex::ui::ResourceSet> WithToolBar(bool bitmap = true) {
        auto set = std::make_shared<vex::ui::ResourceSet>();
        // 16 x 15 buttons: four command ids and one 0 separator.
        set->toolbars[132] = vex::ui::ToolBarTemplate{16, 15, {34001, 34002, 34003, 0, 34010}};
        // Four images, one for each nonzero id.
        if (bitmap) set->bitmaps[132] = Strip(4);
        return set;
    }
    void TearDown() override {
        if (frame_.m_hWnd) frame_.DestroyWindow();
        AfxSetResourceHandle(previous_);
        vex::ui::UnregisterResourceSet(module_);
    }

    // A handle value used only as the key the resource set is registered and looked up under.
    const HINSTANCE module_ = reinterpret_cast<HINSTANCE>(0x7A10);
    HINSTANCE previous_ = nullptr;
    CPlainFrame frame_;
    CPlaybackToolBar bar_;
};

// The bar turns its first template slot into a separator with the slider's id and a width of 450;
// the next slot still holds the template's second id.
TEST_F(PlaybackToolBarTest, FirstSlotHoldsTheSliderShrunkByTwoAtTopAndBottom) {
    Use(WithToolBar());
    ASSERT_TRUE(bar_.CreateEx(&frame_, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP));

    UINT id = 0, style = 0;
    int width = 0;
    bar_.GetButtonInfo(0, id, style, width);
    EXPECT_EQ(id, 33780u);
    // Only the low word of the style is compared.
    EXPECT_EQ(style & 0xFFFF, TBBS_SEPARATOR);
    EXPECT_EQ(width, 450);
    EXPECT_EQ(bar_.GetItemID(1), 34002u);

    ASSERT_NE(bar_.m_Slider.m_hWnd, nullptr);
    EXPECT_EQ(GetParent(bar_.m_Slider.m_hWnd), bar_.m_hWnd);
    EXPECT_EQ(bar_.m_Slider.GetDlgCtrlID(), 33780u);
    EXPECT_EQ(bar_.m_Slider.GetStyle(), 0x50010018u);
    RECT room{}, slider{};
    bar_.GetItemRect(0, &room);
    GetWindowRect(bar_.m_Slider.m_hWnd, &slider);
    POINT origin{0, 0};
    ClientToScreen(bar_.m_hWnd, &origin);
    // The slider's screen rectangle, moved into the bar's client coordinates, spans the slot
    // horizontally and sits 2 pixels inside it at the top and bottom.
    EXPECT_EQ(slider.left - origin.x, room.left);
    EXPECT_EQ(slider.right - origin.x, room.right);
    EXPECT_EQ(slider.top - origin.y, room.top + 2);
    EXPECT_EQ(slider.bottom - origin.y, room.bottom - 2);
}

TEST_F(PlaybackToolBarTest, CreationFailsWithoutTheToolBarResource) {
    struct Case {
        const char *what;
        std::shared_ptr<vex::ui::ResourceSet> set;
    };
    const Case cases[] = {{"no toolbar 132", std::make_shared<vex::ui::ResourceSet>()},
                          {"toolbar 132 without its bitmap", WithToolBar(false)}};
    // Used only to make the frame; each case then registers its own set under the same module_
    // before its bar is made.
    Use(std::make_shared<vex::ui::ResourceSet>());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vex::ui::RegisterResourceSet(module_, c.set);
        CPlaybackToolBar bar;
        EXPECT_FALSE(bar.CreateEx(&frame_, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP));
        // A failed creation leaves neither the bar nor its slider with a window.
        EXPECT_EQ(bar.m_hWnd, nullptr);
        EXPECT_EQ(bar.m_Slider.m_hWnd, nullptr);
    }
}

TEST_F(PlaybackToolBarTest, DraggingTheThumbSeeksOnlyWhenItIsLetGo) {
    Use(WithToolBar());
    ASSERT_TRUE(bar_.CreateEx(&frame_, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP));
    RecordingSeeker seeker;
    bar_.SetSeeker(&seeker);
    // The slider range is in seconds, as SeekTo takes them.
    bar_.m_Slider.SetRange(0, 120);

    auto *slider = qobject_cast<QSlider *>(vex::ui::ControlWidgetOf(bar_.m_Slider.m_hWnd));
    ASSERT_NE(slider, nullptr);
    // Pressing the thumb starts a drag, and position changes during the drag only move the thumb.
    slider->setSliderDown(true);
    slider->setSliderPosition(30);
    slider->setSliderPosition(75);
    EXPECT_TRUE(bar_.IsDragging());
    EXPECT_TRUE(seeker.seeks.empty());
    // The position display leaves a dragged slider alone; the thumb stays where the user has it.
    EXPECT_EQ(bar_.m_Slider.GetPos(), 75);

    // Releasing the thumb seeks once, to the last position, 75, and not to the 30 it passed on the
    // way.
    slider->setSliderDown(false);
    EXPECT_FALSE(bar_.IsDragging());
    EXPECT_EQ(seeker.seeks, std::vector<int>{75});

    // Without a seeker the release only ends the drag.
    bar_.SetSeeker(nullptr);
    slider->setSliderDown(true);
    slider->setSliderPosition(10);
    slider->setSliderDown(false);
    EXPECT_FALSE(bar_.IsDragging());
    EXPECT_EQ(seeker.seeks, std::vector<int>{75});
}

}  // namespace
