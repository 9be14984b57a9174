/*
 * Converts lengths between 96-DPI units and a monitor's DPI with MulDiv, taking an out-of-range
 * DPI as 96. On that base it derives the window's fixed sizes, the toolbar picture size and the
 * conversion of a saved rectangle.
 */
#include "DpiScale.h"

namespace QOR40Lib::Ui {

namespace {

// 2 pixels at 120 DPI are 2 * 120 / 96 = 2.5, which rounds to 3.
int Rescale(int value, UINT from, UINT to) {
    // MulDiv rounds halves away from zero and cannot overflow in between.
    return MulDiv(value, static_cast<int>(to), static_cast<int>(from));
}

}  // namespace

UINT ValidDpi(UINT dpi) { return dpi >= 48 && dpi <= 960 ? dpi : kBaseDpi; }

int ScaleToDpi(int value, UINT dpi) { return Rescale(value, kBaseDpi, ValidDpi(dpi)); }

int ScaleFromDpi(int value, UINT dpi) { return Rescale(value, ValidDpi(dpi), kBaseDpi); }

int RescaleDpi(int value, UINT fromDpi, UINT toDpi) { return Rescale(value, ValidDpi(fromDpi), ValidDpi(toDpi)); }

int ToolbarImageSize(UINT dpi) {
    const int wanted = ScaleToDpi(16, dpi);
    int chosen = kToolbarImageSizes[0];
    for (int size : kToolbarImageSizes) {
        // The sizes ascend, so the last one not above wanted wins: 132 DPI wants 22 and gets 20.
        // At 72 DPI, wanted is 12, so the first size, 16, stays.
        if (size <= wanted) chosen = size;
    }
    return chosen;
}

SIZE MinimumTrackSize(UINT dpi) { return SIZE{ScaleToDpi(400, dpi), ScaleToDpi(200, dpi)}; }

SIZE DefaultClientSize(UINT dpi) { return SIZE{ScaleToDpi(600, dpi), ScaleToDpi(410, dpi)}; }

// Scaling before doubling keeps the width even: at 120 DPI, 2 becomes 3, giving 6.
int SplitterWidth(UINT dpi) { return 2 * ScaleToDpi(2, dpi); }

RECT RectFromSaved(int left, int top, int width96, int height96, UINT dpi) {
    // Only width and height are scaled; left and top stay screen pixels, which locate the monitor.
    return RECT{left, top, left + ScaleToDpi(width96, dpi), top + ScaleToDpi(height96, dpi)};
}

SIZE SavedSizeOf(const RECT& rect, UINT dpi) {
    return SIZE{ScaleFromDpi(rect.right - rect.left, dpi), ScaleFromDpi(rect.bottom - rect.top, dpi)};
}

}  // namespace QOR40Lib::Ui
