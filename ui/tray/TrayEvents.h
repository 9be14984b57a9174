// What the tray icon's callback does with each event, decided without windows.
//
// The callback (UM_TRAYNOTIFY, lParam = the event in the shell's version-3 behaviour) is
// guarded against re-entry: while the menu or a message box of a previous callback is open,
// only a menu request, a double click and a single click do something, and they merely bring
// the main window forward. A single click is not acted on at once: it is remembered, and the
// click timer (timer 5, 150 ms) shows the tray menu once the system's double-click time has
// passed without a double click; a double click in that time forgets the click and restores
// the window, so the user never sees a menu flash before the window comes back.
//
//   no click pending --SingleClick--> click pending [timer started]
//   click pending --DoubleClick--> no click pending [restore]
//   click pending --ClickTimer after the double-click time--> no click pending [menu]
//
// The balloon kind tells which notice is on screen, so that a click on it switches off the
// right one: 0 none, 1 running in the background, 2 refreshing the cache.
#pragma once

#include "TickClock.h"

#include <windows.h>

namespace QOR40Lib::Ui {

enum class TrayAction {
    None,
    BringMainForward,        // guard set: only bring the main window to the foreground
    BringModalForward,       // a modal window of the program is open: activate it instead
    ShowMenu,                // track the tray menu at MenuPosition()
    Restore,                 // restore and activate the main window
    StartClickTimer,         // start timer 5
    SwitchOffBackgroundNotice,
    SwitchOffRefreshNotice,
};

enum class BalloonKind { None = 0, Background = 1, Refresh = 2 };

enum class ClickTimerResult {
    Wait,      // the double-click time has not yet passed
    Stop,      // no click is pending: stop the timer
    ShowMenu,  // the click stands alone: stop the timer and show the menu at MenuPosition()
};

class TrayEvents {
public:
    explicit TrayEvents(const TickClock& clock) : clock_(clock) {}

    // One callback event. `cursor` is the cursor position when the event arrived; `modalOpen`
    // whether a modal window of the program is open. Must be called with the guard as it is
    // before the callback sets it.
    TrayAction OnEvent(UINT event, POINT cursor, bool modalOpen);
    // One tick of the click timer.
    ClickTimerResult OnClickTimer(DWORD doubleClickTime);

    bool Guarded() const { return guarded_; }
    void SetGuard(bool on) { guarded_ = on; }

    bool ClickPending() const { return clickPending_; }
    // Where the tray menu is to appear: the pending click, or the last right-button press.
    POINT MenuPosition() const { return menuPosition_; }

    BalloonKind Balloon() const { return balloon_; }
    void BalloonShown(BalloonKind kind) { balloon_ = kind; }

private:
    const TickClock& clock_;
    bool guarded_ = false;
    bool clickPending_ = false;
    DWORD clickTime_ = 0;
    POINT menuPosition_{};
    BalloonKind balloon_ = BalloonKind::None;
};

}  // namespace QOR40Lib::Ui
