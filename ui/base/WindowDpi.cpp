/*
 * Answers DPI queries with a chain of fallbacks. It uses the per-window or per-monitor function if
 * the running system exports it, else the screen DC's LOGPIXELSY, else kBaseDpi when no screen DC
 * is available. The optional functions are resolved once, on first call, into function-local
 * statics.
 */
#include "WindowDpi.h"

#include "DpiScale.h"

#include "Exception.h"

namespace QOR40Lib::Ui {

UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    if (!screen) return kBaseDpi;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return ValidDpi(static_cast<UINT>(dpi));
}

UINT WindowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // GetModuleHandleW is enough here because user32 is loaded in any process that creates
    // windows; a missing export leaves the pointer null.
    static const GetDpiForWindowFn getDpiForWindow = []() -> GetDpiForWindowFn {
        HMODULE user = GetModuleHandleW(L"user32.dll");
        if (!user) return nullptr;
        return reinterpret_cast<GetDpiForWindowFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(user, "GetDpiForWindow")));
    }();
    if (getDpiForWindow && hwnd) {
        const UINT dpi = getDpiForWindow(hwnd);
        // GetDpiForWindow returns 0 for an invalid window; that case, like a null hwnd, falls back
        // to the system DPI.
        if (dpi != 0) return ValidDpi(dpi);
    }
    return SystemDpi();
}

UINT MonitorDpi(HMONITOR monitor) {
    // MDT_EFFECTIVE_DPI = 0.
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const GetDpiForMonitorFn getDpiForMonitor = []() -> GetDpiForMonitorFn {
        // The module handle is not kept, so shcore.dll stays loaded and the cached pointer stays
        // usable.
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        if (!shcore) return nullptr;
        return reinterpret_cast<GetDpiForMonitorFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(shcore, "GetDpiForMonitor")));
    }();
    UINT x = 0;
    UINT y = 0;
    // Only the vertical DPI is used, matching SystemDpi's LOGPIXELSY.
    if (getDpiForMonitor && monitor && SUCCEEDED(getDpiForMonitor(monitor, 0, &x, &y))) return ValidDpi(y);
    return SystemDpi();
}

UniqueFont FontForDpi(LOGFONTW font, UINT dpi, int errorLine) {
    // The LOGFONTW is taken by value, so only this copy's height changes; the source height is
    // treated as made for the system DPI.
    font.lfHeight = RescaleDpi(font.lfHeight, SystemDpi(), dpi);
    UniqueFont made(CreateFontIndirectW(&font));
    if (!made) System::RaiseLastError(L"CreateFontIndirect failed", System::ModuleUi, errorLine);
    return made;
}

int TextHeightOf(HFONT font) {
    HDC dc = GetDC(nullptr);
    if (!dc) return 0;
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The previous object is reselected before ReleaseDC so the caller's font is not left selected
    // into the screen DC.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return metrics.tmHeight;
}

}  // namespace QOR40Lib::Ui
