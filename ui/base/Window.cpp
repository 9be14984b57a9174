/*
 * Implements the window base. One registered procedure, WindowProc, routes each message of a
 * window to the C++ object whose pointer came in as CreateWindowExW's creation parameter. The
 * pointer is bound to the HWND at WM_NCCREATE and kept in GWLP_USERDATA. hwnd_ is set there, not
 * in Create, and it is cleared at WM_NCDESTROY, just before OnFinalMessage runs.
 */
#include "Window.h"

#include "Exception.h"

namespace QOR40Lib::Ui {

// This runs after the derived part is already destroyed, so the messages DestroyWindow sends from
// here reach Window::HandleMessage and Window::OnFinalMessage, not the overrides.
Window::~Window() { Destroy(); }

void Window::RegisterClass(const wchar_t* className, HICON icon, UINT style)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = &Window::WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = icon;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = className;
    // A class this module already registered fails with ERROR_CLASS_ALREADY_EXISTS; only other
    // failures raise.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        QOR_RAISE_LAST_ERROR(System::ModuleUi, L"RegisterClassEx failed.");
    }
}

void Window::Create(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu,
                    const wchar_t* failureText)
{
    // Passing this as lpParam is what lets WindowProc find the object at WM_NCCREATE. The returned
    // handle is not stored because hwnd_ is already set by then.
    HWND hwnd = CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, menu,
                                GetModuleHandleW(nullptr), this);
    if (!hwnd) {
        QOR_RAISE_LAST_ERROR(System::ModuleUi, failureText);
    }
}

void Window::Destroy()
{
    // hwnd_ is not cleared here: DestroyWindow sends WM_NCDESTROY before returning, and WindowProc
    // clears it.
    if (hwnd_) {
        DestroyWindow(hwnd_);
    }
}

Window* Window::FromHandle(HWND hwnd)
{
    return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefaultProc(message, wParam, lParam);
}

LRESULT Window::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK Window::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* self = nullptr;
    // Messages a window gets before WM_NCCREATE find no pointer in GWLP_USERDATA and go to
    // DefWindowProcW below.
    if (message == WM_NCCREATE) {
        self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = FromHandle(hwnd);
    }
    if (!self) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // The object handles WM_NCDESTROY first and is then unbound, so FromHandle returns null for
    // this HWND from here on. OnFinalMessage runs last, with Handle() already null.
    if (message == WM_NCDESTROY) {
        LRESULT result = self->HandleMessage(message, wParam, lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        self->OnFinalMessage();
        return result;
    }
    return self->HandleMessage(message, wParam, lParam);
}

}  // namespace QOR40Lib::Ui
