// The base of every window and dialog class of the program.
//
// One window procedure finds the C++ object of an HWND: the object's pointer travels in the
// creation parameter and is stored in GWLP_USERDATA at WM_NCCREATE (WM_INITDIALOG for dialogs),
// and every later message goes to the object's HandleMessage. The object outlives its HWND:
// WM_NCDESTROY clears the stored pointer and calls OnFinalMessage, after which no message reaches
// the object. Windows are created and served on the main thread only.
#pragma once

#include <windows.h>

namespace QOR40Lib::Ui {

class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    virtual ~Window();

    HWND Handle() const { return hwnd_; }

    // Registers a class whose procedure dispatches to Window objects; a class already
    // registered by this module is accepted. Raises Win32Exception on failure.
    static void RegisterClass(const wchar_t* className, HICON icon, UINT style = 0);

    // CreateWindowExW with this object as the creation parameter; raises Win32Exception with
    // `failureText` when the window cannot be created.
    void Create(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style, int x,
                int y, int width, int height, HWND parent, HMENU menu, const wchar_t* failureText);

    // Destroys the window if it still exists; never throws.
    void Destroy();

    // The object of a window created through this base, or nullptr.
    static Window* FromHandle(HWND hwnd);

protected:
    // Every message after WM_NCCREATE; the default passes it to DefWindowProcW.
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after WM_NCDESTROY, when the HWND is gone.
    virtual void OnFinalMessage() {}

    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
};

}  // namespace QOR40Lib::Ui
