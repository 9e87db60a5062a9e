// The colours a WM_CTLCOLOR* handler sets on the device context it was given.
#pragma once

#include <platform/ui/controls.h>

namespace vex::ui {

struct DcColors {
    COLORREF text = 0;
    bool textSet = false;
    COLORREF background = 0;
    bool backgroundSet = false;
    int mode = OPAQUE;
};

// Collects what SetTextColor, SetBkColor and SetBkMode do to `dc` while it lives.
class DcColorScope {
public:
    explicit DcColorScope(HDC dc);
    ~DcColorScope();
    DcColorScope(const DcColorScope &) = delete;
    DcColorScope &operator=(const DcColorScope &) = delete;
    DcColors Colors() const;

private:
    HDC dc_;
};

}  // namespace vex::ui
