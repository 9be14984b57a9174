/*
 * Converts colours to and from hue, lightness and saturation (each 0 to 1) so a colour can be
 * rebuilt at a new lightness, and uses that to derive a row's colours from the text and window
 * colours. LayoutRow and RowHeight use no colour code: they turn a row's bounds, text height and
 * DPI into rectangles and a height.
 */
#include "RowStyle.h"

#include "DpiScale.h"

#include <algorithm>
#include <cmath>

namespace QOR40Lib::Ui {

namespace {

// Wraps t into 0 to 1, then the channel rises from p to q over the first sixth, holds q until one
// half, and falls back to p by two thirds; with p 0, q 1 and t 1/12 it gives 0.5.
double HueToChannel(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 1.0 / 2) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

// Clamping before scaling keeps rounding error from wrapping the byte; 0.85 gives 216.75, rounded
// to 217.
BYTE Channel(double v) { return static_cast<BYTE>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

}  // namespace

Hls ToHls(COLORREF colour) {
    const double r = GetRValue(colour) / 255.0;
    const double g = GetGValue(colour) / 255.0;
    const double b = GetBValue(colour) / 255.0;
    const double high = std::max({r, g, b});
    const double low = std::min({r, g, b});
    Hls hls{0, (high + low) / 2, 0};
    const double range = high - low;
    // A grey has no spread between channels, so it keeps hue and saturation 0 and only its
    // lightness.
    if (range <= 0) return hls;
    hls.saturation = hls.lightness > 0.5 ? range / (2 - high - low) : range / (high + low);
    if (high == r) {
        // Adding 6 keeps a red-sector hue non-negative before the division by 6: RGB(255, 0, 128)
        // gives about -0.5 + 6, so a hue of about 0.92.
        hls.hue = (g - b) / range + (g < b ? 6 : 0);
    } else if (high == g) {
        hls.hue = (b - r) / range + 2;
    } else {
        hls.hue = (r - g) / range + 4;
    }
    hls.hue /= 6;
    return hls;
}

COLORREF FromHls(const Hls& hls) {
    if (hls.saturation <= 0) {
        const BYTE v = Channel(hls.lightness);
        return RGB(v, v, v);
    }
    const double q = hls.lightness < 0.5 ? hls.lightness * (1 + hls.saturation)
                                         : hls.lightness + hls.saturation - hls.lightness * hls.saturation;
    // The red channel samples one third ahead of the hue and blue one third behind; HueToChannel
    // wraps both back into range.
    const double p = 2 * hls.lightness - q;
    return RGB(Channel(HueToChannel(p, q, hls.hue + 1.0 / 3)), Channel(HueToChannel(p, q, hls.hue)),
               Channel(HueToChannel(p, q, hls.hue - 1.0 / 3)));
}

COLORREF WithLightness(COLORREF colour, double lightness) {
    Hls hls = ToHls(colour);
    hls.lightness = lightness;
    return FromHls(hls);
}

// Lightness 0 to 1 is scaled to 0 to 65535 and compared at 32768: grey 128 gives 32896 (light),
// grey 127 gives 32639 (dark).
bool IsLight(COLORREF colour) { return ToHls(colour).lightness * 65535.0 >= 32768.0; }

RowColours DeriveRowColours(COLORREF windowText, COLORREF highlightText, COLORREF back) {
    RowColours c{};
    c.text = windowText;
    c.highlightText = highlightText;
    c.back = back;
    c.separator = WithLightness(back, IsLight(back) ? 0.85 : 0.20);
    // White text at 55 % of its own lightness gives 0.55 times 255, so 140.
    c.secondary = IsLight(windowText) ? WithLightness(windowText, ToHls(windowText).lightness * 0.55)
                                      : WithLightness(windowText, 0.50);
    c.unfocusedSelection = IsLight(windowText) ? WithLightness(windowText, 0.30) : windowText;
    return c;
}

RowLayout LayoutRow(const RowLayoutInput& in) {
    const RECT& b = in.bounds;
    const auto px = [&in](int pixelsAt96) { return ScaleToDpi(pixelsAt96, in.dpi); };
    const int gap = px(kTextGap);
    RowLayout out;
    // The bottom pixel row is left out of the highlight because the separator takes it.
    out.highlight = RECT{b.left + px(20), b.top, b.right, b.bottom - 1};
    out.separator = RECT{b.left + px(20), b.bottom - 1, b.right, b.bottom};
    out.icon = POINT{b.left + px(4), b.top};
    const LONG line1Bottom = b.top + 1 + in.textHeight;
    out.name = RECT{b.left + px(22), b.top + 1, b.right - px(2), line1Bottom};
    // A negative width means no size. Worked at 96 DPI with a 40-pixel size: a row 123 wide gives
    // sizeLeft 81 and 81 - 6 - 22 = 53, so the size shows; at 122 it is hidden and the name keeps
    // the full width.
    if (in.sizeWidth >= 0) {
        const LONG sizeLeft = b.right - px(2) - in.sizeWidth;
        if (sizeLeft - gap - out.name.left >= px(kMinNameWidth)) {
            out.showSize = true;
            out.size = RECT{sizeLeft, out.name.top, b.right - px(2), line1Bottom};
            out.name.right = sizeLeft - gap;
        }
    }
    if (in.detailed) {
        out.showLine2 = true;
        out.location = RECT{b.left + px(30), line1Bottom + 1, b.right - px(10), b.bottom};
        if (in.dateWidth >= 0) {
            const LONG dateLeft = b.right - px(10) - in.dateWidth;
            if (dateLeft - gap - out.location.left >= px(kMinLocationWidth)) {
                out.showDate = true;
                out.date = RECT{dateLeft, out.location.top, b.right - px(10), b.bottom};
                out.location.right = dateLeft - gap;
            }
        }
    }
    return out;
}

int RowHeight(int textHeight, bool detailed, int iconSize) {
    // Detailed rows take at least 16 or the icon size; basic rows take 16 below text height 13,
    // else text height + 3, and never less than the icon: text 22 with a 24-pixel icon gives 25.
    const int least = std::max(16, iconSize);
    if (detailed) return std::max(2 * textHeight + 4, least);
    return std::max(textHeight < 13 ? 16 : textHeight + 3, iconSize);
}

}  // namespace QOR40Lib::Ui
