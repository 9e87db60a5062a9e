// What an HDC points at.
#pragma once

#include <platform/ui/paint.h>

#include <QPainter>

namespace vex::ui {

struct DeviceContext {
    QPainter *painter;
};

inline HDC ToHdc(DeviceContext *dc) {
    return reinterpret_cast<HDC>(dc);
}
inline DeviceContext *FromHdc(HDC dc) {
    return reinterpret_cast<DeviceContext *>(dc);
}

}  // namespace vex::ui
