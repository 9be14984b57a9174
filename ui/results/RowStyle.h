// How a results row is painted, decided without a window: the colours derived from the system
// colours, and where the icon and the texts go.
//
// Colours (lightness in hue-lightness-saturation terms, 0 to 65535):
//   separator            the window colour at lightness 85 % when it is light (lightness at
//                        least 32768), else at 20 %
//   secondary text       the text colour at lightness 50 % when it is dark, else at 55 % of its
//                        own lightness
//   unfocused selection  the text colour at lightness 30 % when it is light, else the text
//                        colour itself
//
// Row (bounds x, top, right, bottom; tm = the list font's text height; every other length is
// pixels at 96 DPI, scaled to the list's DPI, and the icon is the system small icon's size):
//   highlight     x + 20 to right, top to bottom - 1 (x to x + 19 stays the background)
//   separator     the bottom pixel row from x + 20 to right
//   icon          16 x 16 at (x + 4, top)
//   line 1        top + 1, tm high: the name from x + 22 to right - 2; the size right-aligned at
//                 right - 2, only while at least 53 pixels stay for the name
//   line 2        (detailed view) below line 1 + 1 to bottom: the date right-aligned at
//                 right - 10, only while at least 60 pixels stay for the location, which runs
//                 from x + 30 up to the date
#pragma once

#include <windows.h>

namespace QOR40Lib::Ui {

struct Hls {
    double hue;        // 0 to 1
    double lightness;  // 0 to 1 (65535 in the system's terms)
    double saturation; // 0 to 1
};

Hls ToHls(COLORREF colour);
COLORREF FromHls(const Hls& hls);
// colour with its lightness replaced (0 to 1).
COLORREF WithLightness(COLORREF colour, double lightness);
bool IsLight(COLORREF colour);

struct RowColours {
    COLORREF text;                // C_text
    COLORREF highlightText;       // C_high
    COLORREF back;                // C_back
    COLORREF separator;
    COLORREF secondary;
    COLORREF unfocusedSelection;
};

RowColours DeriveRowColours(COLORREF windowText, COLORREF highlightText, COLORREF back);

inline constexpr int kMinNameWidth = 53;
inline constexpr int kMinLocationWidth = 60;
inline constexpr int kTextGap = 6;  // between the name and the size, the location and the date

struct RowLayoutInput {
    RECT bounds{};
    int textHeight = 0;
    bool detailed = false;
    int sizeWidth = -1;  // the size text's width, or -1 when the row shows no size
    int dateWidth = -1;  // the date text's width, or -1 when the row shows no date
    UINT dpi = 96;
    int iconSize = 16;
};

struct RowLayout {
    RECT highlight{};
    RECT separator{};
    POINT icon{};
    RECT name{};
    bool showSize = false;
    RECT size{};
    bool showLine2 = false;
    RECT location{};
    bool showDate = false;
    RECT date{};
};

RowLayout LayoutRow(const RowLayoutInput& input);

// Row heights: basic view tm + 3, but 16 when tm is below 13; detailed view 2 tm + 4, at
// least 16. A larger small icon (at a higher DPI) makes the row at least as high as itself.
int RowHeight(int textHeight, bool detailed, int iconSize = 16);

}  // namespace QOR40Lib::Ui
