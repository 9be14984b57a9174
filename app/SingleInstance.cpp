/*
 * Keeps one instance of the program per user and hands a second start over to the running one. The
 * running window publishes its search box through a variable in a section shared by every process
 * of the executable, read and written with interlocked calls. SingleInstance holds a start-up
 * mutex, taken with Acquire and given back once with Release, and a per-user named event, whose
 * prior existence at creation tells whether the user already has an instance running.
 * WaitForClosingInstance and HandOver act on a window that the caller has already found.
 */
#include "SingleInstance.h"

#include "MainWindow.h"
#include "PrivateMessages.h"

#include "Exception.h"

#include <lmcons.h>

namespace QOR40Lib::App {

namespace {

// The one value of the shared page: every process that maps this executable sees the same one.
HWND g_searchBox __attribute__((section(".zvshare"), shared)) = nullptr;

constexpr int kTopRebarId = 207;
constexpr int kSearchBoxId = 210;

}  // namespace

// The interlocked exchange replaces the whole pointer at once, so another process never reads half
// of a write.
void PublishSearchBox(HWND searchBox) { InterlockedExchangePointer(reinterpret_cast<void**>(&g_searchBox), searchBox); }

HWND PublishedSearchBox() {
    // Comparing with null and writing null leaves the value unchanged, so this call is an atomic
    // read of the shared value.
    return static_cast<HWND>(InterlockedCompareExchangePointer(reinterpret_cast<void**>(&g_searchBox), nullptr, nullptr));
}

HWND SearchBoxOfRunningWindow(HWND mainWindow) {
    HWND published = PublishedSearchBox();
    // IsWindow rejects a handle left behind by an instance that has ended, and IsChild rejects a
    // box that belongs to another user's or session's window.
    if (published && IsWindow(published) && IsChild(mainWindow, published)) return published;
    HWND rebar = GetDlgItem(mainWindow, kTopRebarId);
    return rebar ? GetDlgItem(rebar, kSearchBoxId) : nullptr;
}

SingleInstance::SingleInstance() {
    mutex_.Replace(CreateMutexW(nullptr, FALSE, kStartupMutexName));
    if (!mutex_.IsValid()) QOR_RAISE_LAST_ERROR(System::ModuleNone, L"CreateMutex failed.");
    // The buffer has one more slot than the length passed in; if the name cannot be read, the
    // event name is the prefix alone.
    wchar_t user[UNLEN + 2] = {};
    DWORD length = UNLEN + 1;
    if (!GetUserNameW(user, &length)) user[0] = L'\0';
    eventName_ = std::wstring(kUserEventPrefix) + user;
    CreateUserEvent();
}

void SingleInstance::CreateUserEvent() {
    event_.Replace(CreateEventW(nullptr, FALSE, FALSE, eventName_.c_str()));
    if (!event_.IsValid()) QOR_RAISE_LAST_ERROR(System::ModuleNone, L"CreateEvent failed.");
    // This must be read right after CreateEventW: ERROR_ALREADY_EXISTS means another handle
    // already held an event with this name.
    userInstanceExists_ = GetLastError() == ERROR_ALREADY_EXISTS;
}

void SingleInstance::RecheckUserInstance() {
    // Only this handle may keep the event: closed first, it is made anew unless another holds it.
    event_.CloseNoThrow();
    CreateUserEvent();
}

SingleInstance::~SingleInstance() { Close(); }

void SingleInstance::Acquire() {
    // Only WAIT_FAILED raises; an abandoned mutex is owned by this thread afterwards and counts as
    // acquired.
    if (WaitForSingleObject(mutex_.Get(), INFINITE) == WAIT_FAILED) {
        QOR_RAISE_LAST_ERROR(System::ModuleNone, L"WaitForSingleObject failed.");
    }
    held_ = true;
}

void SingleInstance::Release() {
    // Because held_ is cleared first, a second Release, or the one in Close, does not release the
    // mutex again.
    if (held_) {
        held_ = false;
        ReleaseMutex(mutex_.Get());
    }
}

void SingleInstance::Close() {
    Release();
    mutex_.CloseNoThrow();
    event_.CloseNoThrow();
}

bool WaitForClosingInstance(HWND running, DWORD timeoutMs) {
    // A window whose exit has not begun returns at once, so the caller hands over to it instead of
    // waiting.
    if (!GetPropW(running, Ui::MainWindow::kClosingProperty)) return false;
    DWORD processId = 0;
    if (!GetWindowThreadProcessId(running, &processId)) return false;
    const System::HandleHolder process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    if (!process.IsValid()) return false;
    // True only when the process ended within timeoutMs; a timeout or failed wait returns false.
    return WaitForSingleObject(process.Get(), timeoutMs) == WAIT_OBJECT_0;
}

void HandOver(HWND running, const std::wstring* searchText, bool minimized) {
    if (!minimized) {
        ShowWindow(running, SW_RESTORE);
        SetForegroundWindow(running);
    }
    if (searchText) {
        if (HWND box = SearchBoxOfRunningWindow(running)) {
            // The text is set before UM_RUNSEARCHBOX is sent, so the search that the message
            // starts reads the new text.
            SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(searchText->c_str()));
        }
        SendMessageW(running, Ui::UM_RUNSEARCHBOX, 0, 0);
    } else if (!minimized) {
        SendMessageW(running, Ui::UM_SHOWWINDOW, 0, 0);
    }
}

}  // namespace QOR40Lib::App
