// The window-free rules of the two side lists (search monitor, favourites): where the view goes
// when a list is refilled, when a change report must wait, which rows a shortcut icon is
// retried on, and the text a row shows.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace QOR40Lib::UserData {
class ItemRef;
class ShellFolderNames;
}  // namespace QOR40Lib::UserData

namespace QOR40Lib::Ui {

// How a refill keeps the view (combinable as the lists use them).
enum ViewKeepOption : unsigned {
    KeepTopRow = 0x01,     // the remembered top row stays the top row
    KeepPlace = 0x02,      // the top row stays while the entry is on its page, else the entry
                           // keeps its distance from the top
    NoSnap = 0x04,         // no snapping of a top row on the first page to row 0
    ScrollToFirst = 0x08,  // the list shows row 0; the focus follows the remembered entry
    FocusFirstRow = 0x10,  // with ScrollToFirst: every selection cleared, row 0 focused
};

// What a list looked like before its model changed.
struct RememberedView {
    int top = 0;               // the top row
    bool hasEntry = false;     // an entry had the focus (it is remembered by itself)
    bool entryOnPage = false;  // ... and its row lay on the visible page
    int distance = 0;          // ... at this distance from the top row
};

struct KeptView {
    int top = 0;                  // the row to scroll to the top
    int focus = -1;               // the row that gets the focus, -1 for none
    bool clearSelection = false;  // every selection is cleared first
};

// The view after a refill. entryRow: the remembered entry's row now (-1 when it is gone; the
// remembered top row then gets the focus); count: rows now; perPage: rows on a page.
KeptView KeepView(const RememberedView& before, int entryRow, int count, int perPage, unsigned options);

// The options of the search-monitor list by the user's engagement (the main window is active
// and the list has the focus or the pointer): engaged over the vertical scroll bar keep-top and
// no-snap, engaged elsewhere keep-place, not engaged the first row (focused after an addition).
unsigned MonitorKeepOptions(bool engaged, bool pointerOverScrollBar, bool entryAdded);

// The top row that shows row in the middle of the page, unless it already lies between 25 % and
// 75 % of the page starting at top (then top is kept).
int TopShowingRow(int row, int top, int perPage, int count);

// Whether a change report must wait (the listener answers busy and the notifier calls again a
// second later).
struct ListChangeConditions {
    bool waitCursorPending = false;
    bool mouseButtonDown = false;
    bool menuOrModalOpen = false;  // a context menu is tracked or a modal window of the program
                                   // (dialog, message box, shell window) is open
    bool reportTaken = false;      // a report was taken before ...
    DWORD sinceLastTaken = 0;      // ... this many milliseconds ago
};
bool ListChangeBusy(const ListChangeConditions& conditions);

// The ticks of timer 2 after a shortcut row appeared on which its placeholder icon is resolved
// again: the 2nd, 5th and 10th. After the 10th it is left alone.
bool IsIconRetryTick(int ticksSinceAppeared);
inline constexpr int kLastIconRetryTick = 10;

// Files whose name ends in ".LNK" (case ignored).
bool IsShortcutItem(const UserData::ItemRef& item);
// The text of a side-list row: the display name, without ".LNK" for a shortcut (a name that is
// nothing but the extension keeps it).
std::wstring SideListText(const UserData::ItemRef& item, const UserData::ShellFolderNames* known);

// The confirmation texts of clearing a side list (caption "Zorvex", warning icon, OK/Cancel).
inline constexpr wchar_t kClearFavouritesText[] = L"从收藏夹移除所有项目吗？";
inline constexpr wchar_t kClearMonitorText[] = L"从搜索监视器移除所有项目吗？";
// What the empty search-monitor list shows instead of rows.
inline constexpr wchar_t kMonitorEmptyHint[] = L"搜索监视器自动查找新的更改文件。";

}  // namespace QOR40Lib::Ui
