/*
 * A toolbar whose first button becomes a slider. m_bDragging is set while the thumb is being
 * dragged, and when the thumb is released the slider's position is passed to m_pSeeker.
 */
#include <app/shell/playback_tool_bar.h>

CPlaybackToolBar::CPlaybackToolBar() = default;

int CPlaybackToolBar::OnCreate(LPCREATESTRUCTW create) {
    if (CToolBar::OnCreate(create) == -1) return -1;
    if (!LoadToolBar(kToolBarResource)) return -1;
    // The first button makes room for the slider.
    SetButtonInfo(0, kSliderId, TBBS_SEPARATOR, kSliderWidth);
    RECT room{};
    GetItemRect(0, &room);
    room.top += 2;
    room.bottom -= 2;
    if (!m_Slider.Create(kSliderStyle, room, this, kSliderId)) return -1;
    return 0;
}

void CPlaybackToolBar::OnHScroll(UINT code, UINT pos, CWnd *bar) {
    if (bar && bar->m_hWnd == m_Slider.m_hWnd) {
        if (code == TB_THUMBTRACK) {
            m_bDragging = TRUE;
        } else if (code == TB_THUMBPOSITION) {
            m_bDragging = FALSE;
            // Seeking happens only when a seeker has been set.
            if (m_pSeeker) m_pSeeker->SeekTo(m_Slider.GetPos());
        }
    }
    CToolBar::OnHScroll(code, pos, bar);
}
