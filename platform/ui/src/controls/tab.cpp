// Tab control: a row of tabs (QTabBar) with text and item data; the pages below it are the
// owner's windows. A change by the user is TCN_SELCHANGING (TRUE refuses) then TCN_SELCHANGE.
#include <QPaintEvent>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>
#include <algorithm>

#include "control.h"

namespace vex::ui {
namespace {

// The whole of the tab control's window: the tabs along its top and, below them, the border
// of the display area where the owner puts its pages. (A plain QTabBar is only as tall as its
// tabs; made to fill the window, it would float in the middle, behind the pages.)
class TabStrip final : public QTabBar {
public:
    explicit TabStrip(QWidget *parent) : QTabBar(parent) {
        setExpanding(false);
        setDrawBase(false);  // the display area's border is drawn instead
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }

    // The height of the row of tabs.
    int TabsHeight() const { return QTabBar::sizeHint().height(); }

protected:
    void paintEvent(QPaintEvent *event) override {
        {
            QStylePainter painter(this);
            QStyleOptionTabWidgetFrame frame;
            frame.initFrom(this);
            frame.shape = shape();
            frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
            frame.tabBarSize = QSize(width(), TabsHeight());
            const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
            frame.rect = rect().adjusted(0, std::max(0, TabsHeight() - overlap), 0, 0);
            frame.tabBarRect = QRect(0, 0, width(), TabsHeight());
            painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
        }
        QTabBar::paintEvent(event);  // the tabs over the border's top edge
    }
};

class TabControl final : public Control {
public:
    using Control::Control;

    QWidget *MakeView(QWidget *host) override {
        auto *bar = new TabStrip(host);
        QObject::connect(bar, &QTabBar::currentChanged, bar, [this](int index) {
            if (syncing_ || index == selected_) return;
            NMHDR header{};
            if (NotifyParent(header, TCN_SELCHANGING) != 0) {
                SyncView();  // refused: back to the tab that was selected
                return;
            }
            selected_ = index;
            NMHDR changed{};
            NotifyParent(changed, TCN_SELCHANGE);
        });
        return bar;
    }

    void SyncView() override {
        auto *bar = qobject_cast<QTabBar *>(view);
        if (!bar) return;
        syncing_ = true;
        const QSignalBlocker block(bar);
        while (bar->count() > 0) bar->removeTab(0);
        for (const auto &item : items_) bar->addTab(ToQString(item.text));
        bar->setCurrentIndex(selected_);
        syncing_ = false;
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case TCM_INSERTITEM: {
                const auto *item = reinterpret_cast<const TCITEMW *>(lParam);
                if (!item) return -1;
                const int at = std::clamp(static_cast<int>(static_cast<INT_PTR>(wParam)), 0,
                                          static_cast<int>(items_.size()));
                Item made;
                if ((item->mask & TCIF_TEXT) && item->pszText) made.text = item->pszText;
                if (item->mask & TCIF_PARAM) made.data = item->lParam;
                items_.insert(items_.begin() + at, made);
                if (selected_ < 0)
                    selected_ = 0;
                else if (selected_ >= at && items_.size() > 1)
                    ++selected_;
                SyncView();
                return at;
            }
            case TCM_DELETEITEM: {
                const auto index = static_cast<std::size_t>(wParam);
                if (index >= items_.size()) return FALSE;
                items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
                if (selected_ >= static_cast<int>(items_.size())) {
                    selected_ = static_cast<int>(items_.size()) - 1;
                }
                SyncView();
                return TRUE;
            }
            case TCM_DELETEALLITEMS:
                items_.clear();
                selected_ = -1;
                SyncView();
                return TRUE;
            case TCM_GETITEMCOUNT:
                return static_cast<LRESULT>(items_.size());
            case TCM_GETCURSEL:
                return selected_;
            case TCM_SETCURSEL: {
                const int previous = selected_;
                const auto index = static_cast<INT_PTR>(wParam);
                if (index < 0 || index >= static_cast<INT_PTR>(items_.size())) return -1;
                selected_ = static_cast<int>(index);
                SyncView();
                return previous;
            }
            case TCM_ADJUSTRECT: {
                auto *rect = reinterpret_cast<RECT *>(lParam);
                if (!rect) return 0;
                const int tabs = TabHeight();
                if (wParam) {  // display -> window
                    rect->left -= 4;
                    rect->right += 4;
                    rect->top -= tabs + 4;
                    rect->bottom += 4;
                } else {
                    rect->left += 4;
                    rect->right -= 4;
                    rect->top += tabs + 4;
                    rect->bottom -= 4;
                }
                return 0;
            }
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    struct Item {
        std::u16string text;
        LPARAM data = 0;
    };
    int TabHeight() const {
        if (auto *bar = dynamic_cast<TabStrip *>(view.data())) return bar->TabsHeight();
        return 21;
    }

    std::vector<Item> items_;
    int selected_ = -1;
    bool syncing_ = false;
};

}  // namespace

std::unique_ptr<Control> MakeTabControl(HWND window) {
    return std::make_unique<TabControl>(window);
}

}  // namespace vex::ui
