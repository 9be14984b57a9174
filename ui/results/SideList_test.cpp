// The side lists as real list views over the real models: reverse order, the 100-row monitor
// view, display info, bold pinned favourites, the empty-list hint, view keeping on refill, the
// selection that follows its entries, and the list generation.
#include "SideList.h"

#include "Favourites.h"
#include "MonitorList.h"

#include "ListTestSupport.h"
#include "UiTestSupport.h"
#include "Window.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <memory>
#include <string>

namespace QOR40Lib::Ui {
namespace {

namespace UiTest = QOR40Lib::Ui::Test;

// The value the fixed clock starts from, so the favourites' use stamps do not follow real time.
constexpr LONGLONG kNow = 1'800'000'000;
// Registered once per Host; the same class serves every test window.
constexpr wchar_t kHostClass[] = L"ZorvexSideListTestHost";

// A top-level window holding one side list, answering its notifications as the main window
// does and painting the hint through the list's own paint.
class Host : public Window {
public:
    // The order matters: the list needs its window, its one column and the subclass before Attach,
    // and a single row must exist before its height can be measured.
    Host(SideListSource& source, int id, ListIcons& icons) : view_(id, source) {
        RegisterClass(kHostClass, nullptr);
        // Height 0 here: the window is sized once the row height is known.
        Create(0, kHostClass, L"side list", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 260, 0, nullptr, nullptr,
               L"CreateWindowEx failed.");
        HWND list = CreateWindowExW(WS_EX_STATICEDGE, WC_LISTVIEWW, L"",
                                    WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_OWNERDATA |
                                        LVS_SHAREIMAGELISTS | LVS_SHOWSELALWAYS,
                                    0, 0, 240, 10, Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                    GetModuleHandleW(nullptr), nullptr);
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH;
        column.cx = 200;
        ListView_InsertColumn(list, 0, &column);
        // Subclass id 1 with the Host as reference data, so ListProc can reach view_.
        SetWindowSubclass(list, &Host::ListProc, 1, reinterpret_cast<DWORD_PTR>(this));
        view_.Attach(list, icons);
        // Ten rows on a page.
        RECT row{};
        // Owner data: a count of 1 without any data is enough for LVM_GETITEMRECT to have a row to
        // measure.
        ListView_SetItemCountEx(list, 1, 0);
        row.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
        rowHeight_ = row.bottom - row.top;
        // Exactly ten rows fit the list, which the refill test asserts through RowsPerPage.
        SetWindowPos(list, nullptr, 0, 0, 240, rowHeight_ * 10 + 4, SWP_NOZORDER);
        SetWindowPos(Handle(), nullptr, 0, 0, 280, rowHeight_ * 10 + 80, SWP_NOZORDER | SWP_NOMOVE);
        // Replaces the temporary count of 1 with the source's rows.
        view_.Reset();
    }
    ~Host() override { Destroy(); }

    SideList& View() { return view_; }
    HWND List() const { return view_.Handle(); }

    // An owner-data list has no stored texts, so this asks the list for display info, which comes
    // back through OnNotify; texts over 259 characters are truncated.
    std::wstring Text(int row) const {
        wchar_t text[260] = {};
        ListView_GetItemText(List(), row, 0, text, 260);
        return text;
    }

    int Count() const { return ListView_GetItemCount(List()); }

protected:
    // Only notifications of this list go to the SideList; any it declines fall through to the
    // default handling.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY) {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            LRESULT result = 0;
            if (header->hwndFrom == view_.Handle() && view_.OnNotify(*header, result)) return result;
        }
        return Window::HandleMessage(message, wParam, lParam);
    }

private:
    // When PaintEmptyHint paints, the list's own paint is skipped; the subclass is removed as the
    // list is destroyed.
    static LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self) {
        if (message == WM_PAINT && reinterpret_cast<Host*>(self)->view_.PaintEmptyHint()) return 0;
        if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, &Host::ListProc, 1);
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }

    SideList view_;
    int rowHeight_ = 16;
};

// Records what the lists ask of the icon worker instead of resolving anything.
class RecordingIcons : public IconRequests {
public:
    void Enqueue(IconRequest request) override { requests.push_back(std::move(request)); }
    // Index 0 holds the monitor's generation, index 1 the other list's; both start at 0.
    DWORD Generation(int list) const override { return generations[list == kIconListMonitor ? 0 : 1]; }
    // Pre-increments, so the first bump returns 1.
    DWORD BumpGeneration(int list) override { return ++generations[list == kIconListMonitor ? 0 : 1]; }

    std::vector<IconRequest> requests;
    DWORD generations[2] = {};
};

class SideListTest : public testing::Test {
protected:
    // Members are built in declaration order, which the favourites and the monitor need, since
    // they take blocked_ and clock_; SetRequests comes after Load so the lists' icon generation is
    // the recorder's.
    SideListTest() : clock_(kNow), favourites_(blocked_, clock_), monitor_(blocked_) {
        icons_.Load();
        icons_.SetRequests(&requests_);
    }

    // Adds f0.txt to f{count-1}.txt in one folder, each through Use with true.
    void AddFavourites(int count) {
        for (int i = 0; i < count; ++i) {
            favourites_.Use(UserData::ItemRef(L"f" + std::to_wstring(i) + L".txt", L"C:\\docs", 1, 0, 0, Search::ItemFile),
                            true);
        }
    }
    // Adds m{from}.txt up to m{to-1}.txt; the end is excluded.
    void AddMonitorEntries(int from, int to) {
        for (int i = from; i < to; ++i) {
            monitor_.Add(UserData::ItemRef(L"m" + std::to_wstring(i) + L".txt", L"C:\\work", 1, 0, 0, Search::ItemFile));
        }
    }
    static std::wstring FavouriteName(const UserData::Favourites& list, size_t index) { return list.Record(index).name; }

    UserData::BlockedFolders blocked_;
    Testing::FixedClock clock_;
    RecordingIcons requests_;
    ListIcons icons_;
    UserData::Favourites favourites_;
    UserData::MonitorList monitor_;
};

// Five favourites show reversed, row r being record 4 - r; of 150 monitor entries only the newest
// 100 show, so row 0 is m149, row 99 is m50, m60 sits at row 149 - 60 = 89 and m49 is not shown.
TEST_F(SideListTest, RowsShowTheModelInReverseOrderAndTheMonitorItsNewestHundred) {
    AddFavourites(5);
    AddMonitorEntries(0, 150);
    FavouritesRows favouriteRows(favourites_);
    MonitorRows monitorRows(monitor_);
    Host favouritesHost(favouriteRows, SideList::kFavouritesId, icons_);
    Host monitorHost(monitorRows, SideList::kMonitorId, icons_);

    ASSERT_EQ(favouritesHost.Count(), 5);
    for (int row = 0; row < 5; ++row) EXPECT_EQ(favouritesHost.Text(row), FavouriteName(favourites_, 4 - row)) << row;

    ASSERT_EQ(monitorHost.Count(), 100);
    EXPECT_EQ(monitorHost.Text(0), L"m149.txt");
    EXPECT_EQ(monitorHost.Text(99), L"m50.txt");
    EXPECT_EQ(monitorRows.RowOf(L"m60.txt", L"C:\\work"), 89);
    EXPECT_EQ(monitorRows.RowOf(L"m49.txt", L"C:\\work"), -1) << "kept in the model, beyond the shown rows";
}

TEST_F(SideListTest, ShortcutsShowWithoutTheirExtensionAndWithTheShortcutOverlay) {
    monitor_.Add(UserData::ItemRef(L"Editor.lnk", L"C:\\Users\\me\\Desktop", 1, 0, 0, Search::ItemFile));
    monitor_.Add(UserData::ItemRef(L"长城.jpg", L"C:\\图片", 1, 0, 0, Search::ItemFile));
    MonitorRows rows(monitor_);
    Host host(rows, SideList::kMonitorId, icons_);
    struct Case {
        int row;
        const wchar_t* text;
        UINT overlay;
    };
    // Row 0 is the image, added last; the shortcut at row 1 shows its name without the extension
    // and overlay 2.
    const Case cases[] = {{0, L"长城.jpg", 0}, {1, L"Editor", INDEXTOOVERLAYMASK(2)}};
    for (const Case& c : cases) {
        EXPECT_EQ(host.Text(c.row), c.text);
        EXPECT_EQ(ListView_GetItemState(host.List(), c.row, LVIS_OVERLAYMASK), c.overlay) << c.row;
    }
}

TEST_F(SideListTest, TypeAheadFindsRowsByTheirShownNames) {
    for (const wchar_t* name : {L"报告.doc", L"Editor.lnk", L"editorial.txt", L"notes.txt"}) {
        monitor_.Add(UserData::ItemRef(name, L"C:\\w", 1, 0, 0, Search::ItemFile));
    }
    MonitorRows rows(monitor_);
    Host host(rows, SideList::kMonitorId, icons_);
    struct Case {
        const wchar_t* typed;
        UINT flags;
        int start;
        int row;
    };
    // start is the row after which the search begins (-1: from the first row); LVFI_WRAP lets it
    // go on from row 0.
    const Case cases[] = {
        {L"EDITOR", LVFI_STRING | LVFI_PARTIAL, -1, 1},  // "editorial.txt", the longer name
        {L"editor", LVFI_STRING, -1, 1},
        {L"报", LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP, 1, 3},
        {L"x", LVFI_STRING | LVFI_PARTIAL, -1, -1},
    };
    for (const Case& c : cases) {
        LVFINDINFOW find{};
        find.flags = c.flags;
        find.psz = c.typed;
        EXPECT_EQ(ListView_FindItem(host.List(), c.start, &find), c.row) << c.typed;
    }
}

// Timer 2: a shortcut whose icon could not be had yet is asked for again on the 2nd, 5th and
// 10th tick after it appeared, and then left alone.
TEST_F(SideListTest, AShortcutShowingItsPlaceholderIsAskedAgainOnTheSecondFifthAndTenthTick) {
    monitor_.Add(UserData::ItemRef(L"Editor.lnk", L"C:\\Users\\me\\Desktop", 1, 0, 0, Search::ItemFile));
    MonitorRows rows(monitor_);
    Host host(rows, SideList::kMonitorId, icons_);
    // Every request is answered "no icon": the placeholder stays.
    const auto answerAll = [&] {
        // Painting asks for display info, which is what raises the icon requests.
        UpdateWindow(host.List());
        const size_t asked = requests_.requests.size();
        for (const IconRequest& r : requests_.requests) {
            // Icon -1 is a failed lookup, so the row keeps the document placeholder and stays a
            // candidate for retries.
            host.View().StoreIcon(IconResult{r.list, r.row, -1, r.generation, r.kind, r.subject});
        }
        requests_.requests.clear();
        return asked;
    };
    ASSERT_EQ(answerAll(), 1u) << "asked once when it was first painted";
    ASSERT_EQ(rows.IconOfRow(0), icons_.Document());
    std::wstring askedOn;
    // The ticks count from the row's appearance; answerAll after each tick tells whether that tick
    // asked again.
    for (int tick = 1; tick <= 14; ++tick) {
        host.View().RetryShortcutIcons();
        if (answerAll() > 0) askedOn += std::to_wstring(tick) + L" ";
    }
    EXPECT_EQ(askedOn, L"2 5 10 ");
}

TEST_F(SideListTest, PinnedFavouritesAreDrawnInTheBoldFont) {
    AddFavourites(3);
    // Sorting after pinning brings the pinned record to the front on screen, as the last assertion
    // checks.
    favourites_.Pin(favourites_.Find(L"f1.txt", L"C:\\docs"));
    favourites_.Sort();
    FavouritesRows rows(favourites_);
    Host host(rows, SideList::kFavouritesId, icons_);
    LOGFONTW logFont{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(logFont), &logFont);
    logFont.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&logFont);
    host.View().SetBoldFont(bold);

    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ original = GetCurrentObject(dc, OBJ_FONT);
    // Custom draw is simulated by handing OnNotify an item prepaint on a memory DC; the original
    // font is selected again each time, so a bold font left by an earlier row cannot pass for this
    // one.
    for (int row = 0; row < 3; ++row) {
        SelectObject(dc, original);
        NMLVCUSTOMDRAW draw{};
        draw.nmcd.hdr.hwndFrom = host.List();
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.hdc = dc;
        draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
        LRESULT result = 0;
        ASSERT_TRUE(host.View().OnNotify(draw.nmcd.hdr, result));
        const bool pinned = rows.IsPinnedRow(static_cast<size_t>(row));
        EXPECT_EQ(result, pinned ? CDRF_NEWFONT : CDRF_DODEFAULT) << row;
        EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT) == bold, pinned) << row;
    }
    EXPECT_TRUE(rows.IsPinnedRow(0)) << "pinned records come first on screen";
    SelectObject(dc, original);
    DeleteDC(dc);
    // The list does not own the font, so it is taken away from the list before being deleted.
    host.View().SetBoldFont(nullptr);
    DeleteObject(bold);
}

TEST_F(SideListTest, TheEmptyMonitorListPaintsItsHint) {
    MonitorRows rows(monitor_);
    Host host(rows, SideList::kMonitorId, icons_);
    host.View().SetEmptyHint(kMonitorEmptyHint);
    // Counts pixels not of the window colour in the top-left 200 by 40 after a forced repaint;
    // more than 20 means the hint text was drawn.
    const auto inkedPixels = [&] {
        RedrawWindow(host.List(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        HDC dc = GetDC(host.List());
        const COLORREF window = GetSysColor(COLOR_WINDOW);
        int inked = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 200; ++x) {
                if (GetPixel(dc, x, y) != window) ++inked;
            }
        }
        ReleaseDC(host.List(), dc);
        return inked;
    };
    ASSERT_TRUE(UiTest::PumpUntil([&] { return IsWindowVisible(host.List()) != FALSE; }));
    EXPECT_GT(inkedPixels(), 20) << "the hint's text";

    // The snapshot is taken before the model changes, as Refill expects; with one row the list
    // paints itself again.
    const SideList::Snapshot before = host.View().TakeSnapshot();
    monitor_.Add(UserData::ItemRef(L"new.txt", L"C:\\", 1, 0, 0, Search::ItemFile));
    host.View().Refill(before, ScrollToFirst);
    EXPECT_FALSE(host.View().PaintEmptyHint()) << "a list with rows paints itself";
}

// The favourites refilled the way change reports refill them: the view stays where it was and
// the focused and selected entries keep their marks, though every row moved one down.
TEST_F(SideListTest, ARefillKeepsTheViewAndTheMarksOnTheirEntries) {
    // With 50 rows and 10 a page, EnsureVisible puts row 40 on top; ShowRow(25) then finds 25
    // outside rows 42 to 47 and scrolls to 25 - 5 = 20, hence a top above 15.
    AddFavourites(50);
    FavouritesRows rows(favourites_);
    Host host(rows, SideList::kFavouritesId, icons_);
    ASSERT_EQ(host.View().RowsPerPage(), 10);
    ListView_EnsureVisible(host.List(), 49, FALSE);
    host.View().ShowRow(25);
    ListView_SetItemState(host.List(), 27, LVIS_SELECTED, LVIS_SELECTED);
    const int top = host.View().TopRow();
    ASSERT_GT(top, 15);
    const std::wstring focused = host.Text(25);
    const std::wstring selected = host.Text(27);

    struct Case {
        unsigned options;
        int expectedTop;
    };
    // Each Use adds an entry above the rest, moving every row one down: the focused entry goes
    // from 25 to 26, then 27. It stays on the page starting at 20, so KeepPlace keeps that top
    // just as KeepTopRow does.
    const Case cases[] = {{KeepTopRow | NoSnap, top}, {KeepPlace, top}};
    int shift = 0;
    for (const Case& c : cases) {
        const SideList::Snapshot before = host.View().TakeSnapshot();
        const DWORD generation = host.View().Generation();
        favourites_.Use(UserData::ItemRef(L"new" + std::to_wstring(shift) + L".txt", L"C:\\docs", 1, 0, 0, Search::ItemFile),
                        true);
        ++shift;
        host.View().Refill(before, c.options);
        EXPECT_EQ(host.View().Generation(), generation + 1);
        EXPECT_EQ(host.View().TopRow(), c.expectedTop) << c.options;
        EXPECT_EQ(host.View().FocusedRow(), 25 + shift);
        EXPECT_EQ(host.Text(host.View().FocusedRow()), focused);
        const std::vector<int> selectedRows = host.View().SelectedRows();
        // Rows come in ascending order, so the focused entry's row comes before the selected
        // one's.
        ASSERT_EQ(selectedRows.size(), 2u);
        EXPECT_EQ(host.Text(selectedRows[0]), focused);
        EXPECT_EQ(host.Text(selectedRows[1]), selected);
    }

    const SideList::Snapshot before = host.View().TakeSnapshot();
    favourites_.Use(UserData::ItemRef(L"newest.txt", L"C:\\docs", 1, 0, 0, Search::ItemFile), true);
    // After an addition while not engaged: top 0, focus 0, and no selection left.
    host.View().Refill(before, ScrollToFirst | FocusFirstRow);
    EXPECT_EQ(host.View().TopRow(), 0);
    EXPECT_EQ(host.View().FocusedRow(), 0);
    EXPECT_TRUE(host.View().SelectedRows().empty());
}

TEST_F(SideListTest, AnIconOfAnOlderGenerationNeverLandsOnAShiftedRow) {
    monitor_.Add(UserData::ItemRef(L"Tools", L"C:\\", 0, 0, 0, Search::ItemFolder));
    MonitorRows rows(monitor_);
    Host host(rows, SideList::kMonitorId, icons_);
    // A folder is no shortcut, so this asks for nothing; the requests are cleared and the row is
    // repainted to record only the painting's request.
    host.View().RetryShortcutIcons();  // nothing to retry: the row is a folder
    requests_.requests.clear();
    ListView_RedrawItems(host.List(), 0, 0);
    UpdateWindow(host.List());
    ASSERT_EQ(requests_.requests.size(), 1u) << "the folder's own icon is asked for when it is painted";
    const IconRequest asked = requests_.requests.front();
    EXPECT_EQ(asked.subject, L"C:\\Tools");
    // While its request is out the row holds kIconPending, so painting again does not ask twice.
    EXPECT_EQ(rows.IconOfRow(0), kIconPending);

    // An entry added on top moves the folder to row 1: the answer for row 0 is of the old rows.
    const SideList::Snapshot before = host.View().TakeSnapshot();
    // The new entry takes row 0 and pushes the folder to row 1; the refill's new generation turns
    // the pending mark back to unknown so the row asks again.
    monitor_.Add(UserData::ItemRef(L"new.txt", L"C:\\", 1, 0, 0, Search::ItemFile));
    host.View().Refill(before, ScrollToFirst);
    ASSERT_NE(host.View().Generation(), asked.generation);
    EXPECT_EQ(rows.IconOfRow(1), kIconUnknown) << "a request of the old rows is forgotten: the row asks again";
    // Answers row 0 under the old generation; it is refused, so icon 7 never lands on the new file
    // now at row 0.
    IconResult late{SideList::kMonitorId, 0, 7, asked.generation, IconRequestKind::Item, asked.subject};
    EXPECT_FALSE(host.View().StoreIcon(late));
    EXPECT_EQ(rows.IconOfRow(0), kIconUnknown);

    struct Case {
        int icon;
        int stored;
    };
    // A found icon is stored as it is, a failed lookup (-1) stores the folder placeholder, and a
    // skipped row goes back to unknown, to be asked for when painted.
    const Case cases[] = {{7, 7}, {-1, icons_.Folder()}, {kIconRowSkipped, kIconUnknown}};
    for (const Case& c : cases) {
        const IconResult answer{SideList::kMonitorId, 1, c.icon, host.View().Generation(), IconRequestKind::Item, L"C:\\Tools"};
        EXPECT_TRUE(host.View().StoreIcon(answer)) << c.icon;
        EXPECT_EQ(rows.IconOfRow(1), c.stored) << c.icon;
    }
    // With two rows, row 2 does not exist, so the answer is refused.
    const IconResult beyond{SideList::kMonitorId, 2, 7, host.View().Generation(), IconRequestKind::Item, L"C:\\x"};
    EXPECT_FALSE(host.View().StoreIcon(beyond));
}

}  // namespace
}  // namespace QOR40Lib::Ui
