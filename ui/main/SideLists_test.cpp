// The side lists on the real main window, over real user lists in a temporary data folder:
// change reports (taken, answered busy, never deadlocked against a prune or a drop), dropped
// files, the favourites check, clearing, removing and pinning entries.
#include "MainWindow.h"

#include "DroppedFiles.h"
#include "MainResources.h"

#include "ListTestSupport.h"
#include "TestTempDir.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <shlobj.h>
#include <thread>

namespace QOR40Lib::Ui {
namespace {

namespace UiTest = QOR40Lib::Ui::Test;

// Registry key under which the test settings keep their options; TearDown deletes the whole tree
// after every test, so options written in one test never reach the next.
constexpr wchar_t kTestRegistry[] = L"Software\\Brambleworth\\ZorvexSideListTest";
// Fixed second count that the lists' clock starts at and that FindData stamps on every reported
// file; tests make records older by setting the clock relative to it, so kNow - 7200 is two hours
// earlier.
constexpr LONGLONG kNow = 1'800'000'000;

// Tick clock that the test moves forward by hand. SetUp passes it to the window through
// StartOptions::clock, so the quiet spell after a taken change report is measured in these ticks
// and not in real time.
class FakeTicks : public TickClock {
public:
    DWORD Ticks() const override { return ticks; }
    // The counter is atomic because notifier threads in the tests call into the window while the
    // main thread advances it.
    std::atomic<DWORD> ticks{100000};
};

// Drops every icon request but keeps one generation counter for each of three lists, indexed from
// kIconListResults, so `list` must be one of the three ids starting there.
class NoIcons : public IconRequests {
public:
    void Enqueue(IconRequest) override {}
    DWORD Generation(int list) const override { return generations[list - kIconListResults]; }
    // Pre-increments, so the first bump of a list returns 1.
    DWORD BumpGeneration(int list) override { return ++generations[list - kIconListResults]; }
    DWORD generations[3] = {};
};

// Gives the window real settings and real user lists over the temporary folder. Search, refresh,
// reset, publishing and worker calls do nothing, the scheduler always reports ready, and every run
// counts as a first run.
class Services : public MainWindowServices {
public:
    Services(const std::wstring& folder, const Cache::Clock& clock)
        : settings_(folder, kTestRegistry), lists_(clock), host_(folder) {
        lists_.LoadAll(folder);
        settings_.LoadOptions();
    }
    UserData::Settings& Settings() override { return settings_; }
    UserData::UserLists& Lists() override { return lists_; }
    Cache::DriveIndexHost& CacheHost() override { return host_; }
    IconRequests& Icons() override { return icons_; }
    void StartSearch(const Search::SearchRequest&) override {}
    void RequestRefresh() override {}
    void RequestReset() override {}
    bool SchedulerReady() override { return true; }
    bool IsFirstRun() override { return true; }
    void PublishSearchBox(HWND) override {}
    // Really writes the lists to the folder, which is what SavedFavourites reads back.
    void SaveLists() override { lists_.SaveAll(); }
    void StopWorkers() override {}
    void InstanceEnding() override {}
    void FinalCleanup() override {}

private:
    UserData::Settings settings_;
    UserData::UserLists lists_;
    Cache::DriveIndexHost host_;
    NoIcons icons_;
};

// Builds the find record that a change report carries: 2048 bytes, archive attribute unless
// another is given, written and created at kNow. The name is copied with lstrcpynW, which
// truncates it to MAX_PATH characters including the terminator.
WIN32_FIND_DATAW FindData(const wchar_t* name, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE) {
    WIN32_FIND_DATAW data{};
    data.dwFileAttributes = attributes;
    data.nFileSizeLow = 2048;
    data.ftLastWriteTime = System::SecondsToFileTime(kNow);
    data.ftCreationTime = System::SecondsToFileTime(kNow);
    lstrcpynW(data.cFileName, name, MAX_PATH);
    return data;
}

// A drop as the shell hands it over: a movable block with a DROPFILES header and the paths.
HGLOBAL MakeDrop(const std::vector<std::wstring>& paths, POINT at = {}) {
    // Starts at 1 for the extra terminator that ends the list; each path adds its length plus its
    // own terminator, so {L"C:\\a"} gives 1 + 4 + 1 = 6 characters after the header.
    size_t characters = 1;
    for (const std::wstring& path : paths) characters += path.size() + 1;
    // GHND asks for a movable, zero-filled block; a drop handle is such a block, which DragFinish
    // later frees.
    HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + characters * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    // pFiles is the offset from the start of the header to the first path, so the paths begin
    // right after the header.
    header->pFiles = sizeof(DROPFILES);
    header->pt = at;
    // Marks the paths as UTF-16, which the non-ASCII file names in these tests need.
    header->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(header + 1);
    for (const std::wstring& path : paths) {
        memcpy(text, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        text += path.size() + 1;
    }
    *text = 0;
    // The block is handed over unlocked, so whoever takes the drop can lock it and free it.
    GlobalUnlock(block);
    return block;
}

// A drop's handle has been released (DragFinish frees the block).
bool Released(HGLOBAL block) { return GlobalSize(block) == 0; }

// Closes the message boxes captioned "Zorvex" that this process opens, with the given button,
// keeping their texts, until it goes.
class BoxCloser {
public:
    // Polls every 5 ms from its own thread, because the box is modal and the test thread is
    // blocked inside the command that opened it. last_ keeps one box from being counted twice
    // while its posted close is still pending. The text comes from the box's static control
    // 0xFFFF.
    explicit BoxCloser(int button) : thread_([this, button] {
        while (!stop_) {
            if (HWND box = UiTest::DialogWithCaption(L"Zorvex"); box && box != last_) {
                wchar_t text[256] = {};
                GetDlgItemTextW(box, 0xFFFF, text, 256);
                // Texts are appended, so a test that expects one box sees just that box's text,
                // and an empty string when no box opened.
                texts_ += text;
                ++count_;
                last_ = box;
                PostMessageW(box, WM_COMMAND, button, 0);
            }
            Sleep(5);
        }
    }) {}
    // Stops the polling and joins before any member the thread uses is destroyed.
    ~BoxCloser() {
        stop_ = true;
        thread_.join();
    }
    int Count() const { return count_; }
    const std::wstring& Texts() const { return texts_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    HWND last_ = nullptr;
    std::wstring texts_;
    // Declared last, so every member that the thread's lambda touches is constructed before the
    // thread starts.
    std::thread thread_;
};

// Each test gets a fresh temporary data folder and a real main window over it. The members are
// declared in dependency order: services_ needs data_ and clock_, and window_ needs services_.
// They are destroyed in reverse, so the window goes first.
class SideListsTest : public testing::Test {
protected:
    SideListsTest() : clock_(kNow), services_(data_.Path(), clock_), window_(services_) {}

    // postQuitOnDestroy is off, so closing the window in TearDown does not post a quit message
    // into this thread's queue, which later pumping would otherwise meet.
    void SetUp() override {
        MainWindow::StartOptions start;
        start.postQuitOnDestroy = false;
        start.clock = &ticks_;
        window_.CreateMain(start);
        // Enables the interface at once instead of waiting for the start-up ticks, then pumps
        // until the favourites list is really enabled.
        window_.EnableInterface();
        ASSERT_TRUE(UiTest::PumpUntil([&] { return IsWindowEnabled(window_.FavoritesList()) != FALSE; }));
    }

    // Closes the window through its message loop and pumps until its handle is cleared, so the
    // window's own shutdown runs before the fixture is destroyed.
    void TearDown() override {
        if (window_.Handle()) {
            PostMessageW(window_.Handle(), WM_CLOSE, 0, 0);
            EXPECT_TRUE(UiTest::PumpUntil([&] { return window_.Handle() == nullptr; }));
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestRegistry);
    }

    UserData::UserLists& Lists() { return services_.Lists(); }

    // The next report lies after the quiet spell that follows a taken one.
    void Later() { ticks_.ticks += 5000; }

    // Reads column 0 of a row, at most 259 characters.
    static std::wstring Text(HWND list, int row) {
        wchar_t text[260] = {};
        ListView_GetItemText(list, row, 0, text, 260);
        return text;
    }
    // Rows are returned in display order, top first, which is what the ordering checks compare.
    std::vector<std::wstring> Rows(HWND list) {
        std::vector<std::wstring> rows;
        for (int row = 0; row < ListView_GetItemCount(list); ++row) rows.push_back(Text(list, row));
        return rows;
    }
    // Snapshots the view before the favourites change, so that Refill can rebuild the list against
    // the earlier state.
    void UseFavourite(const wchar_t* name, const wchar_t* folder, Search::ItemKind kind = Search::ItemFile) {
        const SideList::Snapshot before = window_.FavouritesView().TakeSnapshot();
        Lists().favourites.Use(UserData::ItemRef(name, folder, 1, 0, 0, kind), true);
        window_.FavouritesView().Refill(before, KeepTopRow | NoSnap);
    }
    // Loads picks.db from disk into fresh Favourites with their own empty blocked set, so the
    // count shows what was saved, not what is in memory. A failed load fails the test.
    size_t SavedFavourites() {
        UserData::BlockedFolders blocked;
        UserData::Favourites saved(blocked, clock_);
        EXPECT_TRUE(saved.Load(data_.Path() + L"\\picks.db"));
        return saved.Count();
    }
    // Sends the command to the list itself, with the id in the low word and notification code 0.
    void Command(HWND list, UINT id) { SendMessageW(list, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    // Clears selection and focus from every row (-1), selects the given rows and focuses the first
    // one. `rows` must not be empty, because its first element is read.
    void Select(HWND list, std::initializer_list<int> rows) {
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        for (const int row : rows) ListView_SetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
        ListView_SetItemState(list, *rows.begin(), LVIS_FOCUSED, LVIS_FOCUSED);
    }

    Testing::TempDir data_;
    Testing::FixedClock clock_;
    FakeTicks ticks_;
    Services services_;
    MainWindow window_;
};

// Samples a pixel 3 pixels inside the bottom-right corner. A disabled list must paint it in the
// button face colour, and an enabled list in the window colour.
TEST_F(SideListsTest, TheEmptyMonitorListsHintFollowsTheEnabledState) {
    HWND monitor = window_.MonitorList();
    RECT client;
    GetClientRect(monitor, &client);
    // The client area must be taller than 8 pixels so that the sampled pixel lies inside it.
    ASSERT_GT(client.bottom, 8);
    const auto corner = [&] {
        UpdateWindow(monitor);
        HDC dc = GetDC(monitor);
        const COLORREF colour = GetPixel(dc, client.right - 3, client.bottom - 3);
        ReleaseDC(monitor, dc);
        return colour;
    };
    // As at start-up: painted while disabled, then enabled once the cache is ready.
    EnableWindow(monitor, FALSE);
    EXPECT_TRUE(UiTest::PumpUntil([&] { return corner() == GetSysColor(COLOR_BTNFACE); }));
    EnableWindow(monitor, TRUE);
    EXPECT_TRUE(UiTest::PumpUntil([&] { return corner() == GetSysColor(COLOR_WINDOW); }))
        << "the hint painted while the list was disabled was never painted again";
}

// The three favourites are used in the order plan, y, z, so they show z, y, plan. The monitor list
// shows the newest report first, and a modified file moves back to the top.
TEST_F(SideListsTest, ChangeReportsAreFollowedByBothLists) {
    UseFavourite(L"plan.txt", L"C:\\work");
    UseFavourite(L"y.txt", L"C:\\work\\sub");
    UseFavourite(L"z.txt", L"C:\\other");
    HWND monitor = window_.MonitorList();
    HWND favourites = window_.FavoritesList();

    EXPECT_EQ(window_.FileAdded(L"C:\\work\\a.txt", FindData(L"a.txt")), 0);
    // Only 30 ticks after the previous report, yet taken; the next test shows that 100 ticks after
    // a taken report is answered busy.
    ticks_.ticks += 30;  // the same burst
    EXPECT_EQ(window_.FileAdded(L"C:\\work\\报告.doc", FindData(L"报告.doc")), 0);
    Later();
    EXPECT_EQ(window_.FileAdded(L"C:\\work\\sub\\y.txt", FindData(L"y.txt")), 0);
    EXPECT_EQ(Rows(monitor), (std::vector<std::wstring>{L"y.txt", L"报告.doc", L"a.txt"}));

    Later();
    EXPECT_EQ(window_.FileModified(L"C:\\work\\a.txt", FindData(L"a.txt")), 0);
    EXPECT_EQ(Rows(monitor), (std::vector<std::wstring>{L"a.txt", L"y.txt", L"报告.doc"}));

    Later();
    // A rename keeps the entry in its place and changes only its name.
    EXPECT_EQ(window_.FileRenamed(L"C:\\work\\a.txt", L"C:\\work\\b.txt", 0), 0);
    EXPECT_EQ(Rows(monitor), (std::vector<std::wstring>{L"b.txt", L"y.txt", L"报告.doc"}));

    Later();
    EXPECT_EQ(window_.FileRemoved(L"C:\\work\\plan.txt", 0), 0);
    EXPECT_EQ(Rows(favourites), (std::vector<std::wstring>{L"z.txt", L"y.txt"}));
    EXPECT_EQ(SavedFavourites(), 2u);

    Later();
    // Removing a folder removes every entry under it from both lists, so y.txt goes from the
    // favourites and from the monitor list.
    EXPECT_EQ(window_.FileRemoved(L"C:\\work\\sub", FILE_ATTRIBUTE_DIRECTORY), 0);
    EXPECT_EQ(Rows(favourites), (std::vector<std::wstring>{L"z.txt"}));
    EXPECT_EQ(Rows(monitor), (std::vector<std::wstring>{L"b.txt", L"报告.doc"}));
    EXPECT_EQ(SavedFavourites(), 1u);

    Later();
    // Renaming a folder moves the favourites recorded in it to the new path instead of dropping
    // them.
    EXPECT_EQ(window_.FileRenamed(L"C:\\other", L"C:\\moved", FILE_ATTRIBUTE_DIRECTORY), 0);
    ASSERT_EQ(Lists().favourites.Count(), 1u);
    EXPECT_EQ(Lists().favourites.Record(0).folder, L"C:\\moved");
}

// A report 100 ticks after a taken one is answered busy and not recorded; 2000 ticks after it, the
// same report is taken. Later() adds 5000 ticks, which is past that spell.
TEST_F(SideListsTest, ReportsWaitForTheQuietSpellAndAPendingWaitCursor) {
    EXPECT_EQ(window_.FileAdded(L"C:\\w\\1.txt", FindData(L"1.txt")), 0);
    ticks_.ticks += 100;
    EXPECT_EQ(window_.FileAdded(L"C:\\w\\2.txt", FindData(L"2.txt")), Monitor::kListenerBusy);
    EXPECT_EQ(Lists().monitor.Count(), 1u);
    ticks_.ticks += 1900;
    EXPECT_EQ(window_.FileAdded(L"C:\\w\\2.txt", FindData(L"2.txt")), 0);
    EXPECT_EQ(Lists().monitor.Count(), 2u);

    // A drop leaves a wait cursor pending until the next timer tick.
    Later();
    // The dropped path does not exist, so nothing is recorded, but the drop still leaves a wait
    // cursor pending.
    const HGLOBAL drop = MakeDrop({L"C:\\nothing-here\\x.txt"});
    SendMessageW(window_.FavoritesList(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    EXPECT_EQ(window_.FileAdded(L"C:\\w\\3.txt", FindData(L"3.txt")), Monitor::kListenerBusy);
    // OnTimer clears a pending wait cursor before it looks at the timer id, so any timer would do
    // here. TimerSelection only updates the selection summary.
    SendMessageW(window_.Handle(), WM_TIMER, TimerSelection, 0);
    EXPECT_EQ(window_.FileAdded(L"C:\\w\\3.txt", FindData(L"3.txt")), 0);
    EXPECT_EQ(Lists().monitor.Count(), 3u);
}

// While a modal window of the program is open the entries an open action refers to stay where
// they are: reports are answered busy and taken once it has closed.
TEST_F(SideListsTest, ReportsAreAnsweredBusyWhileAModalWindowIsOpen) {
    UseFavourite(L"keep.txt", L"C:\\work");
    LONG answer = -1;
    std::wstring boxText;
    // Posted, not sent, so the confirmation box opens inside the message loop that UiTest::Drive
    // runs, while the lambda checks the box.
    PostMessageW(window_.FavoritesList(), WM_COMMAND, MAKEWPARAM(IDM_CLEARLIST, 0), 0);
    ASSERT_TRUE(UiTest::Drive([&] {
        HWND box = nullptr;
        ASSERT_TRUE(UiTest::WaitFor([&] { return (box = UiTest::DialogWithCaption(L"Zorvex")) != nullptr; }));
        wchar_t text[256] = {};
        GetDlgItemTextW(box, 0xFFFF, text, 256);
        boxText = text;
        // Reported while the box is open, so the answer must be busy and the favourite must stay.
        answer = window_.FileRemoved(L"C:\\work\\keep.txt", 0);
        PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    }));
    EXPECT_EQ(boxText, kClearFavouritesText);
    EXPECT_EQ(answer, Monitor::kListenerBusy);
    EXPECT_EQ(Lists().favourites.Count(), 1u) << "cancelled, and the report waited";
    // Once the box has closed, the same report is taken and the entry goes.
    EXPECT_EQ(window_.FileRemoved(L"C:\\work\\keep.txt", 0), 0);
    EXPECT_EQ(Lists().favourites.Count(), 0u);
}

// No thread holds the list lock while a report is sent: a report that the notifier sends while
// the main thread prunes the favourites or takes a drop waits for the message loop and is taken.
TEST_F(SideListsTest, AReportArrivingDuringAPruneOrADropIsTakenWithoutDeadlock) {
    // Twelve folder favourites two hours old, so a favourites check prunes them to 10, as the case
    // table expects.
    const std::wstring files = data_.Path() + L"\\dropped";
    CreateDirectoryW(files.c_str(), nullptr);
    Testing::WriteBytes(files + L"\\d.txt", {1, 2, 3});
    clock_.Set(kNow - 7200);
    for (int i = 0; i < 12; ++i) UseFavourite((L"old" + std::to_wstring(i)).c_str(), L"C:\\folders", Search::ItemFolder);
    clock_.Set(kNow);

    struct Case {
        const char* what;
        std::function<void()> work;
        std::function<bool()> done;
        LONG firstAnswer;  // a drop leaves a wait cursor, which makes the report wait
    };
    const Case cases[] = {
        {"prune", [&] { SendMessageW(window_.Handle(), WM_TIMER, TimerFavourites, 0); },
         [&] { return Lists().favourites.Count() == 10; }, 0},
        {"drop", [&] {
             SendMessageW(window_.FavoritesList(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({files + L"\\d.txt"})), 0);
         },
         [&] { return Lists().favourites.Find(L"d.txt", files) >= 0; }, Monitor::kListenerBusy},
    };
    int reports = 0;
    for (const Case& c : cases) {
        Later();
        std::atomic<LONG> first{-1};
        std::atomic<LONG> last{-1};
        // Auto-reset, unsignalled event. Each retry waits at most kPatienceMs, so a missed signal
        // only delays the notifier.
        HANDLE retry = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        const std::wstring name = L"r" + std::to_wstring(++reports) + L".txt";
        // The notifier: calls again after a busy answer, as the real one does a second later.
        std::thread notifier([&] {
            // Runs on its own thread, so the call reaches the window as a message sent from
            // another thread. It stays queued until the main thread pumps or does work that serves
            // sent messages.
            LONG answer = window_.FileAdded(L"C:\\w\\" + name, FindData(name.c_str()));
            first = answer;
            while (answer == Monitor::kListenerBusy) {
                WaitForSingleObject(retry, UiTest::kPatienceMs);
                answer = window_.FileAdded(L"C:\\w\\" + name, FindData(name.c_str()));
            }
            last = answer;
        });
        // A deadlock cannot be reported by a test that hangs in it: end the process instead.
        std::atomic<bool> finished{false};
        // Ends the process with exit code 3 if a case has not finished within four times the
        // patience.
        std::thread watchdog([&] {
            const DWORD start = GetTickCount();
            while (!finished && GetTickCount() - start < 4 * UiTest::kPatienceMs) Sleep(20);
            if (!finished) {
                std::fprintf(stderr, "deadlock: a change report during the %s never returned\n", c.what);
                std::fflush(stderr);
                TerminateProcess(GetCurrentProcess(), 3);
            }
        });

        // The report waits in this thread's queue (nothing here serves it) while the work runs.
        EXPECT_TRUE(UiTest::WaitFor([] { return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; })) << c.what;
        // Runs the prune or the drop on the main thread while the report is pending.
        c.work();
        EXPECT_TRUE(c.done()) << c.what;
        EXPECT_TRUE(UiTest::PumpUntil([&] { return first != -1; })) << c.what;
        // After a prune the report is taken at once (0). After a drop it is answered busy, because
        // the drop left a wait cursor pending.
        EXPECT_EQ(first, c.firstAnswer) << c.what << ": answered as soon as the work was done";
        // Clears the drop's pending wait cursor; after a prune there is none, and the notifier
        // never waits on the event.
        SendMessageW(window_.Handle(), WM_TIMER, TimerSelection, 0);  // the wait cursor of a drop goes
        SetEvent(retry);
        EXPECT_TRUE(UiTest::PumpUntil([&] { return last != -1; })) << c.what;
        finished = true;
        notifier.join();
        watchdog.join();
        CloseHandle(retry);
        EXPECT_EQ(last, 0) << c.what;
        EXPECT_GE(Lists().monitor.Find(name, L"C:\\w"), 0) << c.what;
    }
}

// A window that cannot answer in time (here: a thread that serves no messages for longer than the
// sender waits) does not lose the report: it is answered busy and sent again.
TEST_F(SideListsTest, AReportTheWindowCannotAnswerInTimeIsSentAgain) {
    // The notifier reports while the main thread only waits and serves no messages, for up to
    // three times the patience. The send therefore times out and is answered busy, and the second
    // report is served by the pumping that follows.
    Later();
    std::atomic<LONG> first{-1};
    std::atomic<LONG> second{-1};
    std::thread notifier([&] {
        first = window_.FileAdded(L"C:\\w\\late.txt", FindData(L"late.txt"));
        if (first == Monitor::kListenerBusy) second = window_.FileAdded(L"C:\\w\\late.txt", FindData(L"late.txt"));
    });
    EXPECT_TRUE(UiTest::WaitFor([&] { return first != -1; }, 3 * UiTest::kPatienceMs));
    EXPECT_EQ(first, Monitor::kListenerBusy);
    EXPECT_TRUE(UiTest::PumpUntil([&] { return second != -1; }));
    notifier.join();
    EXPECT_EQ(second, 0);
    EXPECT_GE(Lists().monitor.Find(L"late.txt", L"C:\\w"), 0);
}

// The blocked folder is blocked only for favourites. The drop holds four paths: one plain file,
// one in the blocked folder, one with a non-ASCII name and one that does not exist.
TEST_F(SideListsTest, DroppedFilesArePinnedLastFirstExceptInABlockedFolder) {
    const std::wstring open = data_.Path() + L"\\open";
    const std::wstring blocked = data_.Path() + L"\\blocked";
    CreateDirectoryW(open.c_str(), nullptr);
    CreateDirectoryW(blocked.c_str(), nullptr);
    for (const std::wstring& file : {open + L"\\first.txt", open + L"\\长城.jpg", blocked + L"\\hidden.txt"}) {
        Testing::WriteBytes(file, {1});
    }
    Lists().blocked.Block(blocked, UserData::BlockFavourites, true);

    const HGLOBAL drop = MakeDrop({open + L"\\first.txt", blocked + L"\\hidden.txt", open + L"\\长城.jpg", open + L"\\gone.txt"});
    SendMessageW(window_.FavoritesList(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    // The handle is freed once the drop has been handled.
    EXPECT_TRUE(Released(drop));

    UserData::Favourites& favourites = Lists().favourites;
    ASSERT_EQ(favourites.Count(), 2u) << "the blocked and the missing file are not recorded";
    EXPECT_LT(favourites.Find(L"hidden.txt", blocked), 0);
    // Every recorded drop is pinned.
    for (size_t i = 0; i < favourites.Count(); ++i) EXPECT_TRUE(favourites.Record(i).flags & UserData::FavPinned);
    // The last dropped file is recorded (and pinned) first: the first one is pinned last and
    // shows on top.
    EXPECT_EQ(Rows(window_.FavoritesList()), (std::vector<std::wstring>{L"first.txt", L"长城.jpg"}));
    EXPECT_EQ(SavedFavourites(), 2u);
}

// Whatever path a drop takes (taken, discarded from the queue, refused by a disabled list, or
// naming a missing file), its handle must be freed. Only the first case names an existing file,
// and only it records a favourite.
TEST_F(SideListsTest, EveryDropReleasesItsHandleWhateverHappensToIt) {
    const std::wstring file = data_.Path() + L"\\one.txt";
    Testing::WriteBytes(file, {1});
    struct Case {
        const char* what;
        std::function<void(HGLOBAL)> deliver;
        size_t favourites;
    };
    const Case cases[] = {
        {"taken by the favourites", [&](HGLOBAL drop) {
             SendMessageW(window_.FavoritesList(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
         }, 1},
        {"discarded from the queue", [&](HGLOBAL drop) {
             // Posted and then removed unprocessed; DiscardPendingDrops must find exactly this one
             // drop and still free it.
             PostMessageW(window_.Results().Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
             EXPECT_EQ(DiscardPendingDrops(window_.Results().Handle()), 1);
         }, 0},
        {"on a disabled list", [&](HGLOBAL drop) {
             EnableWindow(window_.FavoritesList(), FALSE);
             SendMessageW(window_.FavoritesList(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
             EnableWindow(window_.FavoritesList(), TRUE);
         }, 0},
        {"a missing file on the results list", [&](HGLOBAL drop) {
             SendMessageW(window_.Results().Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
         }, 0},
    };
    for (const Case& c : cases) {
        // Both the list and its view are reset, so each case starts from no favourites.
        Lists().favourites.Clear();
        window_.FavouritesView().Reset();
        // A nonzero expected count picks the existing file; every other case drops a missing one.
        const HGLOBAL drop = MakeDrop({c.favourites ? file : data_.Path() + L"\\missing.txt"});
        c.deliver(drop);
        EXPECT_TRUE(Released(drop)) << c.what;
        EXPECT_EQ(Lists().favourites.Count(), c.favourites) << c.what;
    }
}

// For each list, OK empties it and Cancel keeps its one entry. An empty list is cleared without
// any box, so the collected text stays empty.
TEST_F(SideListsTest, ClearingAsksFirstAndEmptiesTheListOnOk) {
    struct Case {
        const char* what;
        bool favourites;
        bool filled;
        int button;
        int boxes;
        const wchar_t* text;
        size_t left;
    };
    const Case cases[] = {
        {"favourites, OK", true, true, IDOK, 1, kClearFavouritesText, 0},
        {"favourites, Cancel", true, true, IDCANCEL, 1, kClearFavouritesText, 1},
        {"search monitor, OK", false, true, IDOK, 1, kClearMonitorText, 0},
        {"search monitor, Cancel", false, true, IDCANCEL, 1, kClearMonitorText, 1},
        {"an empty list is not asked about", true, false, IDOK, 0, L"", 0},
    };
    for (const Case& c : cases) {
        Lists().favourites.Clear();
        Lists().monitor.Clear();
        window_.FavouritesView().Reset();
        window_.MonitorView().Reset();
        if (c.filled) {
            UseFavourite(L"fav.txt", L"C:\\x");
            Later();
            // Reported after Later(), so the report is taken and the monitor list also has one
            // entry.
            window_.FileAdded(L"C:\\x\\mon.txt", FindData(L"mon.txt"));
        }
        HWND list = c.favourites ? window_.FavoritesList() : window_.MonitorList();
        {
            // Starts polling before the command, because the command opens a modal box and does
            // not return until that box has closed.
            BoxCloser closer(c.button);
            Command(list, IDM_CLEARLIST);
            EXPECT_EQ(closer.Count(), c.boxes) << c.what;
            EXPECT_EQ(closer.Texts(), c.text) << c.what;
        }
        const size_t left = c.favourites ? Lists().favourites.Count() : Lists().monitor.Count();
        EXPECT_EQ(left, c.left) << c.what;
        EXPECT_EQ(static_cast<size_t>(ListView_GetItemCount(list)), c.left) << c.what;
        // The saved file is checked only when the favourites were really emptied.
        if (c.favourites && c.filled && c.button == IDOK) {
            EXPECT_EQ(SavedFavourites(), c.left) << c.what;
        }
    }
}

// Eleven folders an hour old and one five minutes old. The check keeps ten of the old ones and the
// recent one, which gives 11, and the view and the saved file follow.
TEST_F(SideListsTest, TheFavouritesCheckForgetsOldRecordsAndSavesTheRest) {
    clock_.Set(kNow - 3600);
    for (int i = 0; i < 11; ++i) UseFavourite((L"folder" + std::to_wstring(i)).c_str(), L"C:\\f", Search::ItemFolder);
    clock_.Set(kNow - 300);
    UseFavourite(L"recent", L"C:\\f", Search::ItemFolder);
    clock_.Set(kNow);
    ASSERT_EQ(ListView_GetItemCount(window_.FavoritesList()), 12);

    SendMessageW(window_.Handle(), WM_TIMER, TimerFavourites, 0);
    EXPECT_EQ(Lists().favourites.Count(), 11u) << "ten old folders are kept, and the recent one";
    EXPECT_GE(Lists().favourites.Find(L"recent", L"C:\\f"), 0);
    EXPECT_EQ(ListView_GetItemCount(window_.FavoritesList()), 11);
    EXPECT_EQ(SavedFavourites(), 11u);
}

// The favourites show newest first (d, c, b, a). Pinning rows 2 and 3 pins b and then a, so a is
// on top as the latest pinned.
TEST_F(SideListsTest, EntriesAreRemovedPinnedAndUnpinnedByCommand) {
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt", L"d.txt"}) UseFavourite(name, L"C:\\p");
    HWND favourites = window_.FavoritesList();
    ASSERT_EQ(Rows(favourites), (std::vector<std::wstring>{L"d.txt", L"c.txt", L"b.txt", L"a.txt"}));

    Select(favourites, {2, 3});
    Command(favourites, IDM_PINENTRIES);
    EXPECT_EQ(Rows(favourites), (std::vector<std::wstring>{L"a.txt", L"b.txt", L"d.txt", L"c.txt"}))
        << "pinned records come first, the latest pinned on top";
    EXPECT_EQ(window_.FavouritesView().SelectedRows(), (std::vector<int>{0, 1})) << "the selection follows its entries";

    Select(favourites, {0});
    // The pin command on an already pinned entry unpins it.
    Command(favourites, IDM_PINENTRIES);
    EXPECT_FALSE(Lists().favourites.Record(static_cast<size_t>(Lists().favourites.Find(L"a.txt", L"C:\\p"))).flags &
                 UserData::FavPinned);

    // After a is unpinned, b may be at row 0 or 1, so its row is looked up by text.
    Select(favourites, {Text(favourites, 0) == L"b.txt" ? 0 : 1});
    // Posted, so the Delete key is handled while PumpUntil pumps.
    PostMessageW(favourites, WM_KEYDOWN, VK_DELETE, 0);
    ASSERT_TRUE(UiTest::PumpUntil([&] { return Lists().favourites.Count() == 3; }));
    EXPECT_LT(Lists().favourites.Find(L"b.txt", L"C:\\p"), 0);
    EXPECT_EQ(SavedFavourites(), 3u);

    Later();
    window_.FileAdded(L"C:\\m\\1.txt", FindData(L"1.txt"));
    ticks_.ticks += 10;
    // Only 10 ticks later, in the same burst, so it is taken and the monitor list shows 2.txt
    // above 1.txt.
    window_.FileAdded(L"C:\\m\\2.txt", FindData(L"2.txt"));
    Select(window_.MonitorList(), {1});
    Command(window_.MonitorList(), IDM_REMOVEENTRIES);
    EXPECT_EQ(Rows(window_.MonitorList()), (std::vector<std::wstring>{L"2.txt"}));

    // Show drives: every drive root that exists, as an unpinned favourite.
    Command(favourites, IDM_SHOWDRIVES);
    // Drive roots are recorded with an empty name and the root as the folder, and their flags are
    // exactly FavDriveRoot, so they are not pinned.
    const int drive = Lists().favourites.Find(L"", L"C:\\");
    ASSERT_GE(drive, 0);
    EXPECT_EQ(Lists().favourites.Record(static_cast<size_t>(drive)).flags, UserData::FavDriveRoot);
    EXPECT_LT(Lists().favourites.Find(L"", L"Q:\\"), 0) << "no drive Q: in the test prefix";
    EXPECT_EQ(static_cast<size_t>(ListView_GetItemCount(favourites)), Lists().favourites.Count());
    EXPECT_EQ(SavedFavourites(), Lists().favourites.Count());
}

}  // namespace
}  // namespace QOR40Lib::Ui
