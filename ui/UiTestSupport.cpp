/*
 * Implements the test helpers: keyboard and mouse input made through SendInput, polling waits that
 * either serve messages or do not, and Drive, which runs input on a second thread while the
 * calling thread pumps its messages. The driver thread reports that it has ended through a shared
 * flag that PumpUntil checks, and before setting the flag it dismisses any popup menu that was
 * left open. Dialog lookup enumerates top-level windows for a visible, enabled dialog of this
 * process whose caption matches exactly.
 */
#include "UiTestSupport.h"

#include <memory>
#include <thread>
#include <vector>

namespace QOR40Lib::Ui::Test {

namespace {

void SendKey(WORD vk, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    // The scan code is filled in as well as the virtual key, for receivers that read the scan
    // code.
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // Arrow keys are sent as extended keys, the form the dedicated arrow keys have, as opposed to
    // those on the numeric keypad.
    if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    SendInput(1, &input, sizeof(input));
}

void SendMouse(POINT screen, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // Scales pixels to the 0..65536 range of absolute input on the primary screen, plus 1. For
    // example, x 960 on a 1920-pixel-wide screen gives dx 32768 + 1 = 32769.
    input.mi.dx = MulDiv(screen.x, 65536, width) + 1;
    input.mi.dy = MulDiv(screen.y, 65536, height) + 1;
    // MOUSEEVENTF_MOVE goes with every event, so a button press also lands at the given point.
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    SendInput(1, &input, sizeof(input));
}

struct FindDialog {
    const wchar_t* caption;
    HWND found;
};

// Returning FALSE stops the enumeration at the first match; a longer class name is truncated to 15
// characters and cannot compare equal to "#32770".
BOOL CALLBACK CheckDialog(HWND hwnd, LPARAM param)
{
    auto* find = reinterpret_cast<FindDialog*>(param);
    wchar_t className[16];
    wchar_t text[256];
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    // The caption must match exactly, case included.
    if (process == GetCurrentProcessId() && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) &&
        GetClassNameW(hwnd, className, 16) && wcscmp(className, L"#32770") == 0 &&
        GetWindowTextW(hwnd, text, 256) >= 0 && wcscmp(text, find->caption) == 0) {
        find->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        // All queued messages are served before each test of done, so done sees the effects of
        // everything posted so far.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (GetTickCount() - start > timeoutMs) return false;
        // Waits up to 10 ms, but wakes as soon as any input or message arrives for this thread.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(10);
    }
    return true;
}

bool Drive(const std::function<void()>& driver, DWORD timeoutMs)
{
    // The flag is shared so that it outlives this call when the thread is detached after a
    // time-out.
    auto finished = std::make_shared<volatile LONG>(0);
    std::thread thread([driver, finished] {
        driver();
        // A driver that failed may leave a menu open, and with it this thread's menu loop:
        // close it so that the test can report the failure.
        for (int i = 0; i < 20; ++i) {
            HWND menu = VisibleMenuWindow();
            if (!menu) break;
            PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
            WaitFor([menu] { return !IsWindow(menu) || !IsWindowVisible(menu); }, 500);
        }
        InterlockedExchange(finished.get(), 1);
    });
    // The driver's input reaches this thread's windows only while the thread serves messages; a
    // menu or message box that the input opens runs its modal loop from within this pump.
    const bool ended = PumpUntil([&] { return *finished != 0; }, timeoutMs);
    if (ended) {
        thread.join();
    } else {
        // Joining a driver that is still running would hang the test; detaching it keeps the
        // std::thread destructor from calling std::terminate.
        thread.detach();
    }
    return ended;
}

void KeyDown(WORD vk) { SendKey(vk, false); }
void KeyUp(WORD vk) { SendKey(vk, true); }

void PressChord(std::initializer_list<WORD> keys)
{
    for (WORD vk : keys) KeyDown(vk);
    // The keys are copied so they can be walked backwards: Ctrl, Shift, A go down in that order
    // and come up as A, Shift, Ctrl.
    std::vector<WORD> reversed(keys);
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) KeyUp(*it);
}

void PressKey(WORD vk) { PressChord({vk}); }

void MovePointer(POINT screen) { SendMouse(screen, 0); }

void Click(POINT screen)
{
    // The pointer moves first, so the press and release land where it already is.
    SendMouse(screen, 0);
    SendMouse(screen, MOUSEEVENTF_LEFTDOWN);
    SendMouse(screen, MOUSEEVENTF_LEFTUP);
}

// Integer halving truncates: for left 0 and right 5, the centre x is 2.
POINT CentreOf(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

HWND VisibleMenuWindow()
{
    // FindWindowW searches top-level windows of every process; only the first menu window found is
    // checked.
    HWND menu = FindWindowW(L"#32768", nullptr);
    return menu && IsWindowVisible(menu) ? menu : nullptr;
}

HWND DialogWithCaption(const wchar_t* caption)
{
    FindDialog find{caption, nullptr};
    // found stays nullptr when no window matches.
    EnumWindows(&CheckDialog, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

}  // namespace QOR40Lib::Ui::Test
