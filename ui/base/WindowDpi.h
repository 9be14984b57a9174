// The DPI a window is shown at, and fonts made for it.
//
// The per-monitor functions are looked up at run time; without them every window and monitor
// has the system's DPI (the screen's LOGPIXELSY).
#pragma once

#include "GdiHolders.h"

#include <windows.h>

namespace QOR40Lib::Ui {

// WM_DPICHANGED: wParam holds the new DPI (both words), lParam the suggested window rectangle.
inline constexpr UINT kDpiChangedMessage = 0x02E0;

// The system's DPI (fonts and metrics of the system are made for it).
UINT SystemDpi();
// The DPI of the monitor the window is on, for a per-monitor aware program; else the system's.
UINT WindowDpi(HWND hwnd);
// The DPI of a monitor ("GetDpiForMonitor" of "shcore.dll", Windows 8.1 and later); else the
// system's.
UINT MonitorDpi(HMONITOR monitor);
// `font`, a font of the system (made for its DPI), made for `dpi`. Raises "CreateFontIndirect
// failed" (module ui, line `errorLine`) when the font cannot be made.
UniqueFont FontForDpi(LOGFONTW font, UINT dpi, int errorLine);
// The text height (tmHeight) of a font.
int TextHeightOf(HFONT font);

}  // namespace QOR40Lib::Ui
