// The window-free decisions of the tray: the click state machine and the cache progress.
#include "ScanProgress.h"
#include "TrayEvents.h"

#include "ResultStatus.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <utility>

namespace QOR40Lib::Ui {
namespace {

// Replaces the tick source so that each test sets the time by hand. It starts at 1000, so every
// elapsed time is a plain difference from there.
class FakeClock : public TickClock {
public:
    DWORD now = 1000;
    DWORD Ticks() const override { return now; }
};

// The double-click time is handed to every OnClickTimer call, so the tests choose it instead of
// depending on a system setting.
constexpr DWORD kDoubleClickMs = 500;

// Each test gets a fresh clock and a TrayEvents bound to it, so no pending click or guard carries
// over between tests.
class TrayEventsTest : public testing::Test {
protected:
    FakeClock clock;
    TrayEvents events{clock};
};

// The click arms the timer at tick 1000. At 1499 the timer still waits, and at 1500 (exactly the
// double-click time) it asks for the menu at the click point. Once the click is used up, the next
// timer call answers Stop so that the caller can kill its timer.
TEST_F(TrayEventsTest, SingleClickShowsTheMenuOnlyAfterTheDoubleClickTime) {
    EXPECT_EQ(events.OnEvent(NIN_SELECT, POINT{30, 40}, false), TrayAction::StartClickTimer);
    EXPECT_TRUE(events.ClickPending());
    clock.now += kDoubleClickMs - 1;
    EXPECT_EQ(events.OnClickTimer(kDoubleClickMs), ClickTimerResult::Wait);
    clock.now += 1;
    EXPECT_EQ(events.OnClickTimer(kDoubleClickMs), ClickTimerResult::ShowMenu);
    EXPECT_FALSE(events.ClickPending());
    EXPECT_EQ(events.MenuPosition().x, 30);
    EXPECT_EQ(events.MenuPosition().y, 40);
    EXPECT_EQ(events.OnClickTimer(kDoubleClickMs), ClickTimerResult::Stop);
}

// A double click that comes while the first click is pending restores the window and drops that
// click. The timer, firing 600 ms after the click, then stops instead of opening the menu.
TEST_F(TrayEventsTest, DoubleClickWithinTheTimeRestoresAndNoMenuFollows) {
    ASSERT_EQ(events.OnEvent(NIN_SELECT, POINT{1, 1}, false), TrayAction::StartClickTimer);
    clock.now += 100;
    EXPECT_EQ(events.OnClickTimer(kDoubleClickMs), ClickTimerResult::Wait);
    EXPECT_EQ(events.OnEvent(WM_LBUTTONDBLCLK, POINT{1, 1}, false), TrayAction::Restore);
    clock.now += kDoubleClickMs;
    EXPECT_EQ(events.OnClickTimer(kDoubleClickMs), ClickTimerResult::Stop);
}

// The second single click returns None and neither restarts the wait nor moves the point. The menu
// opens 500 ms after the first click, at (5, 5) and not at (9, 9).
TEST_F(TrayEventsTest, ASecondClickWhileOneIsPendingKeepsTheFirstClicksTime) {
    ASSERT_EQ(events.OnEvent(NIN_KEYSELECT, POINT{5, 5}, false), TrayAction::StartClickTimer);
    clock.now += 300;
    EXPECT_EQ(events.OnEvent(NIN_SELECT, POINT{9, 9}, false), TrayAction::None);
    clock.now += 200;
    EXPECT_EQ(events.OnClickTimer(kDoubleClickMs), ClickTimerResult::ShowMenu);
    EXPECT_EQ(events.MenuPosition().x, 5);
}

// The click is taken 256 ticks before the counter wraps, so 0xF0 is 496 ms after it. These
// expectations hold only if elapsed time is the unsigned 32-bit difference of the two tick values.
TEST_F(TrayEventsTest, ClickTimeSurvivesTheWrapOfTheTickCounter) {
    clock.now = 0xFFFFFF00u;
    ASSERT_EQ(events.OnEvent(NIN_SELECT, POINT{}, false), TrayAction::StartClickTimer);
    clock.now = 0x000000F0u;  // 496 ms later
    EXPECT_EQ(events.OnClickTimer(kDoubleClickMs), ClickTimerResult::Wait);
    clock.now = 0x000000F4u;  // 500 ms later
    EXPECT_EQ(events.OnClickTimer(kDoubleClickMs), ClickTimerResult::ShowMenu);
}

// WM_CONTEXTMENU carries (0, 0) here, yet the menu opens where the right button went down, so the
// point of the button-down event is the one kept.
TEST_F(TrayEventsTest, RightButtonPositionIsWhereTheContextMenuOpens) {
    EXPECT_EQ(events.OnEvent(WM_RBUTTONDOWN, POINT{70, 80}, false), TrayAction::None);
    EXPECT_EQ(events.OnEvent(WM_CONTEXTMENU, POINT{0, 0}, false), TrayAction::ShowMenu);
    EXPECT_EQ(events.MenuPosition().x, 70);
    EXPECT_EQ(events.MenuPosition().y, 80);
}

// One tray event together with the action expected without the guard and with it. modalOpen tells
// OnEvent whether a modal window is open.
struct GuardCase {
    UINT event;
    bool modalOpen;
    TrayAction unguarded;
    TrayAction guarded;
};

class TrayEventsGuard : public TrayEventsTest, public testing::WithParamInterface<GuardCase> {};

// The unguarded answer comes from a separate TrayEvents with its own clock, so the fixture's
// object sees the event only after SetGuard. With the guard on, no event may leave a click
// pending.
TEST_P(TrayEventsGuard, GuardLeavesOnlyBringingTheWindowForward) {
    const GuardCase& c = GetParam();
    {
        FakeClock otherClock;
        TrayEvents fresh(otherClock);
        EXPECT_EQ(fresh.OnEvent(c.event, POINT{}, c.modalOpen), c.unguarded);
    }
    events.SetGuard(true);
    EXPECT_EQ(events.OnEvent(c.event, POINT{}, c.modalOpen), c.guarded);
    EXPECT_FALSE(events.ClickPending());
}

// With a modal window open, unguarded clicks bring the modal window forward. With the guard on,
// every event that would act brings the main window forward instead, and events that did nothing
// still do nothing.
INSTANTIATE_TEST_SUITE_P(
    Events, TrayEventsGuard,
    testing::Values(
        GuardCase{WM_CONTEXTMENU, false, TrayAction::ShowMenu, TrayAction::BringMainForward},
        GuardCase{WM_CONTEXTMENU, true, TrayAction::BringModalForward, TrayAction::BringMainForward},
        GuardCase{WM_LBUTTONDBLCLK, false, TrayAction::Restore, TrayAction::BringMainForward},
        GuardCase{NIN_SELECT, false, TrayAction::StartClickTimer, TrayAction::BringMainForward},
        GuardCase{NIN_SELECT, true, TrayAction::BringModalForward, TrayAction::BringMainForward},
        GuardCase{NIN_KEYSELECT, false, TrayAction::StartClickTimer, TrayAction::BringMainForward},
        GuardCase{WM_RBUTTONDOWN, false, TrayAction::None, TrayAction::None},
        GuardCase{WM_MOUSEMOVE, false, TrayAction::None, TrayAction::None},
        GuardCase{NIN_BALLOONUSERCLICK, false, TrayAction::None, TrayAction::None}));

// The balloon kind recorded before the event, the balloon event itself, and the action expected
// for it.
struct BalloonCase {
    BalloonKind shown;
    UINT event;
    TrayAction action;
};

class TrayEventsBalloon : public TrayEventsTest, public testing::WithParamInterface<BalloonCase> {};

// A click on a shown balloon becomes the switch-off action for that balloon's kind, while hide and
// timeout bring no action. After any of these endings the recorded kind is back to None.
TEST_P(TrayEventsBalloon, ClickSwitchesOffTheNoticeOnScreenAndEveryEndClearsTheKind) {
    events.BalloonShown(GetParam().shown);
    EXPECT_EQ(events.OnEvent(GetParam().event, POINT{}, false), GetParam().action);
    EXPECT_EQ(events.Balloon(), BalloonKind::None);
}

INSTANTIATE_TEST_SUITE_P(
    Balloons, TrayEventsBalloon,
    testing::Values(
        BalloonCase{BalloonKind::Background, NIN_BALLOONUSERCLICK, TrayAction::SwitchOffBackgroundNotice},
        BalloonCase{BalloonKind::Refresh, NIN_BALLOONUSERCLICK, TrayAction::SwitchOffRefreshNotice},
        BalloonCase{BalloonKind::None, NIN_BALLOONUSERCLICK, TrayAction::None},
        BalloonCase{BalloonKind::Background, NIN_BALLOONHIDE, TrayAction::None},
        BalloonCase{BalloonKind::Refresh, NIN_BALLOONTIMEOUT, TrayAction::None}));

// --- cache progress ---

std::wstring Count(DWORD n) { return GroupedNumber(n, 0); }
// Takes kilobytes, as the scan counters hold them, and passes bytes, so Size(2048) formats
// 2,097,152 bytes.
std::wstring Size(DWORD kb) { return AdaptiveSizeText(static_cast<uint64_t>(kb) * 1024); }

// A snapshot of a pass that is still running: only the live counters and the start tick are set.
ScanSnapshot Scanning(DWORD items, DWORD kb, DWORD passStart) {
    ScanSnapshot s;
    s.itemsScanned = items;
    s.kbScanned = kb;
    s.passStart = passStart;
    return s;
}

// A snapshot of a pass that has ended, carrying only its final counts and its duration.
ScanSnapshot Ended(DWORD items, DWORD kb, DWORD ms) {
    ScanSnapshot s;
    s.finishedItems = items;
    s.finishedKb = kb;
    s.finishedMs = ms;
    return s;
}

// The first argument of ScanningText picks the first-run text over the refresh text. PassEndedText
// shows milliseconds as seconds with two decimals, so 7626 ms becomes 7.63s.
TEST(ScanProgress, TextsCarryGroupedCountsSecondsAndAdaptiveSizes) {
    EXPECT_EQ(ScanningText(true, 1234567, 42, 2048),
              L"请稍等... 正在创建搜索缓存: 扫描 " + Count(1234567) + L" 项目,用时 42s(" + Size(2048) + L")");
    EXPECT_EQ(ScanningText(false, 5, 0, 0), L"刷新搜索缓存: 扫描 " + Count(5) + L" 项目,用时 0s(" + Size(0) + L")");
    EXPECT_EQ(PassEndedText(200000, 7626, 4000000),
              L"就绪。扫描 " + Count(200000) + L" 项目 用时 7.63s (" + Size(4000000) + L").");
}

// A catch-up pass reports the folders it checked. Started at tick 1000 and seen at 3000, it shows
// 2 seconds, and its end shows the 12 folders updated and 3456 ms as 3.46s. Unlike a normal pass,
// it never asks for the refresh notice, even with notices on and the interface enabled.
TEST(ScanProgress, CatchUpPassShowsItsFoldersAndBringsNoNotice) {
    EXPECT_EQ(CatchUpText(123456, 4), L"正在更新搜索缓存: 检查 " + Count(123456) + L" 个文件夹,用时 4s");
    EXPECT_EQ(CatchUpEndedText(100000, 12, 3456), L"就绪。检查 " + Count(100000) + L" 个文件夹,更新 " + Count(12) +
                                                       L" 个,用时 3.46s.");
    ScanProgress progress(false);
    progress.Tick(ScanSnapshot{}, 0, true, true);
    ASSERT_TRUE(progress.EnableInterfaceNow(false));
    ScanSnapshot running = Scanning(500, 0, 1000);
    running.catchingUp = true;
    ProgressUpdate t = progress.Tick(running, 3000, true, true);
    EXPECT_EQ(t.status, CatchUpText(500, 2));
    EXPECT_FALSE(t.showRefreshNotice);
    ScanSnapshot ended = Ended(100000, 0, 3456);
    ended.finishedCatchUp = true;
    ended.finishedListed = 12;
    t = progress.Tick(ended, 4000, true, true);
    EXPECT_EQ(t.status, CatchUpEndedText(100000, 12, 3456));
}

// Seen 3500 ms after its start, a first-run pass shows 3 seconds. The interface can be enabled
// only once the cache is ready and no modal window is open, and only one time. Later passes use
// the refresh text and ask for the notice once per pass start.
TEST(ScanProgress, FirstRunTitleUntilTheInterfaceIsEnabledThenTheRefreshTitleAndOneNoticePerPass) {
    ScanProgress progress(true);
    ProgressUpdate t = progress.Tick(Scanning(10, 1, 0), 3500, false, true);
    EXPECT_EQ(t.status, ScanningText(true, 10, 3, 1));
    EXPECT_FALSE(t.showRefreshNotice) << "no notice before the interface is enabled";
    EXPECT_FALSE(progress.EnableInterfaceNow(false)) << "the cache is not ready yet";

    t = progress.Tick(Ended(100, 50, 1234), 4000, true, true);
    EXPECT_EQ(t.status, PassEndedText(100, 1234, 50));
    EXPECT_TRUE(progress.CacheReady());
    EXPECT_FALSE(progress.EnableInterfaceNow(true)) << "a modal window is open";
    EXPECT_TRUE(progress.EnableInterfaceNow(false));
    EXPECT_FALSE(progress.EnableInterfaceNow(false)) << "enabled once";

    t = progress.Tick(Scanning(7, 2, 10000), 12000, true, true);
    EXPECT_EQ(t.status, ScanningText(false, 7, 2, 2));
    EXPECT_TRUE(t.showRefreshNotice);
    // The pass start is 10000 as on the previous tick, so this counts as the same pass.
    t = progress.Tick(Scanning(9, 3, 10000), 12550, true, true);
    EXPECT_FALSE(t.showRefreshNotice) << "once per pass";
    progress.Tick(Ended(9, 3, 900), 13000, true, true);
    // A new pass start tick marks a new pass, so the notice is asked for again.
    t = progress.Tick(Scanning(1, 0, 20000), 20000, true, true);
    EXPECT_TRUE(t.showRefreshNotice) << "the next pass shows it again";
    // The fourth argument is the notice switch; with it off, even a new pass asks for no notice.
    t = progress.Tick(Scanning(1, 0, 30000), 30000, true, false);
    EXPECT_FALSE(t.showRefreshNotice);
}

TEST(ScanProgress, SwitchedOffNoticeIsNotShown) {
    ScanProgress progress(false);
    progress.Tick(Ended(1, 1, 1), 0, true, false);
    ASSERT_TRUE(progress.EnableInterfaceNow(false));
    EXPECT_FALSE(progress.Tick(Scanning(3, 0, 0), 10, true, false).showRefreshNotice);
}

// The status is empty when there is nothing new to say. A later start becomes ready when the
// scheduler's flag (the third argument) is set, and it reports the ready text only on the first
// such tick. A first run stays not ready until a pass of its own ends.
TEST(ScanProgress, LaterStartIsReadyWhenTheSchedulerSaysSoAndAFirstRunWaitsForItsPass) {
    ScanProgress later(false);
    EXPECT_FALSE(later.Tick(ScanSnapshot{}, 0, false, true).status);
    EXPECT_EQ(later.Tick(ScanSnapshot{}, 0, true, true).status, std::wstring(kReadyText));
    EXPECT_FALSE(later.Tick(ScanSnapshot{}, 0, true, true).status) << "said once";

    ScanProgress first(true);
    EXPECT_FALSE(first.Tick(ScanSnapshot{}, 0, true, true).status);
    EXPECT_FALSE(first.CacheReady());
}

// The second constructor argument is the number of passes already completed when this run began.
// Only a count above it (5 over 4) proves that this run's first pass ended, even when that pass
// scanned no item.
TEST(ScanProgress, FirstRunIsReadyWhenItsFirstPassFindsNothingToScan) {
    ScanProgress first(true, 4);
    ScanSnapshot scan;
    scan.passesCompleted = 4;  // passes of an earlier run in this process
    EXPECT_FALSE(first.Tick(scan, 0, true, true).status);
    EXPECT_FALSE(first.CacheReady());
    scan.passesCompleted = 5;  // the first pass ended without scanning an item
    EXPECT_EQ(first.Tick(scan, 0, true, true).status, std::wstring(kReadyText));
    EXPECT_TRUE(first.CacheReady());
    EXPECT_TRUE(first.EnableInterfaceNow(false));
}

// Seconds are truncated, not rounded: 999 ms shows 0 and 1999 ms shows 1.
TEST(ScanProgress, SecondsAreWholeSecondsSinceThePassStarted) {
    ScanProgress progress(false);
    for (const auto& [elapsed, seconds] : {std::pair<DWORD, DWORD>{0, 0}, {999, 0}, {1000, 1}, {1999, 1}, {61000, 61}})
        EXPECT_EQ(progress.Tick(Scanning(3, 0, 5000), 5000 + elapsed, false, false).status,
                  ScanningText(false, 3, seconds, 0))
            << elapsed;
}

// When one snapshot holds both live counters and a finished pass, the end is what gets reported,
// and the cache becomes ready.
TEST(ScanProgress, APassThatEndsWithinATickReportsItsEnd) {
    ScanProgress progress(true);
    ScanSnapshot both = Scanning(5, 1, 0);
    both.finishedItems = 40;
    both.finishedKb = 9;
    both.finishedMs = 2500;
    EXPECT_EQ(progress.Tick(both, 3000, false, true).status, PassEndedText(40, 2500, 9));
    EXPECT_TRUE(progress.CacheReady());
}

// From 0xFFFFF000 to 0x1000 the unsigned difference is 0x2000, which is 8192 ms and shows as 8
// seconds.
TEST(ScanProgress, SecondsSurviveTheWrapOfTheTickCounter) {
    ScanProgress progress(false);
    EXPECT_EQ(progress.Tick(Scanning(1, 0, 0xFFFFF000u), 0x1000u, false, false).status,
              ScanningText(false, 1, 8, 0));
}

// BeginPass at 100 and EndPass at 2100 give 2000 ms. Once the pass ends, the live counters read
// zero, and only the first Take hands out the finished pass.
TEST(ScanProgress, SnapshotTakesAFinishedPassOnce) {
    Cache::ScanStatistics stats;
    stats.BeginPass(100);
    stats.AddItem();
    stats.AddItem();
    stats.AddKb(7);
    ScanSnapshot running = ScanSnapshot::Take(stats);
    EXPECT_EQ(running.itemsScanned, 2u);
    EXPECT_EQ(running.kbScanned, 7u);
    EXPECT_EQ(running.passStart, 100u);
    EXPECT_EQ(running.finishedItems, 0u);
    stats.EndPass(2100);
    ScanSnapshot ended = ScanSnapshot::Take(stats);
    EXPECT_EQ(ended.itemsScanned, 0u);
    EXPECT_EQ(ended.finishedItems, 2u);
    EXPECT_EQ(ended.finishedKb, 7u);
    EXPECT_EQ(ended.finishedMs, 2000u);
    EXPECT_EQ(ScanSnapshot::Take(stats).finishedItems, 0u);
}

}  // namespace
}  // namespace QOR40Lib::Ui
