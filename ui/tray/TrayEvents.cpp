/*
 * Turns each tray-icon callback event and each click-timer tick into one TrayAction or
 * ClickTimerResult, and supplies the process's tick clock. OnEvent consults the guard first, then
 * keeps the pending click, its tick and the menu position, and the balloon on screen; OnClickTimer
 * reads the same pending click and tick. A single click is only remembered here, and the caller's
 * timer must keep calling OnClickTimer until it answers Stop or ShowMenu.
 */
#include "TrayEvents.h"

#include <shellapi.h>

namespace QOR40Lib::Ui {

// The function-local static is built on the first call and returned by reference to every caller,
// so all controllers that take the default share one clock.
const TickClock& TickClock::System()
{
    struct SystemTicks final : TickClock {
        DWORD Ticks() const override { return GetTickCount(); }
    };
    static const SystemTicks clock;
    return clock;
}

TrayAction TrayEvents::OnEvent(UINT event, POINT cursor, bool modalOpen)
{
    // Only these four events count as clicks. While the guard is set every other event returns
    // None untouched, so a balloon timeout or click that arrives then leaves balloon_ unchanged.
    const bool click = event == WM_CONTEXTMENU || event == WM_LBUTTONDBLCLK || event == NIN_SELECT ||
                       event == NIN_KEYSELECT;
    if (guarded_) {
        return click ? TrayAction::BringMainForward : TrayAction::None;
    }
    switch (event) {
    case WM_CONTEXTMENU:
        if (modalOpen) return TrayAction::BringModalForward;
        return TrayAction::ShowMenu;
    case WM_LBUTTONDBLCLK:
        clickPending_ = false;
        return TrayAction::Restore;
    case WM_RBUTTONDOWN:
        menuPosition_ = cursor;
        return TrayAction::None;
    case NIN_SELECT:
    case NIN_KEYSELECT:
        if (modalOpen) return TrayAction::BringModalForward;
        // A second single click while one is pending is ignored: the first click's tick and
        // position stay, so the menu still opens one double-click time after the first click.
        if (clickPending_) return TrayAction::None;
        clickPending_ = true;
        clickTime_ = clock_.Ticks();
        menuPosition_ = cursor;
        return TrayAction::StartClickTimer;
    case NIN_BALLOONHIDE:
    case NIN_BALLOONTIMEOUT:
        balloon_ = BalloonKind::None;
        return TrayAction::None;
    case NIN_BALLOONUSERCLICK: {
        const BalloonKind shown = balloon_;
        balloon_ = BalloonKind::None;
        if (shown == BalloonKind::Background) return TrayAction::SwitchOffBackgroundNotice;
        if (shown == BalloonKind::Refresh) return TrayAction::SwitchOffRefreshNotice;
        return TrayAction::None;
    }
    default:
        return TrayAction::None;
    }
}

ClickTimerResult TrayEvents::OnClickTimer(DWORD doubleClickTime)
{
    if (!clickPending_) return ClickTimerResult::Stop;
    // Unsigned difference: correct across the wrap of the tick counter.
    if (clock_.Ticks() - clickTime_ < doubleClickTime) return ClickTimerResult::Wait;
    clickPending_ = false;
    return ClickTimerResult::ShowMenu;
}

}  // namespace QOR40Lib::Ui
