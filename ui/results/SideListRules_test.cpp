// The side lists' window-free rules: view keeping on refill, the busy answer to change reports,
// the icon retry ticks and the row texts.
#include "SideListRules.h"

#include "ItemRef.h"

#include <gtest/gtest.h>

#include <string>

namespace QOR40Lib::Ui {
namespace {

// A page of 10 rows over 50 rows, so the last full page starts at row 40 wherever the count is
// kRows.
constexpr int kPage = 10;
constexpr int kRows = 50;

// Derives entryOnPage and distance from top and kPage: Focused(20, 29) gives distance 9,
// Focused(20, 40) lies off the page and has distance 0.
RememberedView Focused(int top, int focusRow) {
    RememberedView view;
    view.top = top;
    view.hasEntry = true;
    view.entryOnPage = focusRow >= top && focusRow < top + kPage;
    view.distance = view.entryOnPage ? focusRow - top : 0;
    return view;
}

// Each case gives the remembered view, the entry's row now, the row count and the options, and
// expects top, focus and selection reset; for "one row above the page" the entry at 19 lies
// outside rows 20 to 29 with distance 5, so the top becomes 14.
TEST(KeepView, EachOptionKeepsTheViewAsTheListsNeedIt) {
    struct Case {
        const char* what;
        RememberedView before;
        int entryRow;
        int count;
        unsigned options;
        int top;
        int focus;
        bool clearSelection;
    };
    // hasEntry stays false, so the fallback row 20 is computed but focus remains -1.
    RememberedView nothingFocused;
    nothingFocused.top = 20;
    // In the "dropped" case 30 rows give a last top of 20, so the remembered top 45 is clamped to
    // 20; with snapping, remembered top 9 becomes 0 while 10 stays, and an entry at row 9 forces 0
    // while row 10 leaves top 20.
    const Case cases[] = {
        {"keep-top: the top row stays while the entry moves", Focused(20, 25), 26, kRows, KeepTopRow | NoSnap, 20, 26, false},
        {"keep-top: the entry moved off the page, the top row still stays", Focused(20, 25), 40, kRows, KeepTopRow | NoSnap, 20, 40, false},
        {"no-snap: a top row on the first page stays", Focused(5, 7), 8, kRows, KeepTopRow | NoSnap, 5, 8, false},
        {"keep-top: a top row beyond the rows is dropped", Focused(45, 47), 25, 30, KeepTopRow | NoSnap, 20, 25, false},
        {"snap: a remembered top row on the first page becomes row 0", Focused(5, 30), 31, kRows, KeepTopRow, 0, 31, false},
        {"snap: a top row that leaves the entry on the first page becomes row 0", Focused(20, 25), 3, kRows, KeepTopRow, 0, 3, false},
        {"keep-place: the entry still on the page keeps the top row", Focused(20, 25), 27, kRows, KeepPlace, 20, 27, false},
        {"keep-place: the entry pushed off the page keeps its distance", Focused(20, 29), 31, kRows, KeepPlace, 22, 31, false},
        {"keep-place: the entry moved up keeps its distance", Focused(20, 22), 12, kRows, KeepPlace, 10, 12, false},
        {"keep-place: a focused entry that was off the page comes to the top", Focused(20, 40), 41, kRows, KeepPlace, 41 - 1, 41, false},
        {"keep-place: snapping to row 0 on the first page", Focused(4, 6), 7, kRows, KeepPlace, 0, 7, false},
        {"keep-place: the entry on the first row of the page keeps the top row", Focused(20, 25), 20, kRows, KeepPlace, 20, 20, false},
        {"keep-place: the entry on the last row of the page keeps the top row", Focused(20, 25), 29, kRows, KeepPlace, 20, 29, false},
        {"keep-place: one row past the page, the entry keeps its distance", Focused(20, 25), 30, kRows, KeepPlace, 25, 30, false},
        {"keep-place: one row above the page, the entry keeps its distance", Focused(20, 25), 19, kRows, KeepPlace, 14, 19, false},
        {"snap: a remembered top row on the last row of the first page", Focused(9, 12), 13, kRows, KeepTopRow, 0, 13, false},
        {"snap: a remembered top row one past the first page stays", Focused(10, 12), 13, kRows, KeepTopRow, 10, 13, false},
        {"snap: the entry on the last row of the first page", Focused(20, 25), 9, kRows, KeepTopRow, 0, 9, false},
        {"snap: the entry one past the first page leaves the top row", Focused(20, 25), 10, kRows, KeepTopRow, 20, 10, false},
        {"the top row is the last full page at most", Focused(45, 47), 48, kRows, KeepTopRow | NoSnap, 40, 48, false},
        {"a gone entry: the remembered top row gets the focus", Focused(20, 25), -1, kRows, KeepPlace, 20, 20, false},
        {"nothing focused: nothing gets the focus", nothingFocused, -1, kRows, KeepPlace, 20, -1, false},
        {"not engaged: row 0 shown, the focus follows the entry", Focused(20, 25), 26, kRows, ScrollToFirst, 0, 26, false},
        {"not engaged after an addition: selection cleared, row 0 focused", Focused(20, 25), 26, kRows,
         ScrollToFirst | FocusFirstRow, 0, 0, true},
        {"an empty list", Focused(20, 25), -1, 0, KeepPlace, 0, -1, false},
    };
    // Each case runs with kPage rows a page; its description is streamed into the failure message
    // to tell the cases apart.
    for (const Case& c : cases) {
        const KeptView kept = KeepView(c.before, c.entryRow, c.count, kPage, c.options);
        EXPECT_EQ(kept.top, c.top) << c.what;
        EXPECT_EQ(kept.focus, c.focus) << c.what;
        EXPECT_EQ(kept.clearSelection, c.clearSelection) << c.what;
    }
}

// The pointer over the scroll bar only matters while engaged, and an added entry only while not
// engaged.
TEST(KeepView, MonitorOptionsFollowTheUsersEngagement) {
    struct Case {
        bool engaged;
        bool overScrollBar;
        bool added;
        unsigned options;
    };
    const Case cases[] = {
        {true, true, true, KeepTopRow | NoSnap},
        {true, true, false, KeepTopRow | NoSnap},
        {true, false, true, KeepPlace},
        {true, false, false, KeepPlace},
        {false, false, true, ScrollToFirst | FocusFirstRow},
        {false, false, false, ScrollToFirst},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MonitorKeepOptions(c.engaged, c.overScrollBar, c.added), c.options)
            << c.engaged << c.overScrollBar << c.added;
    }
}

TEST(KeepView, AnEntryToShowComesToTheMiddleUnlessItIsThereAlready) {
    struct Case {
        int row;
        int top;
        int expectedTop;
    };
    // From top 40 on a 20-row page the kept band is rows 45 to 55 inclusive, and the last possible
    // top of 100 rows is 80.
    constexpr int page = 20;
    constexpr int count = 100;
    // Rows outside the band are centred by row - 10: 44 gives 34, 3 clamps to 0, 98 gives 88
    // clamped to 80, and 70 from top 0 (band 5 to 15) gives 60.
    const Case cases[] = {
        {45, 40, 40},  // 25 % of the page
        {55, 40, 40},  // 75 %
        {44, 40, 34},  // just above a quarter: centred
        {56, 40, 46},  // just below three quarters
        {3, 40, 0},    // near the start
        {98, 40, 80},  // near the end: the last page
        {70, 0, 60},
    };
    for (const Case& c : cases) EXPECT_EQ(TopShowingRow(c.row, c.top, page, count), c.expectedTop) << c.row << " " << c.top;
}

TEST(ListChangeBusy, ReportsWaitForModalWindowsButtonsTheWaitCursorAndAQuietSpell) {
    struct Case {
        const char* what;
        ListChangeConditions conditions;
        bool busy;
    };
    // Conditions with nothing but a report taken the given number of milliseconds ago.
    const auto taken = [](DWORD ago) {
        ListChangeConditions c;
        c.reportTaken = true;
        c.sinceLastTaken = ago;
        return c;
    };
    ListChangeConditions wait;
    wait.waitCursorPending = true;
    ListChangeConditions button;
    button.mouseButtonDown = true;
    ListChangeConditions modal;
    modal.menuOrModalOpen = true;
    // The bounds are exclusive: 50 ms is still the same burst and 2000 ms is past the quiet spell,
    // while 51 and 1999 ms wait.
    const Case cases[] = {
        {"nothing going on", ListChangeConditions{}, false},
        {"a pending wait cursor", wait, true},
        {"a mouse button held down", button, true},
        {"a menu or modal window open", modal, true},
        {"in the same burst (0 ms)", taken(0), false},
        {"in the same burst (50 ms)", taken(50), false},
        {"after the burst (51 ms)", taken(51), true},
        {"in the quiet spell (1999 ms)", taken(1999), true},
        {"after the quiet spell (2000 ms)", taken(2000), false},
        {"long after", taken(600000), false},
    };
    for (const Case& c : cases) EXPECT_EQ(ListChangeBusy(c.conditions), c.busy) << c.what;
}

// Ticks 1 to 14 are checked, so the string also shows that nothing is retried after tick 10.
TEST(SideListRules, ShortcutIconsAreRetriedOnTheSecondFifthAndTenthTick) {
    std::wstring retried;
    for (int tick = 1; tick <= 14; ++tick) {
        if (IsIconRetryTick(tick)) retried += std::to_wstring(tick) + L" ";
    }
    EXPECT_EQ(retried, L"2 5 10 ");
}

// Gives a fixed friendly name for exactly one folder path and declines every other, so the
// remaining cases keep their plain display names.
class KnownFolders : public UserData::ShellFolderNames {
public:
    bool FriendlyName(std::wstring_view path, std::wstring& name) const override {
        if (path != L"C:\\Users\\me\\Documents") return false;
        name = L"我的文档";
        return true;
    }
};

// Both cases of the extension are cut off; a folder named ".lnk" is no shortcut and keeps it; a
// file named just ".lnk" counts as a shortcut but keeps its text; a folder with an empty name at a
// drive root shows its folder; the known folder shows its friendly name.
TEST(SideListRules, RowTextsAreDisplayNamesWithoutTheShortcutExtension) {
    struct Case {
        UserData::ItemRef item;
        const wchar_t* text;
        bool shortcut;
    };
    const Case cases[] = {
        {UserData::ItemRef(L"报告.lnk", L"C:\\Users\\me\\Desktop", 1, 0, 0, Search::ItemFile), L"报告", true},
        {UserData::ItemRef(L"Tools.LNK", L"C:\\x", 1, 0, 0, Search::ItemFile), L"Tools", true},
        {UserData::ItemRef(L"Folder.lnk", L"C:\\x", 0, 0, 0, Search::ItemFolder), L"Folder.lnk", false},
        {UserData::ItemRef(L".lnk", L"C:\\x", 1, 0, 0, Search::ItemFile), L".lnk", true},
        {UserData::ItemRef(L"notes.txt", L"C:\\x", 1, 0, 0, Search::ItemFile), L"notes.txt", false},
        {UserData::ItemRef(L"", L"D:\\", 0, 0, 0, Search::ItemFolder), L"D:\\", false},
        {UserData::ItemRef(L"Documents", L"C:\\Users\\me", 0, 0, 0, Search::ItemFolder), L"我的文档", false},
    };
    const KnownFolders known;
    for (const Case& c : cases) {
        // The full path is streamed into the failure message, as the expected texts alone may
        // repeat.
        EXPECT_EQ(SideListText(c.item, &known), c.text) << c.item.FullPath();
        EXPECT_EQ(IsShortcutItem(c.item), c.shortcut) << c.item.FullPath();
    }
}

}  // namespace
}  // namespace QOR40Lib::Ui
