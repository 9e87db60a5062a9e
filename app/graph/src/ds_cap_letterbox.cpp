#include <app/graph/ds_cap.h>

#include <cmath>

bool LetterboxRect(LONG w, LONG h, LONG pw, LONG ph, RECT *destination) {
    if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0 || !destination) return false;
    const float r = static_cast<float>(w) / static_cast<float>(h);
    const float f = static_cast<float>(pw) / static_cast<float>(ph);
    // The ratios are single precision; the extent is worked out in double precision from them
    // (640 / 1.7777778f is 359.999998, not the 360 a single-precision division rounds to).
    if (f < r) {
        // Bars left and right: the picture's width at the full height.
        const LONG g = static_cast<LONG>(std::trunc(static_cast<double>(h) * f * 1000.0)) / 1000;
        const LONG x = w / 2 - g / 2;
        *destination = RECT{x, 0, x + g, h};
    } else if (f > r) {
        // Bars above and below: the picture's height at the full width.
        const LONG g = static_cast<LONG>(std::trunc(static_cast<double>(w) / f * 1000.0)) / 1000;
        const LONG y = h / 2 - g / 2;
        *destination = RECT{0, y, w, y + g};
    } else {
        *destination = RECT{0, 0, w, h};
    }
    return true;
}
