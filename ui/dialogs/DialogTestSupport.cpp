/*
 * Runs a dialog modally on a thread of its own and lets the test thread find and drive it. The
 * DialogThread constructor waits for the new thread. That thread initialises OLE, creates the
 * owner window (and optionally a second one), signals ready_ and only then runs the body. Once the
 * constructor returns, Owner() and ThreadId() are set. The free functions poll with WaitFor, look
 * dialogs up among the thread's top-level windows by caption or owner, read texts with WM_GETTEXT,
 * and post clicks rather than send them, so the test thread never waits inside a modal loop.
 */
#include "dialogs/DialogTestSupport.h"


#include <ole2.h>

#include <chrono>
#include <utility>

namespace QOR40Lib::Ui::Dialogs::Testing {

namespace {

// Shared by both plain windows; a test can find the extra window by this class and its title.
constexpr wchar_t kOwnerClass[] = L"ZorvexDialogTestOwner";

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeWindow(const wchar_t* title, int x) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &OwnerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kOwnerClass;
    RegisterClassExW(&wc);
    // x places the owner at 40 and the extra window at 400, side by side, both visible top-level
    // windows of the calling thread.
    return CreateWindowExW(0, kOwnerClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, 40, 300, 200, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

// A null caption or owner matches any; found receives the first match.
struct Search {
    const std::wstring* caption;
    HWND owner;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    wchar_t cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    // Message boxes and dialogs share class "#32770", so either matches; hidden windows are
    // skipped.
    if (std::wstring(cls) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
    if (search->caption && WindowText(hwnd) != *search->caption) return TRUE;
    if (search->owner && GetWindow(hwnd, GW_OWNER) != search->owner) return TRUE;
    search->found = hwnd;
    // FALSE stops the enumeration at the first match.
    return FALSE;
}

BOOL CALLBACK AppendText(HWND hwnd, LPARAM param) {
    *reinterpret_cast<std::wstring*>(param) += WindowText(hwnd) + L"\n";
    return TRUE;
}

}  // namespace

DialogThread::DialogThread(std::function<void(HWND)> body, bool extraWindow)
    : ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this, body = std::move(body), extraWindow]() mutable { Main(std::move(body), extraWindow); });
    // Waits up to 10 seconds for the thread to create its windows; Owner(), Extra() and ThreadId()
    // are read afterwards without locking.
    WaitForSingleObject(ready_, 10000);
}

void DialogThread::Main(std::function<void(HWND)> body, bool extraWindow) {
    OleInitialize(nullptr);
    threadId_ = GetCurrentThreadId();
    owner_ = MakeWindow(L"owner", 40);
    if (extraWindow) extra_ = MakeWindow(L"extra", 400);
    SetEvent(ready_);
    // An exception from the body is kept for Join to raise on the test thread instead of escaping
    // the thread function.
    try {
        body(owner_);
    } catch (...) {
        failure_ = std::current_exception();
    }
    if (extra_) DestroyWindow(extra_);
    DestroyWindow(owner_);
    OleUninitialize();
    // Set last, after the windows are destroyed and OLE is uninitialised, so Finished() means only
    // the return is left.
    finished_ = true;
}

bool DialogThread::Join() {
    if (!WaitFor([this] { return Finished(); })) return false;
    if (thread_.joinable()) thread_.join();
    // exchange clears failure_, so the exception is raised once and neither a later Join nor the
    // destructor meets it again.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return true;
}

DialogThread::~DialogThread() {
    // A test that failed half-way leaves its dialog open: WM_QUIT ends every modal loop.
    while (thread_.joinable() && !WaitFor([this] {
               // WM_QUIT is posted on every poll, since each modal loop it ends may leave another
               // one still running; the outer loop keeps going past each 10-second wait.
               PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
               return Finished();
           })) {
    }
    if (thread_.joinable()) thread_.join();
    CloseHandle(ready_);
}

// Polls every 5 ms; the deadline makes a dialog that never appears fail the test instead of
// hanging it.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Sleep(5);
    }
    return true;
}

HWND FindDialog(DWORD threadId, const std::wstring& caption) {
    Search search{&caption, nullptr, nullptr};
    EnumThreadWindows(threadId, &MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForDialog(DWORD threadId, const std::wstring& caption) {
    HWND found = nullptr;
    // found keeps the last lookup, so the result is the handle that met the condition, or null on
    // time-out.
    WaitFor([&] { return (found = FindDialog(threadId, caption)) != nullptr; });
    return found;
}

HWND FindOwnedDialog(DWORD threadId, HWND owner) {
    Search search{nullptr, owner, nullptr};
    EnumThreadWindows(threadId, &MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForOwnedDialog(DWORD threadId, HWND owner) {
    HWND found = nullptr;
    WaitFor([&] { return (found = FindOwnedDialog(threadId, owner)) != nullptr; });
    return found;
}

std::wstring ChildTexts(HWND window) {
    std::wstring texts;
    EnumChildWindows(window, &AppendText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

std::wstring WindowText(HWND window) {
    wchar_t text[2048] = {};
    // The 5-second timeout keeps a hung dialog thread from blocking the test; texts over 2047
    // characters are cut, and on timeout the zeroed buffer gives "".
    SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000, nullptr);
    return text;
}

void PostCommand(HWND dialog, int id) {
    // Posted, not sent, because a handler that opens a message box would otherwise keep the test
    // thread waiting until the box closed; lParam carries the button's handle as a real click
    // does.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool WaitGone(HWND window) {
    // A hidden window counts as gone, even before it is destroyed.
    return WaitFor([window] { return !IsWindow(window) || !IsWindowVisible(window); });
}

void SaveScreenshot(HWND window, const std::wstring& path) {
    // Painting happens on the dialog's thread: RDW_UPDATENOW returns once it has painted.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // The copy is taken from the screen under the window, so anything covering it appears in the
    // picture.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A positive height makes the DIB bottom-up, the row order BMP files store.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // Finishes the BitBlt before the DIB's bits are read directly.
    GdiFlush();
    // Rows are padded to a multiple of 4 bytes: 301 pixels take 903 bytes, padded to 904.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // Pixel data follows the two headers directly, as a 24-bit image has no colour table.
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + stride * static_cast<DWORD>(height);
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(out, &file, sizeof(file), &written, nullptr);
        WriteFile(out, &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr);
        WriteFile(out, bits, stride * static_cast<DWORD>(height), &written, nullptr);
        CloseHandle(out);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

}  // namespace QOR40Lib::Ui::Dialogs::Testing
