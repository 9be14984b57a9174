// How the window's figures follow the display's DPI, window-free.
//
// Every length the program fixes itself is given here in pixels at 96 DPI (100 %) and scaled to
// the DPI of the monitor the window is on; lengths that come from fonts (text heights, rebar
// band heights, toolbar buttons) follow the fonts, which are made for that DPI. A window that
// moves to a monitor of another DPI (WM_DPICHANGED) rebuilds its fonts and pictures and lays
// itself out again.
//
// Saved figures (the window's width and height, the top rebar's band widths) are kept in
// 96-DPI units: the program wrote them before it was aware of the DPI, when the system scaled
// its coordinates from 96 DPI, so the stored format is unchanged and an older file is read the
// same way. The window's left and top stay screen pixels, which locate the monitor.
#pragma once

#include <windows.h>

namespace QOR40Lib::Ui {

inline constexpr UINT kBaseDpi = 96;

// A DPI as the system reports it; anything outside 48 to 960 (an unknown or failed answer) is
// taken as 96.
UINT ValidDpi(UINT dpi);
// A length of `value` pixels at 96 DPI in pixels at `dpi`, rounded to the nearest pixel (halves
// away from zero).
int ScaleToDpi(int value, UINT dpi);
// The reverse: pixels at `dpi` in 96-DPI units, rounded likewise.
int ScaleFromDpi(int value, UINT dpi);
// A length measured at one DPI, at another (a font height made for the system's DPI, on a
// monitor of its own).
int RescaleDpi(int value, UINT fromDpi, UINT toDpi);

// The square sizes the mode toolbar's pictures are drawn in (their bitmap resources).
inline constexpr int kToolbarImageSizes[] = {16, 20, 24, 32};
// The picture size for a DPI: the largest drawn size not above 16 pixels scaled to the DPI, so
// a picture is never stretched and never blurred; 16 below 96 DPI.
int ToolbarImageSize(UINT dpi);

// The window's smallest tracking size: 400 x 200 pixels at 96 DPI.
SIZE MinimumTrackSize(UINT dpi);
// The default client area: 600 x 410 pixels at 96 DPI.
SIZE DefaultClientSize(UINT dpi);
// The splitter between the results list and the side panel: twice the 2-pixel edge at 96 DPI.
int SplitterWidth(UINT dpi);

// A saved window rectangle (left and top in screen pixels, width and height in 96-DPI units)
// as a window rectangle on a monitor of `dpi`, and the reverse.
RECT RectFromSaved(int left, int top, int width96, int height96, UINT dpi);
SIZE SavedSizeOf(const RECT& rect, UINT dpi);

}  // namespace QOR40Lib::Ui
