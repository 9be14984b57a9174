// Test helper: stands in for a running instance of the program. It shows the main window's
// class, "QOR40WndClass", and ends with exit code 7 when that window is closed with WM_CLOSE
// (or with 3 after a minute, so a failed test leaves no process behind).
#include <windows.h>

namespace {

constexpr int kClosedExitCode = 7;
constexpr int kTimedOutExitCode = 3;
constexpr UINT_PTR kTimeoutTimer = 1;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(kClosedExitCode);
        return 0;
    case WM_TIMER:
        PostQuitMessage(kTimedOutExitCode);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"QOR40WndClass";
    if (!RegisterClassW(&wc)) return 1;
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Zorvex", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                200, 100, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 2;
    SetTimer(hwnd, kTimeoutTimer, 60000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return static_cast<int>(msg.wParam);
}
