/*
 * Ties the main window to its tray icon, hot key, tray menu, balloons and confirmation boxes, and
 * passes scan progress to the host. HandleMessage is called from the window procedure: tray
 * callbacks go to TrayEvents, and Perform carries out the TrayAction it returns. The click timer
 * passes the double-click time to TrayEvents, which decides when waiting ends and whether the menu
 * opens. Restore, Hide, Minimise and CloseToTray move the main window between screen, taskbar and
 * tray. ProgressTick and StartupTick feed ScanProgress and turn its answers into status text,
 * refresh balloons and enabling the interface.
 */
#include "TrayController.h"

#include "PrivateMessages.h"

#include "Exception.h"

#include <cwchar>

namespace QOR40Lib::Ui {

namespace {

// Window class of the invisible zero-size popup that owns the tray menu.
constexpr wchar_t kMenuOwnerClass[] = L"QOR50TrayWndClass";

// Every supported system shows balloons that report clicks, so each notice offers to be
// switched off by a click on it.
constexpr wchar_t kSwitchOffHint[] = L"\n\n点这里不再显示这个提醒。";
constexpr wchar_t kBackgroundTitle[] = L"Zorvex 仍在运行！";
constexpr wchar_t kBackgroundText[] = L"Zorvex 正在后台运行，监视你的电脑上所做的文件更改。";
constexpr wchar_t kRefreshTitle[] = L"Zorvex 正在刷新搜索缓存";
constexpr wchar_t kRefreshText[] = L"当搜索缓存正在刷新时你仍可以使用 Zorvex 。";

constexpr wchar_t kExitText[] =
    L"如果你退出 Zorvex，搜索监视器将丢失文件更改并且搜索结果可能会不准确。\r\n\r\n退出 Zorvex 吗？";
constexpr wchar_t kExitCaption[] = L"Zorvex";
constexpr wchar_t kRefreshConfirmText[] =
    L"搜索监视器自动更新本地磁盘的搜索缓存。\r\n\r\n你可以刷新搜索缓存，仅当你无法在搜索结果中找到更新的文件时。\r\n";
constexpr wchar_t kRefreshConfirmCaption[] = L"刷新硬盘搜索缓存";

// Sets a flag for the lifetime of the scope, also when the scope is left by an exception.
class GuardScope {
public:
    explicit GuardScope(TrayEvents& events) : events_(events) { events_.SetGuard(true); }
    // The flag is cleared unconditionally, so callers first check Guarded and create a scope only
    // when the flag is not already set.
    ~GuardScope() { events_.SetGuard(false); }
    GuardScope(const GuardScope&) = delete;
    GuardScope& operator=(const GuardScope&) = delete;

private:
    TrayEvents& events_;
};

// A candidate is visible, not minimised, and either not a popup, or a popup of the standard dialog
// class "#32770".
bool ActivatesOnMinimise(HWND hwnd)
{
    if (!IsWindowVisible(hwnd) || IsIconic(hwnd)) return false;
    if (!(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_POPUP)) return true;
    wchar_t className[16];
    return GetClassNameW(hwnd, className, static_cast<int>(std::size(className))) &&
           wcscmp(className, L"#32770") == 0;
}

}  // namespace

std::wstring TrayTip(int major, int minor, int build, std::wstring_view suffix1, std::wstring_view suffix2)
{
    wchar_t tip[128];
    swprintf(tip, std::size(tip), L"Zorvex Pro(版本 %d.%d.%d%ls%ls)", major, minor, build,
             std::wstring(suffix1).c_str(), std::wstring(suffix2).c_str());
    return tip;
}

// Searches the z-order below the main window first, then above it; when neither has a candidate,
// the shell window is used.
HWND NextWindowToActivate(HWND main)
{
    for (HWND w = GetWindow(main, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (ActivatesOnMinimise(w)) return w;
    }
    for (HWND w = GetWindow(main, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV)) {
        if (ActivatesOnMinimise(w)) return w;
    }
    return GetShellWindow();
}

// progress_ reads passesCompleted here, so passes completed before the controller exists count as
// already done.
TrayController::TrayController(const TrayOptions& options, TrayHost& host, UserData::Settings& settings)
    : main_(options.mainWindow),
      host_(host),
      settings_(settings),
      clock_(options.clock ? *options.clock : TickClock::System()),
      statistics_(options.statistics ? *options.statistics : Cache::ScanStatistics::Process()),
      trayMenu_(options.trayMenu),
      callbackMessage_(options.callbackMessage),
      icon_(options.mainWindow, options.callbackMessage, options.icon, options.tip),
      hotKey_(options.mainWindow),
      events_(clock_),
      progress_(options.firstRun, static_cast<DWORD>(InterlockedCompareExchange(&statistics_.passesCompleted, 0, 0)))
{
    Window::RegisterClass(kMenuOwnerClass, nullptr);
    menuOwner_.Create(0, kMenuOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                      L"Tray window creation failed.");
    // Marks Open as the menu's default item, looked up by command id (FALSE).
    if (trayMenu_) SetMenuDefaultItem(trayMenu_, kCmdOpen, FALSE);
    // The icon is added last, once the menu owner and default item are ready for its callbacks.
    icon_.Add();
}

bool TrayController::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    // These two message numbers are not constants, so they are tested before the switch rather
    // than as case labels.
    if (message == callbackMessage_) {
        OnTrayNotify(static_cast<UINT>(lParam));
        return true;
    }
    if (message == TrayIcon::TaskbarCreatedMessage()) {
        // The icon is added again when that message arrives.
        icon_.Add();
        return true;
    }
    switch (message) {
    case WM_HOTKEY:
        // Hot keys with other ids are left unhandled.
        if (static_cast<int>(wParam) != hotKey_.Id()) return false;
        Restore();
        return true;
    case UM_SHOWWINDOW:
        Restore();
        return true;
    // While the host closes, the tray timers are still consumed but do nothing.
    case WM_TIMER:
        if (wParam == kTrayRetryTimer) {
            if (!host_.Closing()) icon_.RetryIfFailed();
            return true;
        }
        if (wParam == kTrayClickTimer) {
            if (!host_.Closing()) OnClickTimer();
            return true;
        }
        return false;
    case WM_SYSCOMMAND:
        // The low four bits of wParam are used by the system, so they are masked off before
        // comparing.
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
            // When Minimise answers false, default processing minimises the window as usual.
            return Minimise();
        case SC_CLOSE:
            CloseToTray();
            return true;
        default:
            return false;
        }
    case WM_COMMAND:
        if (lParam != 0) return false;  // a control's notification, not a menu or key command
        switch (LOWORD(wParam)) {
        case kCmdClose:
            CloseToTray();
            return true;
        case kCmdExit:
            ConfirmExit();
            return true;
        case kCmdRefreshCache:
            ConfirmRefresh();
            return true;
        case kCmdOpen:
            Restore();
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

// A notification that arrives while the guard is already held performs its action inside the outer
// guard; only an unguarded one opens its own GuardScope.
void TrayController::OnTrayNotify(UINT event)
{
    POINT cursor{};
    GetCursorPos(&cursor);
    const bool wasGuarded = events_.Guarded();
    const TrayAction action = events_.OnEvent(event, cursor, host_.ModalWindow() != nullptr);
    if (wasGuarded) {
        Perform(action);
        return;
    }
    GuardScope guard(events_);
    Perform(action);
}

void TrayController::OnClickTimer()
{
    const ClickTimerResult tick = events_.OnClickTimer(GetDoubleClickTime());
    if (tick == ClickTimerResult::Wait) return;
    // The timer is stopped as soon as TrayEvents stops waiting, whatever the result.
    KillTimer(main_, kTrayClickTimer);
    if (tick == ClickTimerResult::ShowMenu && !events_.Guarded()) {
        // The menu stands for the click's callback: the same guard holds while it is open.
        GuardScope guard(events_);
        ShowMenu();
    }
}

void TrayController::Perform(TrayAction action)
{
    switch (action) {
    case TrayAction::None:
        break;
    case TrayAction::BringMainForward:
        SetForegroundWindow(main_);
        break;
    case TrayAction::BringModalForward:
        if (HWND modal = host_.ModalWindow()) SetForegroundWindow(modal);
        break;
    case TrayAction::ShowMenu:
        ShowMenu();
        break;
    case TrayAction::Restore:
        Restore();
        break;
    case TrayAction::StartClickTimer:
        if (!SetTimer(main_, kTrayClickTimer, kTrayClickPeriodMs, nullptr)) {
            // A failed SetTimer raises from inside message handling.
            QOR_RAISE_LAST_ERROR(System::ModuleUi, L"SetTimer failed.");
        }
        break;
    case TrayAction::SwitchOffBackgroundNotice:
        settings_.Options().SetShowBackgroundNotice(false);
        break;
    case TrayAction::SwitchOffRefreshNotice:
        settings_.Options().SetShowRefreshNotice(false);
        break;
    }
}

void TrayController::ShowMenu()
{
    if (!trayMenu_) return;
    const HWND owner = menuOwner_.Handle();
    // The owner must be the foreground window, or the menu would stay open when the user
    // clicks elsewhere; the posted WM_NULL lets a second menu open at once afterwards.
    SetForegroundWindow(owner);
    const POINT at = events_.MenuPosition();
    // TPM_RETURNCMD returns the chosen command instead of posting it; 0 means the menu was
    // dismissed.
    const UINT command = static_cast<UINT>(TrackPopupMenu(
        trayMenu_, TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_RIGHTALIGN, at.x, at.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    if (command == 0) {
        icon_.SetFocus();
    } else {
        // The command is sent with lParam 0, so HandleMessage's WM_COMMAND branch treats it as a
        // menu command.
        SendMessageW(main_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    }
}

void TrayController::Restore()
{
    // OpenIcon restores a minimised window; a window remembered as maximised is shown maximised
    // instead.
    if (host_.RestoreMaximised()) {
        ShowWindow(main_, SW_SHOWMAXIMIZED);
    } else {
        OpenIcon(main_);
    }
    // The window is raised and shown without activation; activation is decided at the end, so an
    // open modal window gets the foreground instead of the main window.
    SetWindowPos(main_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(main_, SW_SHOWNA);
    host_.WindowShown();
    host_.RunSearchUnforced();
    if (HWND modal = host_.ModalWindow()) {
        SetForegroundWindow(modal);
        return;
    }
    SetForegroundWindow(main_);
    host_.FocusAfterRestore();
}

void TrayController::Hide()
{
    ShowWindow(main_, SW_HIDE);
    // No search is started while the host is closing.
    if (!host_.Closing()) host_.RunSearchUnforced();
}

void TrayController::CloseToTray()
{
    Hide();
    if (settings_.Options().ShowBackgroundNotice()) ShowNotice(BalloonKind::Background);
}

void TrayController::ShowNotice(BalloonKind kind)
{
    const bool background = kind == BalloonKind::Background;
    const std::wstring text = std::wstring(background ? kBackgroundText : kRefreshText) + kSwitchOffHint;
    // TrayEvents is told about a balloon only when ShowBalloon reports that it was shown.
    if (icon_.ShowBalloon(background ? kBackgroundTitle : kRefreshTitle, text)) {
        events_.BalloonShown(kind);
    }
}

bool TrayController::Minimise()
{
    // With TrimWS set, the message is left to default processing.
    if (settings_.TrimWS()) return false;
    // The next window is chosen while the main window is still in its place in the z-order.
    const HWND next = NextWindowToActivate(main_);
    ShowWindow(main_, SW_SHOWMINIMIZED);
    if (next) SetForegroundWindow(next);
    return true;
}

int TrayController::ConfirmationBox(const wchar_t* text, const wchar_t* caption)
{
    // The confirmation help context stays set only while the box is open.
    host_.SetHelpContext(kConfirmationHelpContext);
    // A box that cannot be shown counts as cancelled: nothing is done without the user's OK.
    const int answer = MessageBoxW(main_, text, caption, MB_OKCANCEL | MB_ICONWARNING | MB_HELP);
    host_.SetHelpContext(0);
    return answer;
}

void TrayController::ConfirmExit()
{
    // The close is posted, so it is processed after this command handler has returned.
    if (ConfirmationBox(kExitText, kExitCaption) == IDOK) PostMessageW(main_, WM_CLOSE, 0, 0);
}

void TrayController::ConfirmRefresh()
{
    if (ConfirmationBox(kRefreshConfirmText, kRefreshConfirmCaption) != IDOK) return;
    // The status is set to kReadyText before the cache reset is requested.
    host_.SetStatusText(kReadyText);
    host_.RequestCacheReset();
}

void TrayController::ProgressTick()
{
    if (host_.Closing()) return;
    // This is the one place where the snapshot is taken, once per progress tick.
    const ProgressUpdate tick = progress_.Tick(ScanSnapshot::Take(statistics_), clock_.Ticks(),
                                             host_.SchedulerReady(),
                                             settings_.Options().ShowRefreshNotice());
    if (tick.status) host_.SetStatusText(*tick.status);
    if (tick.showRefreshNotice) ShowNotice(BalloonKind::Refresh);
}

void TrayController::StartupTick()
{
    if (host_.Closing()) return;
    // An open modal window or start page postpones enabling to a later tick; EnableInterfaceNow
    // then still answers true once the window or page has closed.
    if (progress_.EnableInterfaceNow(host_.ModalWindow() != nullptr || host_.StartPageOpen())) {
        host_.EnableInterface();
    }
}

}  // namespace QOR40Lib::Ui
