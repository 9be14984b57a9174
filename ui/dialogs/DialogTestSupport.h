// Dialog tests: a dialog runs modally on a thread of its own, owned by a plain window that
// thread creates, while the test's thread drives it with messages and waits for conditions.
#pragma once

#include <windows.h>

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace QOR40Lib::Ui::Dialogs::Testing {

class DialogThread {
public:
    // body runs on the new thread (OLE initialised) with the owner window. With extraWindow a
    // second visible top-level window of that thread exists beside the owner.
    explicit DialogThread(std::function<void(HWND owner)> body, bool extraWindow = false);
    DialogThread(const DialogThread&) = delete;
    DialogThread& operator=(const DialogThread&) = delete;
    // Ends any modal loop still running and waits for the thread.
    ~DialogThread();

    HWND Owner() const { return owner_; }
    HWND Extra() const { return extra_; }
    DWORD ThreadId() const { return threadId_; }
    bool Finished() const { return finished_.load(); }
    // Waits until the body has returned; raises again what it raised. False on time-out.
    bool Join();

private:
    void Main(std::function<void(HWND)> body, bool extraWindow);

    std::thread thread_;
    HANDLE ready_;
    HWND owner_ = nullptr;
    HWND extra_ = nullptr;
    DWORD threadId_ = 0;
    std::atomic<bool> finished_{false};
    std::exception_ptr failure_;
};

// Polls the condition until it holds or 10 seconds have passed; returns whether it held.
bool WaitFor(const std::function<bool()>& condition);
// A visible dialog window (class "#32770") of the thread with that caption, or null.
HWND FindDialog(DWORD threadId, const std::wstring& caption);
HWND WaitForDialog(DWORD threadId, const std::wstring& caption);
// A visible dialog window of the thread owned by owner, or null.
HWND FindOwnedDialog(DWORD threadId, HWND owner);
HWND WaitForOwnedDialog(DWORD threadId, HWND owner);
// The texts of the window's children, each followed by "\n".
std::wstring ChildTexts(HWND window);
std::wstring WindowText(HWND window);
// Posts a click of the button with that id (the dialog may answer with a modal loop).
void PostCommand(HWND dialog, int id);
// Waits until the window is gone.
bool WaitGone(HWND window);
// Repaints the window and saves what the screen shows of it as a 24-bit BMP file.
void SaveScreenshot(HWND window, const std::wstring& path);

}  // namespace QOR40Lib::Ui::Dialogs::Testing
