// A video surface: where a video renderer shows its pictures inside a window. The renderer
// hands over an RGB32 picture already at its destination size with the destination rectangle
// (client coordinates); an overlay widget on the window's widget paints it, and black around
// it, from Qt's GUI thread. Safe from any thread; a window destroyed under the renderer only
// makes Present answer false.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/ui_types.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vex::ui {

class VideoSurface {
public:
    // A surface on the window; null when it is not a window.
    static std::shared_ptr<VideoSurface> Attach(HWND window);
    ~VideoSurface();
    VideoSurface(const VideoSurface &) = delete;
    VideoSurface &operator=(const VideoSurface &) = delete;

    HWND Window() const { return window_; }
    // Copies the picture (top-down rows, `stride` bytes apart; B, G, R, X per pixel) and shows
    // it at `destination`. False once the window is gone.
    bool Present(const uint8_t *rgb32, int width, int height, int stride, const RECT &destination);
    // The same, taking the picture over (rows of width * 4 bytes): no copy.
    bool Present(std::vector<uint8_t> &&rgb32, int width, int height, const RECT &destination);
    // A buffer of `bytes` bytes for the next picture: one that Qt is done with when there is
    // one, so that showing pictures of a steady size allocates nothing. Its content is stale.
    std::vector<uint8_t> TakeBuffer(std::size_t bytes);
    // Shows the last picture again (after the window was uncovered or resized).
    bool Repaint();
    // The window's client size; false once the window is gone.
    bool ClientSize(LONG *width, LONG *height) const;

    struct Shared;

private:
    explicit VideoSurface(HWND window);
    HWND window_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace vex::ui
