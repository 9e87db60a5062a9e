// CPlaybackToolBar: the toolbar shown while a file plays. Its first slot holds the position
// slider; moving the thumb seeks once the user lets go of it.
#pragma once

#include <platform/ui/control_bars.h>
#include <platform/ui/controls.h>

// Whatever moves the playback to a position (the capture layer while a file plays).
class IPlaybackSeeker {
public:
    virtual ~IPlaybackSeeker() = default;
    virtual bool SeekTo(int seconds) = 0;
};

class CPlaybackToolBar : public CToolBar {
public:
    static constexpr UINT kToolBarResource = 132;
    static constexpr UINT kSliderId = 33780;
    static constexpr int kSliderWidth = 450;
    // Child, visible, tab stop, no tick marks.
    static constexpr DWORD kSliderStyle = 0x50010018;

    CPlaybackToolBar();

    // The object that seeks (null: moving the thumb seeks nothing).
    void SetSeeker(IPlaybackSeeker *seeker) { m_pSeeker = seeker; }
    IPlaybackSeeker *GetSeeker() const { return m_pSeeker; }

    // 1 while the user drags the thumb: the position display leaves the slider alone then.
    BOOL IsDragging() const { return m_bDragging; }

    CSliderCtrl m_Slider;

protected:
    // Loads toolbar 132 and puts the slider into the first slot; -1 when the bar or its
    // resource cannot be made.
    int OnCreate(LPCREATESTRUCTW create) override;
    void OnHScroll(UINT code, UINT pos, CWnd *bar) override;

private:
    BOOL m_bDragging = FALSE;
    IPlaybackSeeker *m_pSeeker = nullptr;
};
