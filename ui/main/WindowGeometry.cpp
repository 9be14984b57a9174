/*
 * Pure arithmetic for the splitter's percentage, the list's pixel width and fitting a saved
 * rectangle onto a work area.
 */
#include "WindowGeometry.h"

#include <cmath>

namespace QOR40Lib::Ui {

double BoundResultsPercent(double percent, int clientWidth, bool upper) {
    if (clientWidth <= 0) return percent;
    // Example at 800 pixels: the lower bound is 5; the upper bound is 100 - 5 - 5 = 90, so 95
    // becomes 90 and 3 becomes 5.
    const double lower = 4000.0 / clientWidth;
    if (upper) {
        const double highest = 100.0 - lower - std::floor(lower);
        if (percent > highest) percent = highest;
    }
    // The lower bound is applied last, so it wins when the bounds cross. At 80 pixels the lower
    // bound is 50 and the upper is 0, which gives 50.
    if (percent < lower) percent = lower;
    return percent;
}

int ResultsWidth(double percent, int clientWidth) {
    // Only the lower bound applies here, and the pixel count is truncated. For example, 50% of 801
    // gives 400.
    return static_cast<int>(BoundResultsPercent(percent, clientWidth, false) * clientWidth / 100.0);
}

RECT FitRectToWorkArea(RECT rect, const RECT& workArea) {
    const LONG workWidth = workArea.right - workArea.left;
    const LONG workHeight = workArea.bottom - workArea.top;
    // The rectangle is shrunk before it is moved, so the later moves can bring both opposite edges
    // inside.
    if (rect.right - rect.left > workWidth) rect.right = rect.left + workWidth;
    if (rect.bottom - rect.top > workHeight) rect.bottom = rect.top + workHeight;
    if (rect.right > workArea.right) OffsetRect(&rect, workArea.right - rect.right, 0);
    if (rect.bottom > workArea.bottom) OffsetRect(&rect, 0, workArea.bottom - rect.bottom);
    if (rect.left < workArea.left) OffsetRect(&rect, workArea.left - rect.left, 0);
    if (rect.top < workArea.top) OffsetRect(&rect, 0, workArea.top - rect.top);
    return rect;
}

}  // namespace QOR40Lib::Ui
