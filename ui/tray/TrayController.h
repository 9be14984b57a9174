// The main window's life in the notification area: the tray icon and its menu, the hot key,
// restoring, hiding and minimising the window, the two notices, the exit and refresh
// confirmations, and the cache progress on the 550-ms timer.
//
// The main window creates one controller in WM_CREATE (which adds the icon and registers the
// hot key) and offers it its messages first (HandleMessage); what the controller needs of the
// window it asks through TrayHost. The controller owns the hidden "QOR50TrayWndClass" window
// that owns the tray menu while it is tracked, so that the menu closes when the user clicks
// elsewhere. Destroying the controller deletes the icon and frees the hot key.
//
// Main thread only; nothing here waits on a worker. The scanner's counters are read without a
// lock (see ScanProgress).
#pragma once

#include "HotKey.h"
#include "ScanProgress.h"
#include "TickClock.h"
#include "TrayEvents.h"
#include "TrayIcon.h"
#include "Window.h"

#include "resources/HelpTopics.h"

#include "ScanStatistics.h"
#include "Settings.h"

#include <windows.h>

#include <string>

namespace QOR40Lib::Ui {

// Timers of the main window that the controller serves.
inline constexpr UINT_PTR kTrayRetryTimer = 1;  // 1200 ms
inline constexpr UINT_PTR kProgressTimer = 2;   // 550 ms
inline constexpr UINT_PTR kTrayClickTimer = 5;  // 150 ms while a single click is pending
inline constexpr UINT kTrayClickPeriodMs = 150;

// Commands the controller handles.
inline constexpr WORD kCmdClose = 105;
inline constexpr WORD kCmdExit = 4;
inline constexpr WORD kCmdRefreshCache = 131;
inline constexpr WORD kCmdOpen = 1015;

inline constexpr DWORD kConfirmationHelpContext = HELP_CONFIRMATION;

// What the controller asks of the main window.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    // The open modal window of the program (a dialog or message box), or nullptr.
    virtual HWND ModalWindow() const = 0;
    // Whether the start-up page is open.
    virtual bool StartPageOpen() const = 0;
    // The window is closing: hiding runs no search, and no timer work is done.
    virtual bool Closing() const = 0;
    // True when the window has not been shown since start and its saved placement is maximised.
    virtual bool RestoreMaximised() const = 0;
    // The window has been shown again: it is no longer minimised.
    virtual void WindowShown() = 0;
    // RunSearch unforced: the typed text is searched once it differs from the last search.
    virtual void RunSearchUnforced() = 0;
    // After a restore: the search box in the search mode or with no result set, else the list.
    virtual void FocusAfterRestore() = 0;
    virtual void SetStatusText(const std::wstring& text) = 0;
    // Rebuild every fixed volume's index.
    virtual void RequestCacheReset() = 0;
    // The scheduler reports the cache ready.
    virtual bool SchedulerReady() const = 0;
    // The help topic that WM_HELP shows while a confirmation is open; 0 clears it.
    virtual void SetHelpContext(DWORD context) = 0;
    // Once, when the cache is ready: enable the controls, compact the heaps, trim the working
    // set and select the saved mode.
    virtual void EnableInterface() = 0;
};

struct TrayOptions {
    HWND mainWindow = nullptr;
    HICON icon = nullptr;           // the 16 x 16 program icon, owned by the caller
    std::wstring tip;               // TrayTip(...)
    HMENU trayMenu = nullptr;       // the "TrayMenu" popup, owned by the caller
    UINT callbackMessage = 0;       // UM_TRAYNOTIFY
    bool firstRun = false;          // no cache existed at start
    const TickClock* clock = nullptr;             // default: the system's
    Cache::ScanStatistics* statistics = nullptr;  // default: the process's
};

// "Zorvex Pro(版本 %d.%d.%d%s%s)".
std::wstring TrayTip(int major, int minor, int build, std::wstring_view suffix1, std::wstring_view suffix2);

class TrayController {
public:
    // Adds the tray icon and registers the hot key.
    TrayController(const TrayOptions& options, TrayHost& host, UserData::Settings& settings);
    TrayController(const TrayController&) = delete;
    TrayController& operator=(const TrayController&) = delete;

    // The main window's UM_TRAYNOTIFY, "TaskbarCreated", WM_HOTKEY, UM_SHOWWINDOW, timers 1
    // and 5, system commands minimise and close, and commands 105, 4, 131 and 1015. Returns
    // false for anything else (and for a minimise the system is to carry out).
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // Timer 2, unless a search is pending: the scan progress and the ready texts.
    void ProgressTick();
    // Timer 2, after the progress: the one-time transition to the enabled interface.
    void StartupTick();
    bool InterfaceEnabled() const { return progress_.InterfaceEnabled(); }

    void Restore();
    // Hides the window; unless it is closing, runs the search unforced.
    void Hide();
    // Hides the window and, if the user still wants it, shows the running-in-background notice.
    void CloseToTray();
    // SC_MINIMIZE: false lets the system minimise (and trim the working set); with TrimWS off
    // the window is minimised here, without trimming, and true is returned.
    bool Minimise();
    // Exit confirmation; OK posts WM_CLOSE.
    void ConfirmExit();
    // Refresh confirmation; OK sets the ready text and asks for a rebuild of the fixed volumes.
    void ConfirmRefresh();

    // At shutdown: deletes the icon; never throws.
    void RemoveIcon() { icon_.Delete(); }

    const TrayIcon& Icon() const { return icon_; }
    const HotKey& Key() const { return hotKey_; }
    const TrayEvents& Events() const { return events_; }

private:
    class MenuOwner : public Window {};

    void OnTrayNotify(UINT event);
    void OnClickTimer();
    void ShowMenu();
    void Perform(TrayAction action);
    void ShowNotice(BalloonKind kind);
    int ConfirmationBox(const wchar_t* text, const wchar_t* caption);

    HWND main_;
    TrayHost& host_;
    UserData::Settings& settings_;
    const TickClock& clock_;
    Cache::ScanStatistics& statistics_;
    HMENU trayMenu_;
    UINT callbackMessage_;
    TrayIcon icon_;
    HotKey hotKey_;
    TrayEvents events_;
    ScanProgress progress_;
    MenuOwner menuOwner_;
};

// The window the system would activate if the main window were minimised: the next visible,
// not minimised window in z-order that is not a popup (dialogs of class "#32770" count),
// looked for below the main window, then above it; else the shell's desktop window.
HWND NextWindowToActivate(HWND main);

}  // namespace QOR40Lib::Ui
