// The classic video renderer's own window: a top-level window while no owner is named, a child
// of the owner (filling its client area) once one is; mouse and keyboard messages that reach it
// go on to the message drain. Used from the thread that drives the renderer's IVideoWindow (the
// window belongs to the thread that made it).
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/ui_types.h>

namespace vex::media::detail {

// The child id the window carries under its owner (GetDlgItem(owner, kVideoWindowId)).
inline constexpr int kVideoWindowId = 0x7E57;

class VideoWindow {
public:
    VideoWindow() = default;
    ~VideoWindow();
    VideoWindow(const VideoWindow &) = delete;
    VideoWindow &operator=(const VideoWindow &) = delete;

    HWND Handle() const { return window_; }
    HWND Owner() const { return owner_; }
    HWND Drain() const { return drain_; }

    // Makes the window if there is none: top-level and hidden, `width` x `height`, or a child
    // of the owner. False when it cannot be made.
    bool Ensure(LONG width, LONG height);
    // A new owner (null: none): the window is made again as its child (or top-level), at the
    // same visibility. False when the new window cannot be made.
    bool SetOwner(HWND owner, LONG width, LONG height);
    void SetDrain(HWND drain);

private:
    HWND Make(HWND owner, LONG width, LONG height, bool visible);
    void Destroy();

    HWND window_ = nullptr;
    HWND owner_ = nullptr;
    HWND drain_ = nullptr;
};

}  // namespace vex::media::detail
