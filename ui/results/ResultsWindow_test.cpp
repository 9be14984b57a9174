// The results list in the real main window, fed with result sets as the search thread posts
// them: generations, the UpItem of a folder browse, empty results, type-ahead, and a million
// rows walked with the keyboard.
#include "MainResources.h"
#include "MainWindow.h"
#include "ResultsList.h"
#include "ResultStatus.h"
#include "UiTestSupport.h"

#include "PrivateMessages.h"
#include "TestTempDir.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QOR40Lib::Ui {
namespace {

using namespace Test;

// Settings are stored under this key during the suite; TearDownTestSuite deletes the whole tree
// after the window is gone, so no test values remain between runs.
constexpr wchar_t kRegistryPath[] = L"Software\\Brambleworth\\ZorvexResultsTest";

// Records what the lists ask of the icon worker instead of resolving anything.
class RecordingIcons : public IconRequests {
public:
    // Each request is stored as given and nothing is ever resolved, so a test can read back which
    // list, row and subject the results list asked for.
    void Enqueue(IconRequest request) override { requests.push_back(std::move(request)); }
    // Generations are kept per list slot and start at zero; BumpGeneration pre-increments, so the
    // first bump of a list returns 1 and Generation then also reports 1.
    DWORD Generation(int list) const override { return generations[Slot(list)]; }
    DWORD BumpGeneration(int list) override { return ++generations[Slot(list)]; }

    std::vector<IconRequest> requests;
    DWORD generations[3] = {};

private:
    // kIconListResults maps to slot 0, kIconListMonitor to slot 1, and any other list id to slot
    // 2, so the three counters cover every list id passed in.
    static int Slot(int list) { return list == kIconListResults ? 0 : list == kIconListMonitor ? 1 : 2; }
};

// The services the main window is built on, with side effects stubbed out: StartSearch only
// records each request's generation, and SchedulerReady and IsFirstRun give fixed answers for the
// whole suite.
class FakeServices final : public MainWindowServices {
public:
    // The settings and the drive index host both live in the temporary folder, and the settings
    // also write to the test registry key.
    explicit FakeServices(const std::wstring& folder) : settings_(folder, kRegistryPath), host_(folder) {}

    UserData::Settings& Settings() override { return settings_; }
    UserData::UserLists& Lists() override { return lists_; }
    Cache::DriveIndexHost& CacheHost() override { return host_; }
    IconRequests& Icons() override { return icons; }
    void StartSearch(const Search::SearchRequest& request) override { started.push_back(request.generation); }
    void RequestRefresh() override {}
    void RequestReset() override {}
    bool SchedulerReady() override { return false; }
    bool IsFirstRun() override { return true; }
    void PublishSearchBox(HWND) override {}
    void SaveLists() override {}
    void StopWorkers() override {}
    void InstanceEnding() override {}
    void FinalCleanup() override {}

    RecordingIcons icons;
    std::vector<DWORD> started;

private:
    UserData::Settings settings_;
    UserData::UserLists lists_;
    Cache::DriveIndexHost host_;
};

struct Item {
    std::wstring name;
    Search::ItemKind kind = Search::ItemFile;
    uint32_t sizeKB = 1;
};

// folderFound is true only for a folder browse, and totalSize is the sum of the items' sizeKB
// values; for example, two items left at the default size of 1 give a totalSize of 2.
std::unique_ptr<Search::ResultSet> MakeSet(Search::SearchMode kind, DWORD generation, const std::wstring& text,
                                           const std::wstring& folder, const std::vector<Item>& items) {
    auto set = std::make_unique<Search::ResultSet>();
    set->kind = kind;
    set->generation = generation;
    set->text = text;
    set->folderFound = kind == Search::ModeFolderBrowse;
    set->sortOrder = Search::SortName;
    set->elapsed = 250;
    // The folder text is copied into the set once, and every item points at that same copy.
    const wchar_t* sharedFolder = set->CopyText(folder);
    for (const Item& item : items) {
        // The name length is passed as name.size() narrowed to uint16_t, so "a.txt" gives 5.
        set->Add(Search::ResultItem{set->CopyText(item.name), sharedFolder, item.sizeKB, 1700000000, 1600000000, 0,
                                    static_cast<uint16_t>(item.name.size()), item.kind});
        set->totalSize += item.sizeKB;
    }
    return set;
}

class ResultsWindowTest : public testing::Test {
protected:
    // One real main window serves the whole suite. postQuitOnDestroy is false so that closing the
    // window later does not post WM_QUIT into the test thread's message loop. EnableInterface is
    // called only after CreateMain has created the window.
    static void SetUpTestSuite() {
        data_ = new QOR40Lib::Testing::TempDir;
        services_ = new FakeServices(data_->Path());
        window_ = new MainWindow(*services_);
        MainWindow::StartOptions start;
        start.postQuitOnDestroy = false;
        window_->CreateMain(start);
        window_->EnableInterface();
    }

    // The window is closed with a posted WM_CLOSE, and messages are pumped until its handle is
    // null before anything is deleted. The window is then deleted before the services it holds a
    // reference to, and before the folder those services use.
    static void TearDownTestSuite() {
        PostMessageW(window_->Handle(), WM_CLOSE, 0, 0);
        PumpUntil([] { return window_->Handle() == nullptr; });
        delete window_;
        delete services_;
        delete data_;
        RegDeleteTreeW(HKEY_CURRENT_USER, kRegistryPath);
    }

    static HWND List() { return window_->Results().Handle(); }
    static ResultsList& Results() { return window_->Results(); }
    // This is the control's own row count, so it includes the UpItem row, unlike the shown set's
    // Count.
    static int Rows() { return static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)); }

    // A new search, as the search box starts one; returns its generation.
    static DWORD StartSearch(const std::wstring& text) {
        SetWindowTextW(window_->SearchBox(), text.c_str());
        window_->RunSearch(true, nullptr, Search::ModeCustom);
        return window_->SearchGeneration();
    }
    static void Post(std::unique_ptr<Search::ResultSet> set) {
        // release() passes ownership of the set to the posted message, and the window takes it
        // from WPARAM when it handles UM_SEARCHRESULTS.
        ASSERT_TRUE(PostMessageW(window_->Handle(), UM_SEARCHRESULTS, reinterpret_cast<WPARAM>(set.release()), 0));
    }
    // Posts the set of the current search and waits until the window has taken it.
    static void Show(std::unique_ptr<Search::ResultSet> set) {
        // The generation is read before the move, because set is empty once it has been handed to
        // Post.
        const DWORD generation = set->generation;
        Post(std::move(set));
        ASSERT_TRUE(PumpUntil([generation] { return window_->ShownGeneration() == generation; }));
        // UpdateWindow paints any pending update at once, so later checks see the list as it is
        // drawn.
        UpdateWindow(List());
    }
    static std::wstring FirstName() {
        const Search::ResultSet* set = Results().Shown();
        return set && set->Count() > 0 ? std::wstring(set->At(0)->name) : std::wstring();
    }
    // The buffer is prefilled with "untouched" so that a handler which never writes the tip shows
    // up in the result instead of looking like an empty tip.
    static std::wstring Tip(int row) {
        wchar_t text[1024] = L"untouched";
        NMLVGETINFOTIPW tip{};
        tip.hdr.hwndFrom = List();
        tip.hdr.idFrom = IDC_RESULTS;
        tip.hdr.code = LVN_GETINFOTIPW;
        tip.pszText = text;
        tip.cchTextMax = 1024;
        tip.iItem = row;
        SendMessageW(window_->Handle(), WM_NOTIFY, IDC_RESULTS, reinterpret_cast<LPARAM>(&tip));
        return text;
    }

    static QOR40Lib::Testing::TempDir* data_;
    static FakeServices* services_;
    static MainWindow* window_;
};

QOR40Lib::Testing::TempDir* ResultsWindowTest::data_ = nullptr;
FakeServices* ResultsWindowTest::services_ = nullptr;
MainWindow* ResultsWindowTest::window_ = nullptr;

TEST_F(ResultsWindowTest, AnOlderGenerationIsNeverShownEvenWhenItArrivesLast) {
    const DWORD older = StartSearch(L"older");
    const DWORD newer = StartSearch(L"newer");
    ASSERT_LT(older, newer);
    // The newer set first, then the older one: the older is dropped.
    Post(MakeSet(Search::ModeCustom, newer, L"newer", L"C:\\n", {{L"newer.txt"}}));
    Post(MakeSet(Search::ModeCustom, older, L"older", L"C:\\o", {{L"older.txt"}, {L"older2.txt"}}));
    // The pump waits until a set has been shown and no posted message is left in the queue, so the
    // older set has been handled as well before the checks run.
    ASSERT_TRUE(PumpUntil([] { return window_->ShownGeneration() != 0 && GetQueueStatus(QS_POSTMESSAGE) == 0; }));
    EXPECT_EQ(newer, window_->ShownGeneration());
    EXPECT_EQ(L"newer.txt", FirstName());
    EXPECT_EQ(1, Rows());

    // The older first, then the newer: the older is dropped on arrival, the newer shown.
    const DWORD first = StartSearch(L"first");
    const DWORD second = StartSearch(L"second");
    Post(MakeSet(Search::ModeCustom, first, L"first", L"C:\\f", {{L"first.txt"}}));
    Show(MakeSet(Search::ModeCustom, second, L"second", L"C:\\s", {{L"second.txt"}, {L"second2.txt"}}));
    EXPECT_EQ(L"second.txt", FirstName());
    EXPECT_EQ(2, Rows());
}

TEST_F(ResultsWindowTest, AnEmptyResultKeepsTheRowsAndTellsOfTheEmptySearch) {
    Show(MakeSet(Search::ModeCustom, StartSearch(L"kept"), L"kept", L"C:\\k", {{L"kept1.txt"}, {L"kept2.txt"}}));
    const Search::ResultSet* shown = Results().Shown();
    Show(MakeSet(Search::ModeCustom, StartSearch(L"nothing"), L"nothing", L"C:\\k", {}));
    // Results().Shown() must still be the same pointer, so the empty set did not replace the
    // earlier one.
    EXPECT_EQ(shown, Results().Shown()) << "the old set stays for Sort, Save list and Delete";
    EXPECT_EQ(2, Rows());
    // The elapsed value of 250 set by MakeSet appears as 0.25 in this status text, and the count
    // is the empty search's 0, not the 2 rows still listed.
    EXPECT_EQ(L"找到 0 项目,用时 0.25秒.", window_->StatusText());
}

TEST_F(ResultsWindowTest, ABrowsingModeComesBackToItsFocusedItemAndTopRow) {
    std::vector<Item> songs;
    // The names run from song 1000.mp3 to song 1299.mp3; all have four digits, so name order is
    // the same as the order they were added in.
    for (int i = 0; i < 300; ++i) songs.push_back({L"song " + std::to_wstring(1000 + i) + L".mp3"});
    window_->SelectMode(ModeMusic, SelectKeepFocus);
    Show(MakeSet(Search::ModeMusic, window_->SearchGeneration(), L"", L"C:\\Music", songs));
    Results().FocusItem(200);
    const int top = Results().TopRow();
    // A top row above 100 proves the list really scrolled, so the later equality cannot pass by
    // both values being 0.
    ASSERT_GT(top, 100);

    window_->SelectMode(ModeVideo, SelectKeepFocus);  // leaving the mode remembers its place
    Show(MakeSet(Search::ModeVideo, window_->SearchGeneration(), L"", L"C:\\Video", {{L"film.avi"}}));
    window_->SelectMode(ModeMusic, SelectKeepFocus);
    Show(MakeSet(Search::ModeMusic, window_->SearchGeneration(), L"", L"C:\\Music", songs));
    EXPECT_EQ(200, Results().FocusedItem());
    EXPECT_EQ(top, Results().TopRow());
    // Returns to search mode so the following tests start from the same mode.
    window_->SelectMode(ModeSearch, SelectKeepFocus);
}

// folder is only used when upItem is false; with upItem true the test browses the temporary folder
// instead.
struct BrowseCase {
    const wchar_t* folder;
    bool upItem;
};

class UpItemTable : public ResultsWindowTest, public testing::WithParamInterface<BrowseCase> {};

TEST_P(UpItemTable, ShiftsEveryRowOfABrowseBelowARoot) {
    // Real files, so that the tips find them.
    const std::wstring folder = GetParam().upItem ? data_->Path() : std::wstring(GetParam().folder);
    if (GetParam().upItem) {
        CreateDirectoryW((folder + L"\\sub").c_str(), nullptr);
        HANDLE file = CreateFileW((folder + L"\\a.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(file);
    }
    // Earlier requests are cleared so that only the ones made by this browse are checked.
    services_->icons.requests.clear();
    Search::PreparedSearch prepared(Search::ModeFolderBrowse, folder, Search::SortName);
    window_->RunSearch(true, &folder, Search::ModeFolderBrowse, &prepared);
    Show(MakeSet(Search::ModeFolderBrowse, window_->SearchGeneration(), folder, folder,
                 {{L"sub", Search::ItemFolder}, {L"a.txt", Search::ItemFile, 3}}));

    // With the UpItem present, items 0 and 1 sit on rows 1 and 2; without it they sit on rows 0
    // and 1.
    const int shift = GetParam().upItem ? 1 : 0;
    ASSERT_EQ(GetParam().upItem, Results().HasUpItem());
    EXPECT_EQ(2 + shift, Rows());
    EXPECT_EQ(shift, Results().RowOfItem(0));
    if (shift) {
        EXPECT_EQ(-1, Results().ItemOfRow(0)) << "the UpItem is no item";
    }
    EXPECT_EQ(0, Results().ItemOfRow(shift));
    // The first real row has the focus.
    EXPECT_EQ(0, Results().FocusedItem());

    // Icons: the folder's per-item request names its own row and carries its path.
    bool folderAsked = false;
    for (const IconRequest& r : services_->icons.requests) {
        if (r.kind == IconRequestKind::Item && r.list == kIconListResults) {
            folderAsked = true;
            EXPECT_EQ(shift, r.row);
            // The expected subject reflects the folder text: the temporary folder needs a
            // separator before "sub", while "C:\\" already ends in one.
            EXPECT_EQ(GetParam().upItem ? folder + L"\\sub" : folder + L"sub", r.subject);
        }
    }
    EXPECT_TRUE(folderAsked);

    // Ctrl+A selects every row; the actions' selection never holds the UpItem.
    SetFocus(List());
    // Select all also selects the UpItem row, so the control counts 2 + shift selected rows while
    // SelectedItems reports only items 0 and 1.
    SendMessageW(List(), WM_COMMAND, IDM_SELECTALL, 0);
    EXPECT_EQ(2 + shift, static_cast<int>(SendMessageW(List(), LVM_GETSELECTEDCOUNT, 0, 0)));
    EXPECT_EQ((std::vector<size_t>{0, 1}), Results().SelectedItems());
    EXPECT_EQ(2u, Results().Totals().count);
    // The folder keeps the default size of 1 KB and a.txt has 3 KB, so the total is 4.
    EXPECT_EQ(4u, Results().Totals().kilobytes);
    EXPECT_EQ(SelectionStatusText(2, 4), window_->StatusText()) << "the summary counts items, not the UpItem";

    if (GetParam().upItem) {
        EXPECT_EQ(0u, Tip(0).find(L"向上一级:\r\n文件夹: ")) << Tip(0);
        EXPECT_EQ(0u, Tip(1).find(L"文件夹: sub\r\n位置: ")) << Tip(1);
        EXPECT_EQ(0u, Tip(2).find(L"a.txt\r\n位置: ")) << Tip(2);
    }
    // Row 2 + shift is one past the last row, and the tip text the handler writes there is empty.
    EXPECT_EQ(L"", Tip(2 + shift)) << "no tip beyond the items";
}

// Two cases: the drive root, which has no UpItem, and the temporary folder, which has one.
INSTANTIATE_TEST_SUITE_P(Browses, UpItemTable,
                         testing::Values(BrowseCase{L"C:\\", false}, BrowseCase{L"", true}));

TEST_F(ResultsWindowTest, TypingFindsTheRowWhoseNameBeginsWithTheText) {
    Show(MakeSet(Search::ModeCustom, StartSearch(L"typed"), L"typed", L"C:\\t",
                 {{L"alpha.txt"}, {L"Beta.txt"}, {L"beta2.txt"}, {L"gamma.txt"}}));
    struct Case {
        const wchar_t* typed;
        int start;
        UINT flags;
        int expected;
    };
    // The prefix match ignores case: "be" finds Beta.txt on row 1 and "BETA2" finds row 2. A
    // search for "alp" starting at row 2 reaches row 0 only with LVFI_WRAP, and gives -1 without
    // it.
    const Case cases[] = {
        {L"be", 0, LVFI_STRING | LVFI_PARTIAL, 1},
        {L"BETA2", 0, LVFI_STRING | LVFI_PARTIAL, 2},
        {L"gam", 3, LVFI_STRING | LVFI_PARTIAL, 3},
        {L"alp", 2, LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP, 0},
        {L"alp", 2, LVFI_STRING | LVFI_PARTIAL, -1},
        {L"zeta", 0, LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP, -1},
    };
    for (const Case& c : cases) {
        LVFINDINFOW find{};
        find.flags = c.flags;
        find.psz = c.typed;
        // LVM_FINDITEM starts after the given row.
        EXPECT_EQ(c.expected, static_cast<int>(SendMessageW(List(), LVM_FINDITEMW, c.start - 1,
                                                            reinterpret_cast<LPARAM>(&find))))
            << c.typed << " from " << c.start;
    }

    // Characters typed into the list move the focus to the first name that begins with them.
    SetFocus(List());
    // Typing g, a and m moves the focus to gamma.txt, item 3.
    for (const wchar_t c : std::wstring(L"gam")) SendMessageW(List(), WM_CHAR, c, 0);
    EXPECT_EQ(3, Results().FocusedItem());
    // No name begins with the typed text, so the focus stays on item 3.
    for (const wchar_t c : std::wstring(L"zz")) SendMessageW(List(), WM_CHAR, c, 0);
    EXPECT_EQ(3, Results().FocusedItem()) << "no match leaves the focus";
}

// Counts the rows the list asks the window to paint, and whether each lay on the visible page.
struct PaintWatch {
    int painted = 0;
    int outside = 0;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
        auto* self = reinterpret_cast<PaintWatch*>(data);
        if (message == WM_NOTIFY) {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->idFrom == IDC_RESULTS && header->code == NM_CUSTOMDRAW) {
                auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
                if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
                    ++self->painted;
                    const int row = static_cast<int>(draw->nmcd.dwItemSpec);
                    const int top = ListView_GetTopIndex(header->hwndFrom);
                    const int page = ListView_GetCountPerPage(header->hwndFrom);
                    if (row < top || row > top + page) ++self->outside;
                }
            }
        }
        // Every message is passed on unchanged, so the list still paints normally while it is
        // being watched.
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
};

TEST_F(ResultsWindowTest, AMillionRowsAreWalkedWithTheKeyboardPaintingOnlyVisibleRows) {
    constexpr size_t kRows = 1000000;
    auto set = std::make_unique<Search::ResultSet>();
    set->kind = Search::ModeShowAll;
    set->generation = StartSearch(L"million");
    set->sortOrder = Search::SortName;
    const wchar_t* folder = set->CopyText(L"C:\\Data\\Photos");
    for (size_t i = 0; i < kRows; ++i) {
        wchar_t name[32];
        // The index is zero-padded to seven digits, so name order matches index order, and each
        // name is 16 characters long, the length passed to ResultItem.
        swprintf(name, 32, L"photo%07zu.jpg", i);
        set->Add(Search::ResultItem{set->CopyText(name), folder, 100, 1700000000, 1600000000, 0, 16, Search::ItemFile});
    }
    Show(std::move(set));
    ASSERT_EQ(static_cast<int>(kRows), Rows());

    PaintWatch watch;
    // The subclass id 77 and the procedure must match the pair given to RemoveWindowSubclass
    // below.
    ASSERT_TRUE(SetWindowSubclass(window_->Handle(), &PaintWatch::Proc, 77, reinterpret_cast<DWORD_PTR>(&watch)));
    SetFocus(List());
    const auto press = [](WPARAM key) {
        SendMessageW(List(), WM_KEYDOWN, key, 0);
        // The lParam value sets the previous-state and transition bits of a key release, as a real
        // key-up message does.
        SendMessageW(List(), WM_KEYUP, key, 0xC0000000);
        UpdateWindow(List());
    };
    // The final End key leaves the focus on the last item, 999999.
    for (int i = 0; i < 30; ++i) press(VK_NEXT);
    press(VK_END);
    for (int i = 0; i < 30; ++i) press(VK_PRIOR);
    press(VK_HOME);
    press(VK_END);
    RemoveWindowSubclass(window_->Handle(), &PaintWatch::Proc, 77);

    EXPECT_EQ(static_cast<int>(kRows) - 1, Results().FocusedItem());
    EXPECT_GT(watch.painted, 0);
    EXPECT_EQ(0, watch.outside) << "rows off the page were painted";
    // 63 keystrokes of at most a page (plus the row that is partly shown) each.
    const int page = ListView_GetCountPerPage(List()) + 2;
    EXPECT_LE(watch.painted, 64 * page * 2);
    // The million-row set is replaced with a one-item set so that the following tests do not start
    // with it.
    Show(MakeSet(Search::ModeCustom, StartSearch(L"small"), L"small", L"C:\\s", {{L"small.txt"}}));
}

}  // namespace
}  // namespace QOR40Lib::Ui
