// One instance per user: the start-up mutex of the logon session, the per-user event that
// spans sessions, the page shared by all processes of the program that holds the running
// instance's search box, and the hand-over of a second start.
#pragma once

#include "Handle.h"

#include <windows.h>

#include <string>

namespace QOR40Lib::App {

inline constexpr wchar_t kStartupMutexName[] = L"QOR40SingleInst";
inline constexpr wchar_t kUserEventPrefix[] = L"Global\\QOR40SI_";
inline constexpr wchar_t kOtherSessionText[] = L"无法启动 Zorvex。\r\n\r\nZorvex 正运行于其它用户的工作会话之下。";

// The search box handle in the page shared by every process of this executable.
void PublishSearchBox(HWND searchBox);
HWND PublishedSearchBox();

// The search box of a running instance's main window: the published handle only when it is a
// child of that window (the page is shared across sessions and users), else child 210 of its
// rebar 207.
HWND SearchBoxOfRunningWindow(HWND mainWindow);

class SingleInstance {
public:
    // Creates the mutex (not owned) and the per-user event; raises when either is refused.
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // An instance of this user already ran somewhere on the machine when the event was made
    // (or, after RecheckUserInstance, when it was made again).
    bool UserInstanceExists() const { return userInstanceExists_; }
    // Makes the event again, so that UserInstanceExists tells whether another process holds it
    // now: the event may have been made while an instance of this session was closing.
    void RecheckUserInstance();
    // The running instance's exit has begun: the event is closed, so that a start made from
    // now on does not count this process as the user's instance. The mutex is kept.
    void EndUserInstance() { event_.CloseNoThrow(); }
    // Waits without time limit for the start-up mutex; Release gives it back (once).
    void Acquire();
    void Release();

    // Closes both handles (releasing the mutex first when held); never throws.
    void Close();

private:
    void CreateUserEvent();

    std::wstring eventName_;
    System::HandleHolder mutex_;
    System::HandleHolder event_;
    bool held_ = false;
    bool userInstanceExists_ = false;
};

// When the found window's exit routine has begun (MainWindow::kClosingProperty), waits at most
// timeoutMs for its process to end and returns true: the caller then looks for a window again.
// False for a window that is not closing, or whose process could not be waited for.
bool WaitForClosingInstance(HWND running, DWORD timeoutMs);

// The hand-over of a second start to the running window. searchText: the saved search that
// "/search " loaded, or nullptr. minimized: "/minimized" (the window is not brought forward).
void HandOver(HWND running, const std::wstring* searchText, bool minimized);

}  // namespace QOR40Lib::App
