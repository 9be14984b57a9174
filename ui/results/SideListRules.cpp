/*
 * Window-free rules the side lists apply around a refill, a change report and painting: they turn
 * a remembered position, a row count and option flags into a top row, a focus row and a selection
 * reset, decide whether a change report waits, and shape a row's text. Nothing here keeps state or
 * touches a window, so every answer follows from the arguments alone. MonitorKeepOptions yields
 * flags in the form KeepView takes.
 */
#include "SideListRules.h"

#include "ListIcons.h"

#include "ItemRef.h"
#include "UpperCase.h"

#include <algorithm>

namespace QOR40Lib::Ui {

namespace {
// Compared with EqualNoCase, so ".lnk" matches as well; its length is what gets cut off the text.
constexpr std::wstring_view kShortcutExtension = L".LNK";
// Together with the quiet spell: a report more than 50 ms and less than 2000 ms after the last
// taken one waits, so 30 ms is taken, 500 ms waits and 2500 ms is taken.
constexpr DWORD kBurstMs = 50;          // reports this close to the last taken one are taken too
constexpr DWORD kQuietSpellMs = 2000;   // after a burst, reports wait this long
}  // namespace

// An empty list gets the default view (top 0, no focus, nothing cleared); a page under one row
// counts as one row.
KeptView KeepView(const RememberedView& before, int entryRow, int count, int perPage, unsigned options) {
    KeptView kept;
    if (count <= 0) return kept;
    if (perPage < 1) perPage = 1;
    // The top of the last full page: 50 rows at 10 a page give 40; a list shorter than a page
    // gives 0.
    const int lastTop = std::max(0, count - perPage);
    // R: the entry's row now; when it is gone, the remembered top row, which then gets the focus.
    const int rememberedTop = std::clamp(before.top, 0, count - 1);
    const int row = entryRow >= 0 && entryRow < count ? entryRow : rememberedTop;
    // The fallback row is only used as focus when an entry had the focus; otherwise focus stays
    // -1.
    kept.focus = before.hasEntry ? row : -1;

    if (options & ScrollToFirst) {
        kept.top = 0;
        if (options & FocusFirstRow) {
            kept.clearSelection = true;
            kept.focus = 0;
        }
        return kept;
    }
    int top = before.top;
    // Example: top 20, entry at distance 9, now at row 31, which is off rows 20 to 29, so top
    // becomes 22; an entry that was off the page becomes the top row itself.
    if ((options & KeepPlace) && !(row >= top && row < top + perPage)) {
        top = row - (before.entryOnPage ? before.distance : 0);
    }
    // Snapping looks at the remembered top, not the computed one: on a 10-row page top 5 or an
    // entry at row 9 give 0; top 10 or row 10 do not.
    if (!(options & NoSnap)) {
        if (before.top > 0 && before.top < perPage) top = 0;
        if (row < perPage) top = 0;
    }
    kept.top = std::clamp(top, 0, lastTop);
    return kept;
}

unsigned MonitorKeepOptions(bool engaged, bool pointerOverScrollBar, bool entryAdded) {
    if (engaged) return pointerOverScrollBar ? (KeepTopRow | NoSnap) : KeepPlace;
    return ScrollToFirst | (entryAdded ? FocusFirstRow : 0u);
}

int TopShowingRow(int row, int top, int perPage, int count) {
    if (perPage < 1 || count <= 0) return top;
    const int low = top + perPage / 4;
    const int high = top + perPage * 3 / 4;
    if (row >= low && row <= high) return top;
    return std::clamp(row - perPage / 2, 0, std::max(0, count - perPage));
}

// Any of the three conditions makes a report wait at once; with no report taken before, the timing
// window never applies.
bool ListChangeBusy(const ListChangeConditions& conditions) {
    if (conditions.waitCursorPending || conditions.mouseButtonDown || conditions.menuOrModalOpen) return true;
    return conditions.reportTaken && conditions.sinceLastTaken > kBurstMs && conditions.sinceLastTaken < kQuietSpellMs;
}

bool IsIconRetryTick(int ticksSinceAppeared) {
    return ticksSinceAppeared == 2 || ticksSinceAppeared == 5 || ticksSinceAppeared == kLastIconRetryTick;
}

bool IsShortcutItem(const UserData::ItemRef& item) { return !item.IsFolder() && IsShortcutName(item.Name()); }

std::wstring SideListText(const UserData::ItemRef& item, const UserData::ShellFolderNames* known) {
    std::wstring text = item.DisplayName(known);
    // The suffix is checked on the shown text, which a known folder name may have replaced; a text
    // of exactly ".lnk" is not shortened.
    if (IsShortcutItem(item) && text.size() > kShortcutExtension.size() &&
        System::EqualNoCase(std::wstring_view(text).substr(text.size() - kShortcutExtension.size()), kShortcutExtension)) {
        text.resize(text.size() - kShortcutExtension.size());
    }
    return text;
}

}  // namespace QOR40Lib::Ui
