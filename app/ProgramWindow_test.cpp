// The main window over the real subsystems, in this process: a cache of the test drive T: on a
// temporary data folder, driven with messages and keystrokes as a user would drive it.
#include "AppTestSupport.h"
#include "Subsystems.h"
#include "ZipTestReader.h"

#include "MainResources.h"
#include "MainWindow.h"
#include "PrivateMessages.h"

#include "ScanStatistics.h"
#include "SearchStart.h"

#include "TestTempDir.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace QOR40Lib::App {
namespace {

using Testing::MessageBoxAnswerer;
using Testing::PumpUntil;
using Ui::MainWindow;

// The subsystems store their options under this current-user key instead of the program's own.
// TearDown deletes the whole tree, so each test starts with no stored options.
constexpr wchar_t kTestRegistry[] = L"Software\\Brambleworth\\ZorvexWindowTest";
// The longest wait of every pump that waits on the worker threads.
constexpr DWORD kLongWait = 30000;

// Takes a system-wide thread snapshot and counts only the entries owned by this process. The close
// test compares this count before Start and after Close.
int ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// The window holds a reference to the subsystems. window_ is declared after subsystems_, so the
// window is destroyed first and the data and drive folders last.
class ProgramWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // Every test reads the cache of T:, so none can run without it. The accelerators come from
        // this executable's resources, so pumped keys are translated as they are in the program's
        // loop.
        if (!Testing::TestDriveMapped()) GTEST_SKIP() << "the test drive T: is not mapped";
        accelerators_ = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_ACCELERATORS));
        // The six files give the counts the tests check: three names contain "report", and two
        // files are in the music folder.
        files_.AddFile(L"docs\\report.txt");
        files_.AddFile(L"docs\\年度报告 report.doc");
        files_.AddFile(L"docs\\notes.txt");
        files_.AddFile(L"音乐\\春天的歌.mp3");
        files_.AddFile(L"音乐\\report song.mp3");
        files_.AddFile(L"Pictures\\长城.jpg");
    }

    void TearDown() override {
        // Tests that call Close themselves leave Handle null, so they are not closed a second
        // time.
        if (window_ && window_->Handle()) Close();
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestRegistry);
    }

    // Starts the subsystems and the window as the program does; waits until the interface is
    // enabled (the first pass over T: has completed).
    void Start(bool waitReady = true, bool firstRun = true, MainWindow::StartOptions start = {}) {
        SubsystemOptions options;
        options.dataFolder = data_.Path();
        options.firstRun = firstRun;
        // Only T: is scanned, which keeps the first pass short and its results known.
        options.driveLetters = L"T";
        options.registryPath = kTestRegistry;
        subsystems_ = std::make_unique<Subsystems>(std::move(options));
        subsystems_->LoadUserData();
        subsystems_->PreparePaths();
        window_ = std::make_unique<MainWindow>(*subsystems_);
        // Destroying the window must not end the test thread's message handling, because tests
        // call Start again after Close.
        start.postQuitOnDestroy = false;
        window_->CreateMain(start);
        subsystems_->StartWorkers(*window_);
        // Both waits are needed. The interface is enabled after the first pass, and the search
        // asked for at start-up must then be shown before a test types or counts rows.
        if (waitReady) {
            ASSERT_TRUE(Pump([&] { return window_->IsInterfaceEnabled(); }, kLongWait));
            ASSERT_TRUE(Pump([&] { return window_->ShownGeneration() == window_->SearchGeneration(); }, kLongWait));
        }
    }

    // WM_CLOSE, as the program is ended: the exit routine stops the workers and destroys the window.
    void Close() {
        // The message is posted, not sent, so the close runs inside the pump as it would from the
        // message loop. The window is gone once Handle reads null.
        PostMessageW(window_->Handle(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(Pump([&] { return window_->Handle() == nullptr; }, kLongWait));
        EXPECT_FALSE(subsystems_->WorkersRunning());
    }

    // Every wait pumps with the program's accelerators, so keystrokes become the same commands as
    // in the program.
    bool Pump(const std::function<bool()>& done, DWORD timeoutMs) { return PumpUntil(done, timeoutMs, accelerators_); }

    // Characters typed into the search box as the keyboard would deliver them.
    void Type(const std::wstring& text) {
        SetFocus(window_->SearchBox());
        // The characters are posted so they arrive in order. The 50 ms pump, whose condition is
        // never true, delivers them all.
        for (wchar_t c : text) PostMessageW(window_->SearchBox(), WM_CHAR, c, 0);
        Pump([] { return false; }, 50);
    }
    void Key(HWND target, UINT key) {
        PostMessageW(target, WM_KEYDOWN, key, 0);
        // 0xC0000000 sets the previous-state and transition bits that mark a key release.
        PostMessageW(target, WM_KEYUP, key, 0xC0000000);
    }
    // A command as an accelerator delivers it: to the window that has the focus.
    void Command(HWND target, UINT id) { SendMessageW(target, WM_COMMAND, MAKEWPARAM(id, 1), 0); }

    bool WaitForResults() {
        // Equal generations mean the most recently requested search has been shown.
        return Pump([&] { return window_->ShownGeneration() == window_->SearchGeneration(); }, kLongWait);
    }
    int Rows() { return static_cast<int>(SendMessageW(window_->Results().Handle(), LVM_GETITEMCOUNT, 0, 0)); }
    // Reads the text of column 0's header into a 64-character buffer. The header names the sort
    // order, for example rank for a search.
    std::wstring Header() {
        wchar_t text[64] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = text;
        column.cchTextMax = 64;
        SendMessageW(window_->Results().Handle(), LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        return text;
    }

    QOR40Lib::Testing::TempDir data_;
    Testing::TestDriveFolder files_{L"zvwindow"};
    std::unique_ptr<Subsystems> subsystems_;
    std::unique_ptr<MainWindow> window_;
    HACCEL accelerators_ = nullptr;
};

TEST_F(ProgramWindowTest, TypedTextIsSearchedAtTheNextTimerTick) {
    Start();
    EXPECT_TRUE(IsWindowEnabled(window_->ModeBar()));
    Type(L"report");
    const DWORD typed = GetTickCount();
    // Nothing runs before the 550-ms check sees the text.
    EXPECT_EQ(window_->ShownGeneration(), window_->SearchGeneration());
    ASSERT_TRUE(Pump([&] { return window_->StatusText().rfind(L"找到 ", 0) == 0; }, kLongWait));
    // The text is searched within five seconds of being typed, well within one timer tick plus the
    // search.
    EXPECT_LT(GetTickCount() - typed, 5000u);
    // The three rows are report.txt, the .doc and the .mp3 whose names contain "report".
    EXPECT_EQ(Rows(), 3);
    EXPECT_NE(window_->StatusText().find(L"搜索 report"), std::wstring::npos) << window_->StatusText();
    EXPECT_EQ(window_->StatusText().rfind(L"找到 3 项目,用时", 0), 0u) << window_->StatusText();
    EXPECT_EQ(Header(), L"排列 按等级");
    EXPECT_EQ(window_->CurrentMode(), Ui::ModeSearch);
}

TEST_F(ProgramWindowTest, EnterExplainsAOneLetterSearchAndTheTimerIgnoresIt) {
    Start();
    Type(L"r");
    // 1200 ms covers two of the 550 ms checks, so the one-letter text was seen twice and never
    // searched.
    Pump([] { return false; }, 1200);  // two ticks: a one-letter text is not searched
    EXPECT_EQ(window_->StatusText(), Search::kStatusReady);
    Key(window_->SearchBox(), VK_RETURN);
    // Enter forces the search, which answers with an explanation instead of results.
    ASSERT_TRUE(Pump([&] { return window_->StatusText() == Search::kStatusQuoteShortNames; }, 5000));
    EXPECT_EQ(Rows(), 0);
}

TEST_F(ProgramWindowTest, ModesBrowseTheirCategoriesAndCtrlTabWraps) {
    Start();
    Command(window_->Handle(), IDM_MODEMUSIC);
    ASSERT_TRUE(WaitForResults());
    EXPECT_EQ(window_->CurrentMode(), Ui::ModeMusic);
    // Music mode shows only the two .mp3 files of the music folder.
    EXPECT_EQ(Rows(), 2);
    EXPECT_NE(window_->StatusText().find(L"显示 音乐"), std::wstring::npos) << window_->StatusText();
    EXPECT_EQ(GetWindowTextLengthW(window_->SearchBox()), 0);

    Command(window_->Results().Handle(), IDM_SHOWALL);
    ASSERT_TRUE(WaitForResults());
    EXPECT_EQ(window_->CurrentMode(), Ui::ModeShowAll);
    // The show-all browse lists at least the six files. Other items on T: can add rows, so the
    // check is a lower bound.
    EXPECT_GE(Rows(), 6);
    // The toolbar button of the current mode is the checked one.
    EXPECT_TRUE(SendMessageW(window_->ModeBar(), TB_ISBUTTONCHECKED, IDM_SHOWALL, 0));
    EXPECT_FALSE(SendMessageW(window_->ModeBar(), TB_ISBUTTONCHECKED, IDM_MODEMUSIC, 0));

    // Next from the last mode wraps to search, and previous from search wraps back to show-all.
    // The focus stays on the results list.
    Command(window_->Results().Handle(), IDM_NEXTMODE);  // Ctrl+Tab from the last row
    EXPECT_EQ(window_->CurrentMode(), Ui::ModeSearch);
    Command(window_->Results().Handle(), IDM_PREVMODE);  // Ctrl+Shift+Tab from the first row
    EXPECT_EQ(window_->CurrentMode(), Ui::ModeShowAll);
    EXPECT_EQ(GetFocus(), window_->Results().Handle());
}

TEST_F(ProgramWindowTest, RankIsRefusedForShowAllAndOtherOrdersSort) {
    Start();
    Command(window_->Handle(), IDM_SHOWALL);
    ASSERT_TRUE(WaitForResults());
    // Keeping the order from before the command proves that a refused rank leaves it unchanged.
    const int16_t before = window_->CurrentSortOrder();
    {
        // The answerer closes the box that the command opens during its scope and records its
        // count and text.
        MessageBoxAnswerer answerer;
        SendMessageW(window_->Handle(), WM_COMMAND, IDM_SORTRANK, 0);
        EXPECT_EQ(answerer.Count(), 1);
        EXPECT_EQ(answerer.Text(), L"等级不可用于显示所有搜索。\r\n请尝试一个不同的排列类型。");
    }
    EXPECT_EQ(window_->CurrentSortOrder(), before);

    SendMessageW(window_->Handle(), WM_COMMAND, IDM_SORTNAME, 0);
    EXPECT_EQ(window_->CurrentSortOrder(), Search::SortName);
    EXPECT_EQ(Header(), L"排列 按名称");
    // The stored order of the mode is the new one.
    EXPECT_EQ(subsystems_->Settings().Options().ResultOrder(Ui::ModeShowAll), Search::SortName);
    wchar_t first[MAX_PATH] = {};
    wchar_t second[MAX_PATH] = {};
    ListView_GetItemText(window_->Results().Handle(), 0, 0, first, MAX_PATH);
    ListView_GetItemText(window_->Results().Handle(), 1, 0, second, MAX_PATH);
    // CompareStringW returns 1 for less and 2 for equal, so this check asserts that the first row
    // does not sort after the second by name, ignoring case.
    EXPECT_LE(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, first, -1, second, -1), CSTR_EQUAL);
}

TEST_F(ProgramWindowTest, PinyinInitialsFromTheViewMenuAreAppliedAndStored) {
    Start();
    HMENU menu = window_->Bar()->Menu();
    EXPECT_EQ(GetMenuState(menu, IDM_PINYININITIALS, MF_BYCOMMAND) & MF_CHECKED, 0u) << "off by default";
    // As plain text, "ctdg" matches no name, so the refresh finds zero rows.
    Type(L"ctdg");
    Command(window_->Handle(), IDM_REFRESH);
    ASSERT_TRUE(WaitForResults());
    EXPECT_EQ(Rows(), 0);

    // The item runs the shown search again with the option.
    Command(window_->Handle(), IDM_PINYININITIALS);
    EXPECT_NE(GetMenuState(menu, IDM_PINYININITIALS, MF_BYCOMMAND) & MF_CHECKED, 0u);
    ASSERT_TRUE(WaitForResults());
    // With the option on, the same text finds exactly the one song, as the row check shows.
    ASSERT_EQ(Rows(), 1);
    wchar_t name[MAX_PATH] = {};
    ListView_GetItemText(window_->Results().Handle(), 0, 0, name, MAX_PATH);
    EXPECT_STREQ(name, L"春天的歌.mp3");
    DWORD stored = 0;
    DWORD size = sizeof(stored);
    // The option is stored as DWORD 1 under the Main subkey of the test key.
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, (std::wstring(kTestRegistry) + L"\\Main").c_str(), L"PinyinInitials",
                           RRF_RT_REG_DWORD, nullptr, &stored, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(stored, 1u);

    // Off again, the search finds nothing: the list keeps its rows and the status says so.
    Command(window_->Handle(), IDM_PINYININITIALS);
    // The status now starts with a count of zero. The menu mark is cleared again.
    ASSERT_TRUE(Pump([&] { return window_->StatusText().rfind(L"找到 0 项目", 0) == 0; }, kLongWait))
        << window_->StatusText();
    EXPECT_EQ(GetMenuState(menu, IDM_PINYININITIALS, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

TEST_F(ProgramWindowTest, SearchFiltersFromTheViewMenuAreAppliedStoredAndRefuseBadTerms) {
    Start();
    HMENU menu = window_->Bar()->Menu();
    EXPECT_EQ(GetMenuState(menu, IDM_SEARCHFILTERS, MF_BYCOMMAND) & MF_CHECKED, 0u) << "off by default";
    // The text holds a name term, an extension term and a folder term quoted around the test
    // folder's path. Read as filters, only report song.mp3 fits all three.
    const std::wstring text = L"report ext:mp3 in:\"" + files_.Path() + L"\"";
    SetWindowTextW(window_->SearchBox(), text.c_str());
    Command(window_->Handle(), IDM_REFRESH);
    ASSERT_TRUE(WaitForResults());
    EXPECT_EQ(Rows(), 0) << "without the option the text is one name pattern";

    // The item runs the shown search again with the option.
    Command(window_->Handle(), IDM_SEARCHFILTERS);
    EXPECT_NE(GetMenuState(menu, IDM_SEARCHFILTERS, MF_BYCOMMAND) & MF_CHECKED, 0u);
    ASSERT_TRUE(WaitForResults());
    ASSERT_EQ(Rows(), 1);
    wchar_t name[MAX_PATH] = {};
    ListView_GetItemText(window_->Results().Handle(), 0, 0, name, MAX_PATH);
    EXPECT_STREQ(name, L"report song.mp3");
    DWORD stored = 0;
    DWORD size = sizeof(stored);
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, (std::wstring(kTestRegistry) + L"\\Main").c_str(), L"SearchFilters",
                           RRF_RT_REG_DWORD, nullptr, &stored, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(stored, 1u);

    // A term that cannot be read is named in the status text.
    SetWindowTextW(window_->SearchBox(), L"report size:>big");
    Command(window_->Handle(), IDM_REFRESH);
    ASSERT_TRUE(Pump([&] { return window_->StatusText() == L"无效搜索标准：“size:>big”。"; }, kLongWait))
        << window_->StatusText();
}

TEST_F(ProgramWindowTest, SavedModeOutsideOneToEightStartsInSearch) {
    // 0 and 9 lie just outside 1 to 8. Each pass stores the value, starts, checks and closes, so
    // each one reads only its own saved mode.
    for (int saved : {0, 9}) {
        {
            // The settings object is scoped, so the options are saved and released before Start
            // reads them.
            UserData::Settings settings(data_.Path(), kTestRegistry);
            settings.LoadOptions();
            settings.Options().SetLastMode(saved);
            settings.SaveOptions();
        }
        Start();
        EXPECT_EQ(window_->CurrentMode(), Ui::ModeSearch) << saved;
        Close();
    }
}

TEST_F(ProgramWindowTest, SavedModeIsSelectedWhenTheCacheIsReady) {
    Start();  // the first run builds the cache and starts from the default view state
    Close();
    {
        UserData::Settings settings(data_.Path(), kTestRegistry);
        settings.LoadOptions();
        settings.Options().SetLastMode(Ui::ModeMusic);
        settings.SaveOptions();
    }
    // firstRun false makes the start read the saved mode instead of the default view state.
    Start(true, false);
    EXPECT_EQ(window_->CurrentMode(), Ui::ModeMusic);
    EXPECT_EQ(Rows(), 2);
}

TEST_F(ProgramWindowTest, MinimisingAndRestoringKeepsTheLayout) {
    Start();
    ShowWindow(window_->Handle(), SW_MINIMIZE);
    // Sending the minimised size explicitly runs the window's layout for a zero-size client. The
    // restored layout must still give the results list more than 40 pixels of width.
    SendMessageW(window_->Handle(), WM_SIZE, SIZE_MINIMIZED, 0);
    Pump([] { return false; }, 100);
    ShowWindow(window_->Handle(), SW_RESTORE);
    Pump([] { return false; }, 100);
    RECT results;
    GetWindowRect(window_->Results().Handle(), &results);
    EXPECT_GT(results.right - results.left, 40);
}

// Whether the item carries the radio mark (radio style and checked), and whether it is enabled.
struct ItemState {
    bool radioMarked;
    bool checked;
    bool enabled;
};

// The item is looked up by command id, which also finds items inside submenus of the bar.
ItemState StateOf(HMENU menu, UINT id) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE | MIIM_STATE;
    GetMenuItemInfoW(menu, id, FALSE, &item);
    const bool checked = (item.fState & MFS_CHECKED) != 0;
    // The radio mark requires both the checked state and the radio-check type. A plain check mark
    // does not count.
    return {checked && (item.fType & MFT_RADIOCHECK) != 0, checked, (item.fState & MFS_DISABLED) == 0};
}

TEST_F(ProgramWindowTest, MenuMarksFollowModeViewSortAndWindowState) {
    Start();
    Command(window_->Handle(), IDM_MODEMUSIC);
    ASSERT_TRUE(WaitForResults());
    SendMessageW(window_->Handle(), WM_COMMAND, IDM_SORTSIZE, 0);
    SendMessageW(window_->Handle(), WM_COMMAND, IDM_VIEWDETAILED, 0);
    HMENU menu = window_->MainMenu();
    HMENU sortPopup = GetSubMenu(window_->PopupMenus(), POPUP_SORTMENU);
    // Sending the menu-init message makes the window set the marks before the test reads them.
    SendMessageW(window_->Handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(menu, 2)), 2);

    const struct {
        HMENU menu;
        UINT id;
        bool marked;
    } marks[] = {
        {menu, IDM_MODEMUSIC, true},     {menu, IDM_MODESEARCH, false},  {menu, IDM_SHOWALL, false},
        {menu, IDM_MODEDOWNLOADS, false}, {menu, IDM_VIEWDETAILED, true}, {menu, IDM_VIEWBASIC, false},
        {menu, IDM_SORTSIZE, true},      {menu, IDM_SORTRANK, false},    {menu, IDM_SORTMODIFIED, false},
        {sortPopup, IDM_SORTSIZE, true}, {sortPopup, IDM_SORTNAME, false},
    };
    // Each row names a menu, an item and whether the radio mark is expected. The id is printed
    // when a check fails.
    for (const auto& mark : marks) EXPECT_EQ(StateOf(mark.menu, mark.id).radioMarked, mark.marked) << mark.id;
    // The shuffle is offered for a music browse in the music mode only.
    EXPECT_TRUE(StateOf(menu, IDM_RANDOM).enabled);
    EXPECT_FALSE(StateOf(menu, IDM_FULLSCREEN).checked);
    // The title of the sort popup is its default item and cannot be chosen.
    EXPECT_EQ(GetMenuDefaultItem(sortPopup, FALSE, GMDI_USEDISABLED), static_cast<UINT>(IDM_SORTTITLE));
    EXPECT_FALSE(StateOf(sortPopup, IDM_SORTTITLE).enabled);

    ShowWindow(window_->Handle(), SW_MAXIMIZE);
    // Maximising alone checks the item, with no menu-init message, so the mark follows the window
    // state directly.
    EXPECT_TRUE(StateOf(menu, IDM_FULLSCREEN).checked);
    ShowWindow(window_->Handle(), SW_RESTORE);
    EXPECT_FALSE(StateOf(menu, IDM_FULLSCREEN).checked);

    Command(window_->Handle(), IDM_MODESEARCH);
    EXPECT_TRUE(StateOf(menu, IDM_MODESEARCH).radioMarked);
    EXPECT_FALSE(StateOf(menu, IDM_MODEMUSIC).radioMarked);
    // Leaving music mode disables the shuffle.
    EXPECT_FALSE(StateOf(menu, IDM_RANDOM).enabled);
}

TEST_F(ProgramWindowTest, TextTypedWhileStartedInTheNotificationAreaShowsFromItsStartOnRestore) {
    MainWindow::StartOptions start;
    start.showCommand = SW_SHOWMINNOACTIVE;
    // The window starts hidden in the notification area with the cache already built. Typing
    // therefore happens while the window is invisible.
    Start(true, false, start);
    ASSERT_FALSE(IsWindowVisible(window_->Handle()));
    Type(L"report 年度 budget");
    // The private message restores the window as a click on the notification icon would.
    SendMessageW(window_->Handle(), Ui::UM_SHOWWINDOW, 0, 0);
    ASSERT_TRUE(Pump([&] { return IsWindowVisible(window_->Handle()) != FALSE; }, kLongWait));
    Pump([] { return false; }, 100);
    RECT box;
    GetClientRect(window_->SearchBox(), &box);
    ASSERT_GT(box.right, 100);
    // The first character is at the box's left edge, not scrolled out to the left.
    const LRESULT first = SendMessageW(window_->SearchBox(), EM_POSFROMCHAR, 0, 0);
    // The low word of EM_POSFROMCHAR is the x position of character 0 as a signed value. A
    // negative value would mean the text is scrolled to the left, and 0 to 9 means it sits at the
    // left edge.
    EXPECT_GE(static_cast<short>(LOWORD(first)), 0);
    EXPECT_LT(static_cast<short>(LOWORD(first)), 10);
}

TEST_F(ProgramWindowTest, LongStatusTextHasATooltipAndShortTextNone) {
    Start();
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    // The tool is named by the rebar window and the status band id. An empty rectangle means the
    // tooltip has no area to show over.
    tool.hwnd = window_->TopRebar();
    tool.uId = Ui::IDC_STATUSBAND;
    window_->SetStatusText(L"就绪。");
    SendMessageW(window_->StatusTooltip(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool));
    EXPECT_TRUE(IsRectEmpty(&tool.rect));
    // 300 wide characters always overflow the band, so the tooltip area must become non-empty.
    window_->SetStatusText(std::wstring(300, L'长'));
    SendMessageW(window_->StatusTooltip(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool));
    EXPECT_FALSE(IsRectEmpty(&tool.rect));
}

TEST_F(ProgramWindowTest, CtrlBackspaceDeletesTheWordBeforeTheCaret) {
    Start();
    SetWindowTextW(window_->SearchBox(), L"one two  ");
    // Position 9 is the end of "one two  ". Character 127 is what the keyboard delivers for
    // Ctrl+Backspace, and it removes "two" together with the trailing spaces.
    SendMessageW(window_->SearchBox(), EM_SETSEL, 9, 9);
    SendMessageW(window_->SearchBox(), WM_CHAR, 127, 0);
    wchar_t text[32] = {};
    GetWindowTextW(window_->SearchBox(), text, 32);
    EXPECT_STREQ(text, L"one ");
}

TEST_F(ProgramWindowTest, ClosingDuringASearchEndsEveryWorkerAndSavesTheLists) {
    // The count is taken before Start, so every thread the subsystems start must be gone after
    // Close. A lower count is allowed.
    const int threadsBefore = ThreadsOfThisProcess();
    Start();
    Command(window_->Handle(), IDM_SHOWALL);
    Close();  // the show-all search was just handed to the search thread
    EXPECT_LE(ThreadsOfThisProcess(), threadsBefore);
    // The close writes the folder list, and the options keep the last mode and the window
    // placement.
    EXPECT_NE(GetFileAttributesW((data_.Path() + L"\\bfolders.db").c_str()), INVALID_FILE_ATTRIBUTES);
    UserData::Settings saved(data_.Path(), kTestRegistry);
    saved.LoadOptions();
    EXPECT_EQ(saved.Options().LastMode(), Ui::ModeShowAll);
    EXPECT_TRUE(saved.Options().WindowPlacement().saved);
}

// The bytes of the files the exit routine writes, by name ("picks.db" is compared by its
// entries: loading arranges the favourites again, which may store them in another order).
std::map<std::wstring, std::string> SavedFiles(const std::wstring& folder) {
    std::map<std::wstring, std::string> files;
    // picks.db is left out here and compared by its entries in the test.
    for (const wchar_t* name : {L"lh.db", L"ml.db", L"bfolders.db", L"options.db"}) {
        files[name] = QOR40Lib::Testing::ReadWholeFile(folder + L"\\" + name);
    }
    return files;
}

TEST_F(ProgramWindowTest, WhatTheCloseSavedIsReloadedExactly) {
    Start();
    {
        System::ScopedLock lock(subsystems_->Lists().Lock());
        UserData::Favourites& favourites = subsystems_->Lists().favourites;
        favourites.Use(UserData::ItemRef(L"report.txt", files_.Path() + L"\\docs", 1, 1700000000, 1700000000,
                                         Search::ItemFile),
                       true);
        // The value returned by Use is passed to Pin, so the folder favourite is stored pinned and
        // the file is not.
        favourites.Pin(favourites.Use(
            UserData::ItemRef(L"音乐", files_.Path(), 0, 1700000000, 1700000000, Search::ItemFolder), true));
    }
    Command(window_->Handle(), IDM_MODEMUSIC);
    ASSERT_TRUE(WaitForResults());
    // The 700 by 500 size must come back from the stored placement on the next start.
    SetWindowPos(window_->Handle(), nullptr, 40, 30, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE);
    Close();
    const std::map<std::wstring, std::string> saved = SavedFiles(data_.Path());
    for (const auto& [name, bytes] : saved) EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_NE(GetFileAttributesW((data_.Path() + L"\\picks.db").c_str()), INVALID_FILE_ATTRIBUTES);

    Start(true, false);
    EXPECT_EQ(window_->CurrentMode(), Ui::ModeMusic);
    {
        System::ScopedLock lock(subsystems_->Lists().Lock());
        const UserData::Favourites& favourites = subsystems_->Lists().favourites;
        // Pins are compared by name, because the reload may store the two favourites in another
        // order.
        ASSERT_EQ(favourites.Count(), 2u);
        std::map<std::wstring, bool> pinned;
        for (size_t i = 0; i < favourites.Count(); ++i) {
            pinned[favourites.Record(i).name] = (favourites.Record(i).flags & UserData::FavPinned) != 0;
        }
        EXPECT_EQ(pinned, (std::map<std::wstring, bool>{{L"report.txt", false}, {L"音乐", true}}));
    }
    RECT placed{};
    GetWindowRect(window_->Handle(), &placed);
    EXPECT_EQ(placed.right - placed.left, 700);
    EXPECT_EQ(placed.bottom - placed.top, 500);
    // Closed again without a change, the program writes back exactly what it read.
    Close();
    // With no change between the runs, every file compared is byte-identical to the first save.
    EXPECT_EQ(SavedFiles(data_.Path()), saved);
}

TEST_F(ProgramWindowTest, ClosingDuringTheFirstPassAbandonsIt) {
    Testing::TestDriveFolder many(L"zvmany");
    // 1500 files spread over 30 folders (i % 30) make the first pass long enough to be
    // interrupted.
    for (int i = 0; i < 1500; ++i) many.AddFile(L"d" + std::to_wstring(i % 30) + L"\\file" + std::to_wstring(i) + L".txt");
    Start(false);
    // A compare-exchange of 0 with 0 reads the counter atomically without changing it. The wait
    // ends once the scan has counted at least one item.
    Pump([] { return InterlockedCompareExchange(&Cache::ScanStatistics::Process().itemsScanned, 0, 0) > 0; }, kLongWait);
    Close();
    // The interface is never enabled, yet the options file is still written on close.
    EXPECT_FALSE(window_->IsInterfaceEnabled());
    EXPECT_NE(GetFileAttributesW((data_.Path() + L"\\options.db").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace QOR40Lib::App
