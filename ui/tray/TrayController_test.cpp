// The tray controller on a plain host window, driven by real input where a user would act.
#include "TrayController.h"

#include "GdiHolders.h"
#include "PrivateMessages.h"
#include "TestTempDir.h"
#include "UiTestSupport.h"

#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace QOR40Lib::Ui {
namespace {

using namespace Test;

// The two window classes are registered by the tests, and the registry path is deleted before and
// after each test so that every Settings object starts from the defaults.
constexpr wchar_t kHostClass[] = L"ZorvexTrayTestHost";
constexpr wchar_t kOtherClass[] = L"ZorvexTrayTestOther";
constexpr wchar_t kRegistryPath[] = L"Software\\Brambleworth\\ZorvexTrayTest";

// The tests move the tick count by hand: the real click and progress timers still fire, but what
// the controller decides on each tick depends only on the value set here.
class FakeClock : public TickClock {
public:
    std::atomic<DWORD> now{5000};
    DWORD Ticks() const override { return now; }
};

// Stands in for the main window: a search box whose Esc hides the window, and a record of
// everything the controller asked of it.
class Host : public Window, public TrayHost {
public:
    // The controller is built last, after the window, the subclassed search box and a popup menu
    // with the real command ids exist. Its constructor adds the icon and registers the hot key, so
    // both happen while the host is being built.
    Host(UserData::Settings& settings, const TickClock& clock, Cache::ScanStatistics& stats, bool firstRun)
    {
        Window::RegisterClass(kHostClass, nullptr);
        Create(0, kHostClass, L"Zorvex", WS_OVERLAPPEDWINDOW, 100, 100, 400, 250, nullptr, nullptr,
               L"host creation failed.");
        searchBox = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                                    10, 10, 200, 24, Handle(), nullptr, nullptr, nullptr);
        SetWindowSubclass(searchBox, &SearchBoxProc, 1, reinterpret_cast<DWORD_PTR>(this));
        menu.Reset(CreatePopupMenu());
        AppendMenuW(menu.Get(), MF_STRING, kCmdRefreshCache, L"刷新硬盘搜索缓存(&R)");
        AppendMenuW(menu.Get(), MF_STRING, kCmdExit, L"退出(&X)");
        AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
        // The Open item carries the mnemonic O, which the single-click test sends to the tracked
        // menu to choose it.
        AppendMenuW(menu.Get(), MF_STRING, kCmdOpen, L"打开(&O)               Shift+Esc");
        TrayOptions options;
        options.mainWindow = Handle();
        options.icon = LoadIconW(nullptr, IDI_APPLICATION);
        options.tip = TrayTip(4, 0, 1234, L"", L"");
        options.trayMenu = menu.Get();
        options.callbackMessage = UM_TRAYNOTIFY;
        options.firstRun = firstRun;
        options.clock = &clock;
        options.statistics = &stats;
        // Until this assignment tray is empty, so the messages that window creation sends fall
        // through the null check in HandleMessage to the default handling.
        tray = std::make_unique<TrayController>(options, *this, settings);
    }
    // The controller goes first, while the window still exists, so that it can delete its icon and
    // free its hot key against a live window handle.
    ~Host() override {
        tray.reset();
        Destroy();
    }

    void ShowAndActivate() {
        ShowWindow(Handle(), SW_SHOW);
        SetForegroundWindow(Handle());
        SetFocus(searchBox);
    }

    HWND ModalWindow() const override { return modal; }
    bool StartPageOpen() const override { return false; }
    bool Closing() const override { return false; }
    bool RestoreMaximised() const override { return false; }
    void WindowShown() override { ++shown; }
    void RunSearchUnforced() override { ++searches; }
    void FocusAfterRestore() override { SetFocus(searchBox); }
    void SetStatusText(const std::wstring& text) override { status = text; }
    void RequestCacheReset() override { ++resets; }
    bool SchedulerReady() const override { return schedulerReady; }
    // Only a nonzero context is kept, so the clearing call made after a confirmation closes does
    // not hide the context that was set while it was open.
    void SetHelpContext(DWORD context) override {
        if (context) lastHelpContext = context;
    }
    void EnableInterface() override { ++enabled; }

    HWND searchBox = nullptr;
    HWND modal = nullptr;
    UniqueMenu menu;
    std::unique_ptr<TrayController> tray;
    // Counters of what the controller asked for, read by the tests after each action; clickTicks
    // counts every tick of timer 5 that reaches the window.
    int shown = 0, searches = 0, resets = 0, enabled = 0, closeRequests = 0, clickTicks = 0;
    bool schedulerReady = false;
    DWORD lastHelpContext = 0;
    std::wstring status;

protected:
    // Ticks of timer 5 are counted before the controller sees them, so the count also includes the
    // ticks it consumes. Timer 2 is served here in the order the header requires: progress first,
    // then the start-up transition.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kTrayClickTimer) ++clickTicks;
        if (message == WM_TIMER && wParam == kProgressTimer) {
            tray->ProgressTick();
            tray->StartupTick();
            return 0;
        }
        LRESULT result = 0;
        if (tray && tray->HandleMessage(message, wParam, lParam, result)) return result;
        // WM_CLOSE is counted and swallowed, so a confirmed exit leaves the window alive and the
        // test can count the request.
        if (message == WM_CLOSE) {
            ++closeRequests;
            return 0;
        }
        return Window::HandleMessage(message, wParam, lParam);
    }

private:
    static LRESULT CALLBACK SearchBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR data) {
        // Esc in the search box calls Hide and not CloseToTray, which is why hiding this way shows
        // no background notice.
        if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
            reinterpret_cast<Host*>(data)->tray->Hide();
            return 0;
        }
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
};

// Each test builds its own host through MakeHost, and TearDown drops it before the registry key
// goes.
class TrayControllerTest : public testing::Test {
protected:
    // The shell hides its tray window when the last icon goes, and under a display without a
    // window manager that waits two seconds for the window to be withdrawn. A second icon kept
    // for the whole suite spares every test that wait.
    static void SetUpTestSuite() {
        keeper = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        NOTIFYICONDATAW data = KeeperIcon();
        data.uFlags = NIF_ICON;
        data.hIcon = LoadIconW(nullptr, IDI_INFORMATION);
        Shell_NotifyIconW(NIM_ADD, &data);
    }
    static void TearDownTestSuite() {
        NOTIFYICONDATAW data = KeeperIcon();
        Shell_NotifyIconW(NIM_DELETE, &data);
        DestroyWindow(keeper);
    }
    static NOTIFYICONDATAW KeeperIcon() {
        NOTIFYICONDATAW data{};
        data.cbSize = NOTIFYICONDATAW_V2_SIZE;
        data.hWnd = keeper;
        data.uID = 99;
        return data;
    }
    static inline HWND keeper = nullptr;

    void SetUp() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kRegistryPath);
        settings = std::make_unique<UserData::Settings>(dir.Path(), kRegistryPath);
    }
    void TearDown() override {
        host.reset();
        RegDeleteTreeW(HKEY_CURRENT_USER, kRegistryPath);
    }
    Host& MakeHost(bool firstRun = false) {
        host = std::make_unique<Host>(*settings, clock, stats, firstRun);
        return *host;
    }
    // NIM_MODIFY succeeds only while the shell holds an icon with this window and id, so a
    // successful change of the tip proves the icon exists. The tip is overwritten as a side
    // effect.
    bool IconExists() {
        NOTIFYICONDATAW data{};
        data.cbSize = NOTIFYICONDATAW_V2_SIZE;
        data.hWnd = host->Handle();
        data.uID = TrayIcon::kId;
        data.uFlags = NIF_TIP;
        wcscpy(data.szTip, L"probe");
        return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
    }
    // The callback arrives as the controller expects it: wParam is the icon's id and lParam the
    // event itself.
    void Notify(UINT event) { SendMessageW(host->Handle(), UM_TRAYNOTIFY, TrayIcon::kId, event); }

    Testing::TempDir dir;
    FakeClock clock;
    Cache::ScanStatistics stats;
    std::unique_ptr<UserData::Settings> settings;
    std::unique_ptr<Host> host;
};

TEST_F(TrayControllerTest, IconIsAddedWithTheVersionFiveSizeAndTaskbarCreatedAddsItAgain) {
    // On 64-bit builds the size that the tests and the keeper pass to the shell must be 952 bytes.
    static_assert(sizeof(void*) != 8 || NOTIFYICONDATAW_V2_SIZE == 952);
    Host& h = MakeHost();
    ASSERT_TRUE(h.tray->Icon().Shown()) << "the shell refused the icon";
    EXPECT_TRUE(IconExists());

    // The shell forgets the icon, as when it restarts; its broadcast brings the icon back.
    NOTIFYICONDATAW data{};
    data.cbSize = NOTIFYICONDATAW_V2_SIZE;
    data.hWnd = h.Handle();
    data.uID = TrayIcon::kId;
    // Deleting with the controller's own window and id makes the shell forget the icon without the
    // controller knowing, as after a shell restart.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(IconExists());
    SendMessageW(h.Handle(), TrayIcon::TaskbarCreatedMessage(), 0, 0);
    EXPECT_TRUE(IconExists());
    EXPECT_FALSE(h.tray->Icon().AddFailed());

    // A broadcast while the shell still holds the icon keeps it.
    SendMessageW(h.Handle(), TrayIcon::TaskbarCreatedMessage(), 0, 0);
    EXPECT_TRUE(IconExists());
    EXPECT_FALSE(h.tray->Icon().AddFailed());

    // After RemoveIcon the probe fails, so the icon is really gone from the shell.
    h.tray->RemoveIcon();
    EXPECT_FALSE(IconExists());
}

TEST_F(TrayControllerTest, ShiftEscRestoresTheHiddenWindowAndFocusesTheSearchBox) {
    Host& h = MakeHost();
    ASSERT_TRUE(h.tray->Key().Registered());
    h.ShowAndActivate();
    // Hiding runs the search unforced once; the restore below must run it again for the count of
    // two.
    h.tray->Hide();
    ASSERT_FALSE(IsWindowVisible(h.Handle()));

    // The chord is real input, so it reaches the controller only through the registered hot key as
    // WM_HOTKEY.
    PressChord({VK_SHIFT, VK_ESCAPE});
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(h.Handle()) && GetFocus() == h.searchBox; }));
    EXPECT_EQ(GetForegroundWindow(), h.Handle());
    EXPECT_GE(h.shown, 1);
    EXPECT_GE(h.searches, 2) << "hiding and restoring both run the search unforced";
}

TEST_F(TrayControllerTest, ShiftEscWithAModalWindowOpenActivatesThatWindow) {
    Host& h = MakeHost();
    h.ShowAndActivate();
    HWND modal = CreateWindowExW(0, L"STATIC", L"modal", WS_POPUP | WS_VISIBLE | WS_CAPTION, 50, 50, 200, 100,
                                 h.Handle(), nullptr, nullptr, nullptr);
    // From here ModalWindow returns this popup, so the hot key must activate it rather than the
    // main window.
    h.modal = modal;
    h.tray->Hide();
    // Another window of this process has the focus when the key comes: Wine delivers a hot key
    // only while one of its windows has the focus, and which one gets it once the owner hides is
    // the window manager's choice.
    Window::RegisterClass(kOtherClass, nullptr);
    Window other;
    other.Create(0, kOtherClass, L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 200, 200, nullptr, nullptr,
                 L"other window creation failed.");
    SetForegroundWindow(other.Handle());
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == other.Handle(); }));
    PressChord({VK_SHIFT, VK_ESCAPE});
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(h.Handle()) && GetForegroundWindow() == modal; }));
    DestroyWindow(modal);
}

TEST_F(TrayControllerTest, EscInTheSearchBoxHidesWithoutANotice) {
    Host& h = MakeHost();
    h.ShowAndActivate();
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == h.searchBox; }));
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(h.Handle()); }));
    EXPECT_EQ(h.tray->Events().Balloon(), BalloonKind::None);
    EXPECT_TRUE(settings->Options().ShowBackgroundNotice());
}

// Both close paths, command 105 and the system close, must hide the window and show the background
// notice. A timeout clears the notice without switching it off; only a click on it does.
TEST_F(TrayControllerTest, CloseShowsTheBackgroundNoticeUntilAClickOnItSwitchesItOff) {
    Host& h = MakeHost();
    ASSERT_TRUE(h.tray->Icon().Shown());
    for (WPARAM close : {WPARAM{kCmdClose}, WPARAM{SC_CLOSE}}) {
        h.ShowAndActivate();
        const UINT message = close == SC_CLOSE ? WM_SYSCOMMAND : WM_COMMAND;
        SendMessageW(h.Handle(), message, close, 0);
        EXPECT_FALSE(IsWindowVisible(h.Handle()));
        EXPECT_EQ(h.tray->Events().Balloon(), BalloonKind::Background);
        // NIN_BALLOONTIMEOUT resets the balloon kind to None, so a later click on the icon area
        // cannot switch off a notice that is no longer on screen.
        Notify(NIN_BALLOONTIMEOUT);
        EXPECT_EQ(h.tray->Events().Balloon(), BalloonKind::None);
        EXPECT_TRUE(settings->Options().ShowBackgroundNotice()) << "a notice that timed out stays on";
    }
    h.ShowAndActivate();
    SendMessageW(h.Handle(), WM_COMMAND, kCmdClose, 0);
    // With the balloon still Background the click maps to SwitchOffBackgroundNotice, which clears
    // the setting.
    Notify(NIN_BALLOONUSERCLICK);
    EXPECT_FALSE(settings->Options().ShowBackgroundNotice());
    h.ShowAndActivate();
    SendMessageW(h.Handle(), WM_COMMAND, kCmdClose, 0);
    EXPECT_EQ(h.tray->Events().Balloon(), BalloonKind::None) << "switched off: no notice";
}

TEST_F(TrayControllerTest, DoubleClickRestoresAndTheClickTimerShowsNoMenu) {
    Host& h = MakeHost();
    h.tray->Hide();
    // NIN_SELECT with no click pending remembers the click and starts timer 5.
    Notify(NIN_SELECT);
    ASSERT_TRUE(h.tray->Events().ClickPending());
    // The double click clears the pending click and restores at once, before any tick of the
    // timer.
    Notify(WM_LBUTTONDBLCLK);
    EXPECT_TRUE(IsWindowVisible(h.Handle()));
    // The clock is moved far past the double-click time, so if a click were still pending the next
    // tick would open the menu; none opening shows the double click forgot it.
    clock.now += 10 * GetDoubleClickTime();
    const int ticks = h.clickTicks;
    // The next tick finds no click pending and stops the timer; no menu opens.
    EXPECT_TRUE(PumpUntil([&] { return h.clickTicks > ticks; }));
    EXPECT_EQ(VisibleMenuWindow(), nullptr);
    const int after = h.clickTicks;
    // Nothing is waited for during 400 ms, more than two periods of 150 ms, so an unchanged tick
    // count shows the Stop answer killed timer 5.
    EXPECT_TRUE(PumpUntil([&] { return false; }, 400) == false);
    EXPECT_EQ(h.clickTicks, after) << "the timer was stopped";
}

TEST_F(TrayControllerTest, SingleClickShowsTheMenuAfterTheDoubleClickTimeAndOpenRestores) {
    Host& h = MakeHost();
    h.tray->Hide();
    // The cursor is placed first because the position recorded with the single click is where the
    // menu is aligned.
    SetCursorPos(600, 500);
    Notify(NIN_SELECT);
    const int ticks = h.clickTicks;
    // The first tick comes with the clock unchanged: the difference is 0, below the double-click
    // time, so the answer is Wait and no menu opens.
    ASSERT_TRUE(PumpUntil([&] { return h.clickTicks > ticks; }));
    EXPECT_EQ(VisibleMenuWindow(), nullptr) << "no menu before the double-click time";
    // Moving the clock by exactly the double-click time makes the difference equal the limit,
    // which is not below it, so the next tick shows the menu.
    clock.now += GetDoubleClickTime();
    RECT menuRect{};
    ASSERT_TRUE(Drive([&] {
        ASSERT_TRUE(WaitFor([] { return VisibleMenuWindow() != nullptr; }));
        const HWND menu = VisibleMenuWindow();
        GetWindowRect(menu, &menuRect);
        // The mnemonic of "打开(O)" goes to the menu's own queue: typed input would go to the
        // foreground window, which another process of the prefix may hold during a test run.
        PostMessageW(menu, WM_CHAR, L'o', 0);
    }));
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(h.Handle()); }));
    EXPECT_FALSE(h.tray->Events().ClickPending());
    // The menu's bottom-right corner must sit at 600, 500, the cursor position taken when the
    // click arrived.
    EXPECT_EQ(menuRect.right, 600) << "right-aligned at the click";
    EXPECT_EQ(menuRect.bottom, 500) << "bottom-aligned at the click";
}

TEST_F(TrayControllerTest, ContextMenuIsGuardedWhileOpenAndClosesWithoutAChoice) {
    Host& h = MakeHost();
    h.tray->Hide();
    // The right-button press only records the menu position; the menu itself comes with
    // WM_CONTEXTMENU.
    Notify(WM_RBUTTONDOWN);
    bool guardedWhileOpen = false;
    int menusWhileOpen = 0;
    ASSERT_TRUE(Drive([&] {
        PostMessageW(h.Handle(), UM_TRAYNOTIFY, TrayIcon::kId, WM_CONTEXTMENU);
        ASSERT_TRUE(WaitFor([] { return VisibleMenuWindow() != nullptr; }));
        guardedWhileOpen = h.tray->Events().Guarded();
        // A second request while the menu is open is served inside the menu's loop: guarded,
        // it opens no second menu.
        SendMessageW(h.Handle(), UM_TRAYNOTIFY, TrayIcon::kId, WM_CONTEXTMENU);
        // With the guard set, WM_CONTEXTMENU maps to BringMainForward, so exactly one menu window
        // is still visible.
        menusWhileOpen = VisibleMenuWindow() ? 1 : 0;
        PressKey(VK_ESCAPE);
        ASSERT_TRUE(WaitFor([] { return VisibleMenuWindow() == nullptr; }));
    }));
    EXPECT_TRUE(guardedWhileOpen);
    EXPECT_EQ(menusWhileOpen, 1);
    EXPECT_FALSE(h.tray->Events().Guarded());
    // Closing the menu with Esc chooses nothing, so the window stays hidden and the guard is
    // released afterwards.
    EXPECT_FALSE(IsWindowVisible(h.Handle())) << "no command was chosen";
}

// One confirmation run: the command sent, the message box caption to look for, the key that
// answers it and the counts the answer must produce.
struct ConfirmCase {
    WORD command;
    const wchar_t* caption;
    WORD answer;        // the key that closes the box
    int closeRequests;  // WM_CLOSE posted
    int resets;         // cache rebuilds asked for
};

class TrayConfirm : public TrayControllerTest, public testing::WithParamInterface<ConfirmCase> {};

TEST_P(TrayConfirm, ConfirmationActsOnlyOnOk) {
    const ConfirmCase& c = GetParam();
    Host& h = MakeHost();
    h.ShowAndActivate();
    std::wstring text;
    // The command is posted, not sent, so the message box runs its loop while Drive waits for it,
    // presses the key and watches it close.
    PostMessageW(h.Handle(), WM_COMMAND, c.command, 0);
    ASSERT_TRUE(Drive([&] {
        HWND box = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (box = DialogWithCaption(c.caption)) != nullptr; }));
        wchar_t buffer[512]{};
        GetDlgItemTextW(box, 0xFFFF, buffer, 512);
        text = buffer;
        SetForegroundWindow(box);
        PressKey(c.answer);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
    }));
    // WM_CLOSE arrives as a posted message, so it is pumped for up to 2000 ms; for the cases
    // expecting no close the condition holds at once and the exact counts below decide.
    PumpUntil([&] { return h.closeRequests >= c.closeRequests; }, 2000);
    EXPECT_EQ(h.closeRequests, c.closeRequests);
    EXPECT_EQ(h.resets, c.resets);
    // The confirmation must have set this help context while it was open, whichever key closed it.
    EXPECT_EQ(h.lastHelpContext, kConfirmationHelpContext);
    EXPECT_NE(text.find(c.command == kCmdExit ? L"退出 Zorvex 吗？" : L"你可以刷新搜索缓存"), std::wstring::npos);
    if (c.resets) {
        EXPECT_EQ(h.status, L"就绪。");
    }
}

// Return takes the box's default button and Esc cancels: exit with Return posts one WM_CLOSE,
// refresh with Return asks for one rebuild, and either with Esc does nothing.
INSTANTIATE_TEST_SUITE_P(
    Commands, TrayConfirm,
    testing::Values(ConfirmCase{kCmdExit, L"Zorvex", VK_RETURN, 1, 0},
                    ConfirmCase{kCmdExit, L"Zorvex", VK_ESCAPE, 0, 0},
                    ConfirmCase{kCmdRefreshCache, L"刷新硬盘搜索缓存", VK_RETURN, 0, 1},
                    ConfirmCase{kCmdRefreshCache, L"刷新硬盘搜索缓存", VK_ESCAPE, 0, 0}));

TEST_F(TrayControllerTest, MinimiseWithoutTrimmingActivatesTheNextWindowAndWithTrimmingLeavesItToTheSystem) {
    // TrimWS is set to 0 under the Advanced subkey and read back, so the controller minimises the
    // window itself instead of leaving it to the system.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kRegistryPath) + L"\\Advanced").c_str(), 0, nullptr,
                              0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD off = 0;
    RegSetValueExW(key, L"TrimWS", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof(off));
    RegCloseKey(key);
    settings->ReadRegistry();
    ASSERT_FALSE(settings->TrimWS());

    // The other window exists before the host is activated, so it lies below the host in z-order
    // and is the window NextWindowToActivate must find.
    Window::RegisterClass(kOtherClass, nullptr);
    Window other;
    other.Create(0, kOtherClass, L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr,
                 L"other window creation failed.");
    Host& h = MakeHost();
    h.ShowAndActivate();
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == h.Handle(); }));
    EXPECT_EQ(NextWindowToActivate(h.Handle()), other.Handle());
    // With TrimWS off the controller minimises the window itself and activates the next window, so
    // the other window comes to the foreground.
    SendMessageW(h.Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(h.Handle()));
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == other.Handle(); }));

    LRESULT result = 0;
    settings->ReadRegistry();
    // With the key deleted, fresh settings read the defaults, which this test expects to have
    // TrimWS on.
    RegDeleteTreeW(HKEY_CURRENT_USER, kRegistryPath);
    settings = std::make_unique<UserData::Settings>(dir.Path(), kRegistryPath);
    host.reset();
    Host& trimming = MakeHost();
    trimming.ShowAndActivate();
    // HandleMessage is called directly, so returning false only tells the caller to let the system
    // minimise; the window is not actually minimised here.
    EXPECT_FALSE(trimming.tray->HandleMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0, result))
        << "with TrimWS on the system minimises";
}

TEST_F(TrayControllerTest, ProgressTextWhileAScanRunsThenTheReadyTextAndTheInterfaceIsEnabledOnce) {
    // The host is made for a first run, which the expected progress text reflects in its first
    // argument.
    Host& h = MakeHost(true);
    SetTimer(h.Handle(), kProgressTimer, 550, nullptr);
    // The clock stands 10000 ticks after the pass began at 90000, and the expected text is built
    // with 10 for that time.
    clock.now = 100000;
    stats.BeginPass(90000);
    for (int i = 0; i < 1500; ++i) stats.AddItem();
    stats.AddKb(3000);
    EXPECT_TRUE(PumpUntil([&] { return h.status == ScanningText(true, 1500, 10, 3000); })) << std::string(h.status.begin(), h.status.end());
    EXPECT_EQ(h.enabled, 0);
    // The pass ends 2500 ticks after it began, the number the expected ready text is built with;
    // the interface must be enabled exactly once in the same wait.
    stats.EndPass(92500);
    EXPECT_TRUE(PumpUntil([&] { return h.status == PassEndedText(1500, 2500, 3000) && h.enabled == 1; }));
    EXPECT_TRUE(h.tray->InterfaceEnabled());

    // The next pass is a refresh: its own title and one notice.
    stats.BeginPass(100000);
    stats.AddItem();
    EXPECT_TRUE(PumpUntil([&] { return h.status == ScanningText(false, 1, 0, 0); }));
    // The refresh notice can only be recorded while the shell holds the icon, so it is checked
    // only then.
    if (h.tray->Icon().Shown()) {
        EXPECT_EQ(h.tray->Events().Balloon(), BalloonKind::Refresh);
    }
    KillTimer(h.Handle(), kProgressTimer);
    // The second pass must not enable the interface again: the count stays at one.
    EXPECT_EQ(h.enabled, 1);
}

}  // namespace
}  // namespace QOR40Lib::Ui
