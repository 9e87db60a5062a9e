// Scroll bar, trackbar (slider), up-down and progress bar: a range and a position.
//
// A scroll bar only reports what the user does (SB_* in WM_HSCROLL / WM_VSCROLL); its owner
// moves the thumb with SetScrollPos, so the bar goes back to its position after each action
// except while the thumb is dragged. A trackbar moves by itself and then reports: TB_THUMBTRACK
// with the position while the thumb is dragged, TB_THUMBPOSITION when it is let go, TB_LINE* /
// TB_PAGE* / TB_TOP / TB_BOTTOM for keys and clicks, each followed by TB_ENDTRACK.
#include <QHBoxLayout>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <functional>

#include "../core.h"
#include "control.h"

namespace vex::ui {
namespace {

// Maps Win32-style scroll bar, trackbar, up-down and progress messages onto Qt widgets. Each
// control keeps its range and position in its own fields, changes them in Handle, and then pushes
// them to its widget in SyncView (the up-down instead rewrites its buddy's text). User input on
// the two sliders comes back through ReportSliderMoves, which turns QAbstractSlider signals into
// NotifyScroll calls. A per-control syncing_ flag, set only inside SyncView, keeps the control's
// own widget updates from being reported as user moves. The free functions at the end serve only
// SB_CTL and forward to the matching SBM_ message.
WORD CodeOfAction(int action, bool &known) {
    known = true;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            return SB_LINEDOWN;
        case QAbstractSlider::SliderSingleStepSub:
            return SB_LINEUP;
        case QAbstractSlider::SliderPageStepAdd:
            return SB_PAGEDOWN;
        case QAbstractSlider::SliderPageStepSub:
            return SB_PAGEUP;
        case QAbstractSlider::SliderToMinimum:
            return SB_TOP;
        case QAbstractSlider::SliderToMaximum:
            return SB_BOTTOM;
        default:
            known = false;
            return 0;
    }
}

// How a scroll bar or trackbar takes what the user did to its Qt slider.
struct SliderMoves {
    // The thumb is dragged to `pos`: the position to report with SB_THUMBTRACK.
    std::function<int(int pos)> dragged;
    // A step, or the thumb let go, left the slider at `pos`: the position the control keeps
    // (reported with SB_THUMBPOSITION).
    std::function<int(int pos)> moved;
    // After the closing SB_ENDSCROLL.
    std::function<void()> ended;
};

// Reports the user's moves on `slider` to the control's parent as WM_HSCROLL / WM_VSCROLL:
// a step as its code, a drag as SB_THUMBTRACK, the thumb let go as SB_THUMBPOSITION; a step
// and the let-go end with SB_ENDSCROLL (TB_* codes have the same values). Nothing is reported
// while `syncing` (the control is moving the slider itself).
void ReportSliderMoves(const Control &control, QAbstractSlider *slider, bool vertical,
                       const bool &syncing, SliderMoves moves) {
    // Step actions end here: moves.moved runs before either notification, so a trackbar's pos_
    // already holds the new position when the parent reacts to the step code. The lambdas hold
    // `control` and `syncing` by reference, so the control must outlive the slider. The slider is
    // passed as the connection's context, so the connection goes away when the slider is
    // destroyed.
    QObject::connect(slider, &QAbstractSlider::actionTriggered, slider,
                     [&control, slider, vertical, &syncing, moves](int action) {
                         // `syncing` is read at signal time, not copied, so it sees the flag
                         // SyncView sets.
                         if (syncing) return;
                         bool known = false;
                         // Example: SliderPageStepAdd gives SB_PAGEDOWN with known true.
                         // SliderMove and SliderNoAction leave known false.
                         const WORD code = CodeOfAction(action, known);
                         if (!known) return;  // drags are reported by sliderMoved
                         // Qt has moved the thumb already (sliderPosition).
                         moves.moved(slider->sliderPosition());
                         // Step codes carry no position; the parent asks the control for it.
                         control.NotifyScroll(vertical, code, 0);
                         control.NotifyScroll(vertical, SB_ENDSCROLL, 0);
                         moves.ended();
                     });
    // Qt emits sliderMoved only while the thumb is held down, so this gives the stream of
    // SB_THUMBTRACK. `dragged` lets the scroll bar record track_ and the trackbar clamp and store
    // pos_.
    QObject::connect(slider, &QAbstractSlider::sliderMoved, slider,
                     [&control, vertical, &syncing, moves](int value) {
                         if (syncing) return;
                         control.NotifyScroll(vertical, SB_THUMBTRACK, moves.dragged(value));
                     });
    // The let-go position is read from sliderPosition and passed through `moved`, so each control
    // decides what it reports with SB_THUMBPOSITION.
    QObject::connect(slider, &QAbstractSlider::sliderReleased, slider,
                     [&control, slider, vertical, &syncing, moves] {
                         if (syncing) return;
                         control.NotifyScroll(vertical, SB_THUMBPOSITION,
                                              moves.moved(slider->sliderPosition()));
                         control.NotifyScroll(vertical, SB_ENDSCROLL, 0);
                         moves.ended();
                     });
}

// A scroll bar whose pos_ changes only through SBM_ messages; user actions are reported and then
// undone by SyncView in `ended`. Dragging updates only track_, which SBM_GETSCROLLINFO returns for
// SIF_TRACKPOS.
class ScrollBar final : public Control {
public:
    using Control::Control;

    // SBS_VERT picks the vertical bar; without it the bar is horizontal.
    bool Vertical() const { return (Style() & SBS_VERT) != 0; }

    QWidget *MakeView(QWidget *host) override {
        auto *bar = new QScrollBar(Vertical() ? Qt::Vertical : Qt::Horizontal, host);
        // `moved` hands the slider's position back unchanged and leaves pos_ alone, so
        // SB_THUMBPOSITION reports where the user let go while the owner decides whether to adopt
        // it.
        ReportSliderMoves(*this, bar, Vertical(), syncing_,
                          {.dragged =
                               [this](int pos) {
                                   track_ = pos;
                                   return pos;
                               },
                           .moved = [](int pos) { return pos; },
                           // The owner decides where the thumb goes (SetScrollPos).
                           .ended = [this] { SyncView(); }});
        return bar;
    }

    // Sets the Qt bar from the stored fields. The QSignalBlocker and syncing_ together keep these
    // setter calls from reaching the parent as scroll messages.
    void SyncView() override {
        auto *bar = qobject_cast<QScrollBar *>(view);
        if (!bar) return;
        syncing_ = true;
        const QSignalBlocker block(bar);
        // The top of the Qt range is MaxPos, not max_, so the thumb cannot start past the last
        // full page.
        bar->setRange(min_, MaxPos());
        // page_ 0 (no page) still gives Qt a page step of 1.
        bar->setPageStep(std::max(1, static_cast<int>(page_)));
        bar->setValue(pos_);
        // Both value and slider position are set, so a thumb left elsewhere by a drag is drawn
        // back at pos_.
        bar->setSliderPosition(pos_);
        syncing_ = false;
    }

    UINT CtlColorMessage() const override { return WM_CTLCOLORSCROLLBAR; }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            // Returns the previous position. The redraw flag in lParam is not used.
            case SBM_SETPOS: {
                const int previous = pos_;
                // Casting through INT_PTR keeps a negative position negative.
                pos_ = Clamp(static_cast<int>(static_cast<INT_PTR>(wParam)));
                SyncView();
                return previous;
            }
            case SBM_GETPOS:
                return pos_;
            case SBM_SETRANGE:
            // Both range messages behave alike. max_ is stored as given: if it is below min_,
            // MaxPos returns min_ and Clamp pins the position there. Example: min 10, max 5 gives
            // position 10.
            case SBM_SETRANGEREDRAW: {
                min_ = static_cast<int>(static_cast<INT_PTR>(wParam));
                max_ = static_cast<int>(lParam);
                const int previous = pos_;
                pos_ = Clamp(pos_);
                SyncView();
                return previous;
            }
            case SBM_GETRANGE:
                // Either out-pointer may be null; it is then skipped.
                if (wParam) *reinterpret_cast<int *>(wParam) = min_;
                if (lParam) *reinterpret_cast<int *>(lParam) = max_;
                return 0;
            case SBM_SETSCROLLINFO: {
                const auto *info = reinterpret_cast<const SCROLLINFO *>(lParam);
                // A null info changes nothing and returns the current position.
                if (!info) return pos_;
                if (info->fMask & SIF_RANGE) {
                    min_ = info->nMin;
                    // An nMax below nMin is raised to nMin, so the range holds at least one
                    // position.
                    max_ = std::max(info->nMin, info->nMax);
                }
                if (info->fMask & SIF_PAGE) {
                    // The page is capped at the range size, using any range set in the same call.
                    // Example: min 0, max 99, nPage 500 gives page 100.
                    page_ = std::min<UINT>(info->nPage, static_cast<UINT>(max_ - min_ + 1));
                }
                if (info->fMask & SIF_POS) pos_ = info->nPos;
                // The position is clamped even without SIF_POS, because a new range or page can
                // leave the old position out of bounds.
                pos_ = Clamp(pos_);
                SyncView();
                return pos_;
            }
            case SBM_GETSCROLLINFO: {
                auto *info = reinterpret_cast<SCROLLINFO *>(lParam);
                // Only a null info fails; the fields requested in fMask are filled and the others
                // are left as they were.
                if (!info) return FALSE;
                if (info->fMask & SIF_RANGE) {
                    info->nMin = min_;
                    info->nMax = max_;
                }
                if (info->fMask & SIF_PAGE) info->nPage = page_;
                if (info->fMask & SIF_POS) info->nPos = pos_;
                // track_ keeps the last dragged position after the drag ends; it is not reset.
                if (info->fMask & SIF_TRACKPOS) info->nTrackPos = track_;
                return TRUE;
            }
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    // The highest position: with a page, the thumb's start when it covers the end.
    int MaxPos() const { return std::max(min_, max_ - std::max(static_cast<int>(page_) - 1, 0)); }
    // MaxPos example: min 0, max 100, page 10 gives 100 - 9 = 91. With page 0 it gives 100, so
    // Clamp(120) returns 100.
    int Clamp(int pos) const { return std::clamp(pos, min_, MaxPos()); }

    int min_ = 0;
    int max_ = 100;
    // 0 means no page: MaxPos then equals max_.
    UINT page_ = 0;
    int pos_ = 0;
    // Last SB_THUMBTRACK position, returned for SIF_TRACKPOS.
    int track_ = 0;
    // Shared by reference with the slider handlers; true only while SyncView runs.
    bool syncing_ = false;
};

// A trackbar that follows the user: each step or drag clamps the slider position into pos_ before
// the parent is told. TBM_ messages set the range, page, line and tick interval, and each change
// is pushed to the QSlider.
class TrackBar final : public Control {
public:
    using Control::Control;

    // TBS_VERT picks a vertical slider.
    bool Vertical() const { return (Style() & TBS_VERT) != 0; }

    QWidget *MakeView(QWidget *host) override {
        auto *slider = new QSlider(Vertical() ? Qt::Vertical : Qt::Horizontal, host);
        slider->setAutoFillBackground(true);  // covers what lies under it, as a trackbar does
        // TBS_NOTICKS takes precedence over TBS_BOTH; otherwise ticks go on both sides or below.
        if (Style() & TBS_NOTICKS) {
            slider->setTickPosition(QSlider::NoTicks);
        } else {
            slider->setTickPosition((Style() & TBS_BOTH) ? QSlider::TicksBothSides
                                                         : QSlider::TicksBelow);
        }
        // The trackbar moves by itself: it keeps where the user put the thumb.
        const auto keep = [this](int pos) { return pos_ = std::clamp(pos, min_, max_); };
        // The same clamp serves drags and let-go, so TB_THUMBTRACK and TB_THUMBPOSITION report the
        // clamped value, which pos_ now holds. `ended` does nothing because no snap-back is
        // needed.
        ReportSliderMoves(*this, slider, Vertical(), syncing_,
                          {.dragged = keep, .moved = keep, .ended = [] {}});
        return slider;
    }

    // Pushes range, steps, tick interval and position to the QSlider, with signals blocked and
    // syncing_ set.
    void SyncView() override {
        auto *slider = qobject_cast<QSlider *>(view);
        if (!slider) return;
        syncing_ = true;
        const QSignalBlocker block(slider);
        slider->setRange(min_, max_);
        slider->setPageStep(page_);
        slider->setSingleStep(line_);
        slider->setTickInterval(ticks_);
        // While the user drags, the thumb stays under the pointer.
        if (!slider->isSliderDown()) slider->setValue(pos_);
        syncing_ = false;
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case TBM_GETPOS:
                return pos_;
            case TBM_SETPOS:
                // The position comes in lParam and is clamped to the current range. wParam, the
                // redraw flag, is not used.
                pos_ = std::clamp(static_cast<int>(lParam), min_, max_);
                SyncView();
                return 0;
            case TBM_SETRANGE:
                // The low word is min and the high word is max, each sign-extended through SHORT.
                // Example: 0xFFFF in the low word gives -1.
                min_ = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
                max_ = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
                return RangeChanged();
            case TBM_SETRANGEMIN:
                // The single-bound messages take the full int from lParam, not a 16-bit half.
                min_ = static_cast<int>(lParam);
                return RangeChanged();
            case TBM_SETRANGEMAX:
                max_ = static_cast<int>(lParam);
                return RangeChanged();
            case TBM_GETRANGEMIN:
                return min_;
            case TBM_GETRANGEMAX:
                return max_;
            case TBM_SETPAGESIZE: {
                // Page and line size setters return the previous value, as their getters report
                // it.
                const int previous = page_;
                page_ = static_cast<int>(lParam);
                SyncView();
                return previous;
            }
            case TBM_GETPAGESIZE:
                return page_;
            case TBM_SETLINESIZE: {
                const int previous = line_;
                line_ = static_cast<int>(lParam);
                SyncView();
                return previous;
            }
            case TBM_GETLINESIZE:
                return line_;
            case TBM_SETTICFREQ:
                // The tick interval is taken from wParam.
                ticks_ = static_cast<int>(wParam);
                SyncView();
                return 0;
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    // Shared by all range setters. A max below min is raised to min, and then the position is
    // clamped. Example: min 50, max 10, pos 0 gives max 50 and pos 50.
    LRESULT RangeChanged() {
        if (max_ < min_) max_ = min_;
        pos_ = std::clamp(pos_, min_, max_);
        SyncView();
        return 0;
    }

    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
    int page_ = 20;
    int line_ = 1;
    // Tick interval passed to QSlider::setTickInterval.
    int ticks_ = 1;
    bool syncing_ = false;
};

// Up-down: two arrow buttons. The range runs from `lower` to `upper`, and the up arrow moves
// towards `upper` (the default range is 100 .. 0, so up counts down, as on the platform).
class UpDown final : public Control {
public:
    using Control::Control;

    // Builds a frameless box holding two arrow buttons, laid out side by side for UDS_HORZ and
    // stacked otherwise.
    QWidget *MakeView(QWidget *host) override {
        auto *box = new QWidget(host);
        auto *layout = (Style() & UDS_HORZ) ? static_cast<QBoxLayout *>(new QHBoxLayout(box))
                                            : static_cast<QBoxLayout *>(new QVBoxLayout(box));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *up = new QToolButton(box);
        auto *down = new QToolButton(box);
        // Horizontal: up is the right arrow and goes second, so it sits to the right of down.
        up->setArrowType((Style() & UDS_HORZ) ? Qt::RightArrow : Qt::UpArrow);
        down->setArrowType((Style() & UDS_HORZ) ? Qt::LeftArrow : Qt::DownArrow);
        // Holding a button repeats `clicked`, and each repeat is one Step.
        up->setAutoRepeat(true);
        down->setAutoRepeat(true);
        // The buttons and the box do not take keyboard focus on click.
        up->setFocusPolicy(Qt::NoFocus);
        down->setFocusPolicy(Qt::NoFocus);
        if (Style() & UDS_HORZ) {
            layout->addWidget(down);
            layout->addWidget(up);
        } else {
            layout->addWidget(up);
            layout->addWidget(down);
        }
        // Up always calls Step(+1) and down calls Step(-1); Step turns this into a delta toward
        // upper_ or lower_.
        QObject::connect(up, &QToolButton::clicked, box, [this] { Step(+1); });
        QObject::connect(down, &QToolButton::clicked, box, [this] { Step(-1); });
        box->setFocusPolicy(Qt::NoFocus);
        return box;
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_CREATE:
                // With UDS_AUTOBUDDY the buddy is the sibling created just before this control;
                // the buddy's text is then set from pos_ before the base handler runs.
                if (Style() & UDS_AUTOBUDDY) buddy_ = PreviousSibling();
                UpdateBuddy();
                return Control::Handle(message, wParam, lParam);
            case UDM_SETRANGE:
                // Note the order: upper is in the low word and lower in the high word, both
                // sign-extended through SHORT. The position is clamped, but the buddy's text is
                // not rewritten here.
                upper_ = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
                lower_ = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
                pos_ = Clamp(pos_);
                return 0;
            case UDM_SETRANGE32:
                // The 32-bit form takes lower from wParam and upper from lParam.
                lower_ = static_cast<int>(static_cast<INT_PTR>(wParam));
                upper_ = static_cast<int>(lParam);
                pos_ = Clamp(pos_);
                return 0;
            case UDM_GETRANGE:
                // Packed back in 16-bit halves, upper low and lower high.
                return MAKELPARAM(upper_, lower_);
            case UDM_GETRANGE32:
                if (wParam) *reinterpret_cast<int *>(wParam) = lower_;
                if (lParam) *reinterpret_cast<int *>(lParam) = upper_;
                return 0;
            case UDM_SETPOS:
            case UDM_SETPOS32: {
                const int previous = pos_;
                pos_ = Clamp(
                    static_cast<int>(message == UDM_SETPOS ? static_cast<SHORT>(lParam) : lParam));
                UpdateBuddy();
                return previous;
            }
            case UDM_GETPOS:
                // The position is in the low word; the high word of 0 signals success.
                return MAKELPARAM(pos_, 0);
            case UDM_GETPOS32:
                return pos_;
            case UDM_SETBUDDY: {
                const HWND previous = buddy_;
                // Sets the buddy from wParam, writes the position into it, and returns the old
                // buddy.
                buddy_ = reinterpret_cast<HWND>(wParam);
                UpdateBuddy();
                return reinterpret_cast<LRESULT>(previous);
            }
            case UDM_GETBUDDY:
                return reinterpret_cast<LRESULT>(buddy_);
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

    // One arrow click: UDN_DELTAPOS (the parent may refuse it, or change the delta), then the
    // new position, the buddy's text and WM_VSCROLL / WM_HSCROLL with SB_THUMBPOSITION.
    void Step(int direction) {
        NMUPDOWN change{};
        change.iPos = pos_;
        // The delta points toward upper_. With the default range of lower 100 and upper 0, up
        // gives delta -1.
        change.iDelta = upper_ >= lower_ ? direction : -direction;
        // A nonzero reply cancels the step. Otherwise the parent's changes to iDelta in `change`
        // are used.
        if (NotifyParent(change.hdr, UDN_DELTAPOS) != 0) return;
        int next = pos_ + change.iDelta;
        const int low = std::min(lower_, upper_), high = std::max(lower_, upper_);
        // Example: range 0..10, pos 10, delta +1 gives next 11. Without UDS_WRAP it becomes 10;
        // with UDS_WRAP it jumps to the opposite end, 0.
        if (next < low || next > high) {
            if (!(Style() & UDS_WRAP)) {
                next = std::clamp(next, low, high);
            } else {
                next = next < low ? high : low;
            }
        }
        pos_ = next;
        UpdateBuddy();
        // The message is WM_VSCROLL unless UDS_HORZ, and both notifications carry the new
        // position.
        NotifyScroll(!(Style() & UDS_HORZ), SB_THUMBPOSITION, pos_);
        NotifyScroll(!(Style() & UDS_HORZ), SB_ENDSCROLL, pos_);
    }

private:
    // The bounds may come in either order, so the smaller and larger are chosen first.
    int Clamp(int pos) const {
        return std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
    }
    // Returns null when this control is the parent's first child, or is not among its children.
    HWND PreviousSibling() const {
        HWND parent = Parent();
        HWND previous = nullptr;
        // The parent's children in creation order: the one made just before this one.
        for (HWND child : ChildrenOf(parent)) {
            if (child == hwnd) return previous;
            previous = child;
        }
        return nullptr;
    }
    // Writes the decimal position into the buddy only when there is a buddy and UDS_SETBUDDYINT is
    // set. The digits and '-' are ASCII, so widening each byte to char16_t keeps them.
    void UpdateBuddy() {
        if (!buddy_ || !(Style() & UDS_SETBUDDYINT)) return;
        std::string digits = std::to_string(pos_);
        std::u16string text(digits.begin(), digits.end());
        SetWindowText(buddy_, text.c_str());
    }

    int lower_ = 100;
    int upper_ = 0;
    int pos_ = 0;
    HWND buddy_ = nullptr;
};

// A display-only bar: SetPos clamps each position change and pushes it to the QProgressBar;
// nothing is reported back.
class Progress final : public Control {
public:
    using Control::Control;

    QWidget *MakeView(QWidget *host) override {
        auto *bar = new QProgressBar(host);
        bar->setTextVisible(false);
        bar->setOrientation((Style() & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
        bar->setFocusPolicy(Qt::NoFocus);
        return bar;
    }

    void SyncView() override {
        if (auto *bar = qobject_cast<QProgressBar *>(view)) {
            bar->setRange(min_, std::max(min_, max_));
            bar->setValue(pos_);
        }
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Captured before any change, so the position-changing messages can return it.
        const int previous = pos_;
        switch (message) {
            case PBM_SETRANGE: {
                // The old range is returned packed in 16-bit halves, min low and max high.
                const LRESULT old = MAKELPARAM(min_, max_);
                // The low word is min and the high word is max, both unsigned here. SetPos then
                // re-clamps the position to the new range.
                min_ = LOWORD(static_cast<DWORD_PTR>(lParam));
                max_ = HIWORD(static_cast<DWORD_PTR>(lParam));
                SetPos(pos_);
                return old;
            }
            case PBM_SETRANGE32: {
                const LRESULT old = MAKELPARAM(min_, max_);
                min_ = static_cast<int>(static_cast<INT_PTR>(wParam));
                max_ = static_cast<int>(lParam);
                SetPos(pos_);
                return old;
            }
            case PBM_GETRANGE:
                if (lParam) {
                    auto *range = reinterpret_cast<int *>(lParam);
                    range[0] = min_;
                    range[1] = max_;
                }
                // A non-null lParam receives {min, max} as two ints. A nonzero wParam returns min;
                // otherwise max is returned.
                return wParam ? min_ : max_;
            case PBM_SETPOS:
                SetPos(static_cast<int>(static_cast<INT_PTR>(wParam)));
                return previous;
            case PBM_DELTAPOS:
                // Adds wParam to the position, then clamps.
                SetPos(pos_ + static_cast<int>(static_cast<INT_PTR>(wParam)));
                return previous;
            case PBM_SETSTEP: {
                const int old = step_;
                // Stores the step for PBM_STEPIT and returns the old one. The position does not
                // change.
                step_ = static_cast<int>(static_cast<INT_PTR>(wParam));
                return old;
            }
            case PBM_STEPIT: {
                int next = pos_ + step_;
                // Example: min 0, max 100, step 10, pos 95 gives next 105, which wraps to 5.
                if (next > max_) next = min_ + (next - max_);  // wraps, as the platform's does
                SetPos(next);
                return previous;
            }
            case PBM_GETPOS:
                return pos_;
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    // The upper bound is max(min_, max_), so an inverted range holds the position at min_.
    void SetPos(int pos) {
        pos_ = std::clamp(pos, min_, std::max(min_, max_));
        SyncView();
    }

    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
    // Default amount added by PBM_STEPIT.
    int step_ = 10;
};

}  // namespace

// Each factory wraps `window` in a new control of one kind, owned by the returned pointer.
std::unique_ptr<Control> MakeScrollBar(HWND window) {
    return std::make_unique<ScrollBar>(window);
}
std::unique_ptr<Control> MakeTrackBar(HWND window) {
    return std::make_unique<TrackBar>(window);
}
std::unique_ptr<Control> MakeUpDown(HWND window) {
    return std::make_unique<UpDown>(window);
}
std::unique_ptr<Control> MakeProgress(HWND window) {
    return std::make_unique<Progress>(window);
}

}  // namespace vex::ui

// Serves only SB_CTL, where `window` is itself a scroll bar control; any other bar returns 0. The
// redraw flag is not used. The result is the new position.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO *info, BOOL) {
    if (bar != SB_CTL) return 0;
    return static_cast<int>(
        SendMessage(window, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(info)));
}
// Returns FALSE for bars other than SB_CTL, or when info is null.
BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
    if (bar != SB_CTL) return FALSE;
    return static_cast<BOOL>(
        SendMessage(window, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}
// The position goes as wParam, and the previous position is returned.
int SetScrollPos(HWND window, int bar, int pos, BOOL) {
    if (bar != SB_CTL) return 0;
    return static_cast<int>(SendMessage(window, SBM_SETPOS, static_cast<WPARAM>(pos), TRUE));
}
// Returns 0 for bars other than SB_CTL, and the stored position otherwise.
int GetScrollPos(HWND window, int bar) {
    if (bar != SB_CTL) return 0;
    return static_cast<int>(SendMessage(window, SBM_GETPOS, 0, 0));
}
// Returns TRUE for SB_CTL whatever the range. A max below min pins the position at min.
BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL) {
    if (bar != SB_CTL) return FALSE;
    SendMessage(window, SBM_SETRANGE, static_cast<WPARAM>(minPos), maxPos);
    return TRUE;
}
// Either out-pointer may be null. Bars other than SB_CTL return FALSE and leave both untouched.
BOOL GetScrollRange(HWND window, int bar, int *minPos, int *maxPos) {
    if (bar != SB_CTL) return FALSE;
    SendMessage(window, SBM_GETRANGE, reinterpret_cast<WPARAM>(minPos),
                reinterpret_cast<LPARAM>(maxPos));
    return TRUE;
}
