/*
 * Feeds a virtual (owner-data) list view from a row source: text, icon and shortcut overlay come
 * on demand through LVN_GETDISPINFOW, pinned rows are drawn bold, and type-ahead and info tips
 * read the same rows. After the source changes, Refill restores focus, selection and scroll from a
 * Snapshot taken before the change, matching entries by name and folder rather than by row number.
 * Icon answers arrive later tagged with a generation; NewGeneration makes older answers stale, and
 * StoreIcon drops them. RetryShortcutIcons, called repeatedly, asks again for shortcut icons on
 * the visible page on selected ticks.
 */
#include "SideList.h"

#include "ItemTexts.h"
#include "TypeAhead.h"

#include "Favourites.h"
#include "MonitorList.h"

#include "Exception.h"
#include "UpperCase.h"

#include <algorithm>

namespace QOR40Lib::Ui {

namespace {

// Overlay image index given to shortcut rows through INDEXTOOVERLAYMASK.
constexpr int kShortcutOverlay = 2;

// The list-view failures carry no location; the selection ones carry the wrappers' own.
constexpr int kSelectSingleLine = 270;
constexpr int kUnselectAllLine = 285;
constexpr int kSelectItemLine = 308;

// Row -1 applies the state to every row. A zero line reports the failure with no module; any other
// line reports it under ModuleUi.
void SetRowState(HWND list, int row, UINT state, UINT mask, const wchar_t* failure, int line) {
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    if (!SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item))) {
        System::RaiseLastError(failure, line ? System::ModuleUi : System::ModuleNone, line);
    }
}

}  // namespace

size_t FavouritesRows::Rows() const { return list_.Count(); }

// Rows run in reverse record order: with 5 records, row 0 is record 4 and row 4 is record 0. The
// mapping is its own inverse, so RowOf uses it to turn a record index into a row.
int FavouritesRows::RecordOfRow(int row) const { return static_cast<int>(list_.Count()) - 1 - row; }

UserData::ItemRef FavouritesRows::ItemOfRow(size_t row) const {
    return UserData::ItemRef(list_.Record(static_cast<size_t>(RecordOfRow(static_cast<int>(row)))));
}

int32_t& FavouritesRows::IconOfRow(size_t row) {
    return list_.Record(static_cast<size_t>(RecordOfRow(static_cast<int>(row)))).icon;
}

bool FavouritesRows::IsPinnedRow(size_t row) const {
    return (list_.Record(static_cast<size_t>(RecordOfRow(static_cast<int>(row)))).flags & UserData::FavPinned) != 0;
}

int FavouritesRows::RowOf(std::wstring_view name, std::wstring_view folder) const {
    const int index = list_.Find(name, folder);
    return index < 0 ? -1 : RecordOfRow(index);
}

size_t MonitorRows::Rows() const { return list_.ShownRows(); }

size_t MonitorRows::EntryOfRow(size_t row) const { return list_.EntryOfRow(row); }

UserData::ItemRef MonitorRows::ItemOfRow(size_t row) const { return UserData::ItemRef(list_.Row(row)); }

int32_t& MonitorRows::IconOfRow(size_t row) { return list_.Row(row).icon; }

// Rows run from the newest entry, and only the first ShownRows of them are shown: with 10 entries
// and 6 shown, index 2 becomes row 7 and yields -1.
int MonitorRows::RowOf(std::wstring_view name, std::wstring_view folder) const {
    const int index = list_.Find(name, folder);
    if (index < 0) return -1;
    const size_t row = list_.Count() - 1 - static_cast<size_t>(index);
    return row < list_.ShownRows() ? static_cast<int>(row) : -1;
}

// Must run before the other members, which all use hwnd_ and icons_. The callback mask makes the
// control ask for overlay bits through LVN_GETDISPINFOW, answered in OnNotify.
void SideList::Attach(HWND list, ListIcons& icons) {
    hwnd_ = list;
    icons_ = &icons;
    // Shared (LVS_SHAREIMAGELISTS): the system's list is never destroyed by the control.
    ListView_SetImageList(hwnd_, icons.Images(), LVSIL_SMALL);
    ListView_SetCallbackMask(hwnd_, LVIS_OVERLAYMASK);
}

// The shared request counter for this list's id wins when one exists; otherwise the list counts on
// its own.
DWORD SideList::Generation() const {
    IconRequests* requests = icons_ ? icons_->Requests() : nullptr;
    return requests ? requests->Generation(id_) : ownGeneration_;
}

void SideList::NewGeneration() {
    if (IconRequests* requests = icons_ ? icons_->Requests() : nullptr) {
        requests->BumpGeneration(id_);
    } else {
        ++ownGeneration_;
    }
    // The answers to requests still out are dropped from now on: their rows ask again when
    // they are painted.
    for (size_t row = 0; row < source_.Rows(); ++row) {
        int32_t& slot = source_.IconOfRow(row);
        // A slot left pending would wait for an answer StoreIcon now rejects; setting it back to
        // unknown makes the row ask again.
        if (slot == kIconPending) slot = kIconUnknown;
    }
}

SideList::Snapshot SideList::TakeSnapshot() const {
    Snapshot snapshot;
    const int rows = static_cast<int>(source_.Rows());
    snapshot.view.top = TopRow();
    const int focus = FocusedRow();
    // The focus is kept by name and folder, plus its distance from the top row when it is on the
    // page, so the view can be rebuilt after rows move.
    if (focus >= 0 && focus < rows) {
        const UserData::ItemRef item = source_.ItemOfRow(static_cast<size_t>(focus));
        snapshot.focusName.assign(item.Name());
        snapshot.focusFolder.assign(item.Folder());
        snapshot.view.hasEntry = true;
        const int perPage = RowsPerPage();
        if (focus >= snapshot.view.top && focus < snapshot.view.top + perPage) {
            snapshot.view.entryOnPage = true;
            snapshot.view.distance = focus - snapshot.view.top;
        }
    }
    for (const int row : SelectedRows()) {
        // Rows at or past the source's count are skipped, since ItemOfRow has no entry for them.
        if (row >= rows) continue;
        const UserData::ItemRef item = source_.ItemOfRow(static_cast<size_t>(row));
        snapshot.selected.emplace_back(std::wstring(item.Name()), std::wstring(item.Folder()));
    }
    return snapshot;
}

void SideList::Refill(const Snapshot& before, unsigned options) {
    NewGeneration();
    const int count = static_cast<int>(source_.Rows());
    SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
    // These flags change the count without resetting the scroll position or repainting every row;
    // drawing stays off until the state below is rebuilt.
    SetCount(count, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    const int entryRow = before.view.hasEntry ? source_.RowOf(before.focusName, before.focusFolder) : -1;
    // KeepView decides the new top row, the row to focus and whether the old selection is dropped.
    const KeptView kept = KeepView(before.view, entryRow, count, RowsPerPage(), options);
    // The selection follows its entries, not the row numbers they had.
    if (count > 0) {
        // Clears first, then reselects entries, then scrolls, then focuses, so no selection is
        // left over from old row numbers.
        SetRowState(hwnd_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED, L"ListView UnselectAll failed.", kUnselectAllLine);
        if (!kept.clearSelection) SelectRows(before);
        ScrollToTop(kept.top);
        if (kept.focus >= 0) SetRowState(hwnd_, kept.focus, LVIS_FOCUSED, LVIS_FOCUSED, L"ListView SelectItem failed.", kSelectItemLine);
    }
    SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void SideList::SelectRows(const Snapshot& before) {
    for (const auto& [name, folder] : before.selected) {
        const int row = source_.RowOf(name, folder);
        if (row >= 0) SetRowState(hwnd_, row, LVIS_SELECTED, LVIS_SELECTED, L"ListView SelectItem failed.", kSelectItemLine);
    }
}

// Unlike Refill, keeps nothing: the count changes with no flags, and the selection and focus are
// cleared.
void SideList::Reset() {
    NewGeneration();
    SetCount(static_cast<int>(source_.Rows()), 0);
    if (source_.Rows() > 0) {
        SetRowState(hwnd_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED, L"ListView UnselectAll failed.", kUnselectAllLine);
    }
    InvalidateRect(hwnd_, nullptr, TRUE);
}

// Rows outside the source are ignored; otherwise the row becomes the only selected one, gains the
// focus, and is scrolled into view.
void SideList::ShowRow(int row) {
    const int count = static_cast<int>(source_.Rows());
    if (row < 0 || row >= count) return;
    SetRowState(hwnd_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED, L"ListView UnselectAll failed.", kUnselectAllLine);
    SetRowState(hwnd_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, L"ListView SelectSingleItem failed.",
                kSelectSingleLine);
    ScrollToTop(TopShowingRow(row, TopRow(), RowsPerPage(), count));
}

void SideList::SetCount(int count, DWORD flags) {
    if (!ListView_SetItemCountEx(hwnd_, count, flags)) {
        System::RaiseLastError(L"ListView SetItemCountEx failed.", System::ModuleNone, 0);
    }
}

// ListView_Scroll takes pixels, so the row difference is multiplied by the height of row 0: from
// top 3 to top 10 with 20-pixel rows it scrolls 140. Nothing happens on an empty source, when the
// top is already right, or when the rectangle can't be read.
void SideList::ScrollToTop(int top) {
    const int current = TopRow();
    if (top == current || source_.Rows() == 0) return;
    RECT bounds{};
    bounds.left = LVIR_BOUNDS;
    if (!SendMessageW(hwnd_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&bounds))) return;
    const int height = bounds.bottom - bounds.top;
    if (height > 0) ListView_Scroll(hwnd_, 0, (top - current) * height);
}

std::vector<int> SideList::SelectedRows() const {
    std::vector<int> rows;
    // Each call continues after the last found row until -1, so rows come in ascending order.
    for (int row = ListView_GetNextItem(hwnd_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(hwnd_, row, LVNI_SELECTED)) {
        rows.push_back(row);
    }
    return rows;
}

int SideList::FocusedRow() const { return ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED); }

int SideList::TopRow() const { return ListView_GetTopIndex(hwnd_); }

int SideList::RowsPerPage() const { return ListView_GetCountPerPage(hwnd_); }

bool SideList::OnNotify(NMHDR& header, LRESULT& result) {
    switch (header.code) {
    case LVN_GETDISPINFOW: {
        LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(header).item;
        result = 0;
        // Rows outside the source are answered with nothing, so a count that is briefly out of
        // step never reads past the source.
        if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= source_.Rows()) return true;
        const UserData::ItemRef ref = source_.ItemOfRow(static_cast<size_t>(item.iItem));
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
            textBuffer_ = SideListText(ref, known_);
            // lstrcpynW cuts the text to the control's buffer size.
            lstrcpynW(item.pszText, textBuffer_.c_str(), item.cchTextMax);
        }
        if (item.mask & LVIF_IMAGE) item.iImage = icons_->IconFor(id_, item.iItem, ref, source_.IconOfRow(static_cast<size_t>(item.iItem)));
        if (item.mask & LVIF_STATE) {
            // Claiming the whole overlay mask and clearing it first means only shortcuts get an
            // overlay.
            item.stateMask |= LVIS_OVERLAYMASK;
            item.state &= ~LVIS_OVERLAYMASK;
            if (IsShortcutItem(ref)) item.state |= INDEXTOOVERLAYMASK(kShortcutOverlay);
        }
        return true;
    }
    case NM_CUSTOMDRAW: {
        // Without a bold font the control draws by default. Prepaint asks for per-row
        // notifications; each pinned row then gets the bold font and CDRF_NEWFONT.
        if (!boldFont_) return false;
        auto& draw = reinterpret_cast<NMLVCUSTOMDRAW&>(header);
        if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
            result = CDRF_NOTIFYITEMDRAW;
            return true;
        }
        if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            const size_t row = draw.nmcd.dwItemSpec;
            result = CDRF_DODEFAULT;
            if (row < source_.Rows() && source_.IsPinnedRow(row)) {
                SelectObject(draw.nmcd.hdc, boldFont_);
                result = CDRF_NEWFONT;
            }
            return true;
        }
        result = CDRF_DODEFAULT;
        return true;
    }
    case LVN_BEGINLABELEDITW: {
        // Renaming goes through the rename command; in-place editing is refused. A click that
        // started it while every row was selected leaves every row selected.
        const size_t rows = source_.Rows();
        if (rows > 0 && static_cast<size_t>(ListView_GetSelectedCount(hwnd_)) == rows) {
            ListView_SetItemState(hwnd_, -1, LVIS_SELECTED, LVIS_SELECTED);
        }
        // TRUE from LVN_BEGINLABELEDITW is what cancels the edit.
        result = TRUE;
        return true;
    }
    case LVN_GETINFOTIPW:
        OnInfoTip(reinterpret_cast<NMLVGETINFOTIPW&>(header));
        result = 0;
        return true;
    case LVN_ODFINDITEMW:
        // The result is the matching row, or -1.
        result = OnFindItem(reinterpret_cast<NMLVFINDITEMW&>(header));
        return true;
    }
    return false;
}

void SideList::OnInfoTip(NMLVGETINFOTIPW& tip) {
    if (!tip.pszText || tip.cchTextMax <= 0) return;
    // The tip is blanked first, so rows outside the source show an empty tip.
    tip.pszText[0] = L'\0';
    if (tip.iItem < 0 || static_cast<size_t>(tip.iItem) >= source_.Rows()) return;
    // The entry's own copy: the tip looks at the disk.
    const std::wstring text = InfoTipText(source_.ItemOfRow(static_cast<size_t>(tip.iItem)).OwnedCopy());
    lstrcpynW(tip.pszText, text.c_str(), tip.cchTextMax);
}

int SideList::OnFindItem(const NMLVFINDITEMW& find) {
    const int rows = static_cast<int>(source_.Rows());
    // Only string and partial searches are handled; any other search, no text or an empty list
    // gives -1.
    if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz || rows == 0) return -1;
    TypeAheadQuery query;
    query.typed = find.lvfi.psz;
    query.start = find.iStart;
    query.wrap = (find.lvfi.flags & LVFI_WRAP) != 0;
    query.partial = (find.lvfi.flags & LVFI_PARTIAL) != 0;
    return FindTypedRow(query, rows, [this](int row) -> std::wstring_view {
        // The text is kept in a member so the returned view stays valid after the lambda returns,
        // until the next row is read.
        findBuffer_ = SideListText(source_.ItemOfRow(static_cast<size_t>(row)), known_);
        return findBuffer_;
    });
}

bool SideList::PaintEmptyHint() {
    // Paints only when a hint is set and the source is empty; true tells the caller the paint is
    // handled, even when BeginPaint gives no DC.
    if (!emptyHint_ || source_.Rows() != 0) return false;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd_, &paint);
    if (!dc) return true;
    RECT client;
    GetClientRect(hwnd_, &client);
    FillRect(dc, &client, GetSysColorBrush(IsWindowEnabled(hwnd_) ? COLOR_WINDOW : COLOR_BTNFACE));
    RECT text = client;
    text.left += 2 * GetSystemMetrics(SM_CXEDGE);
    // The text is inset by the edges and kept clear of the vertical scroll bar.
    text.right -= GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL);
    text.top += GetSystemMetrics(SM_CYEDGE);
    HFONT font = hintFont_ ? hintFont_ : reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, emptyHint_, -1, &text, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
    if (oldFont) SelectObject(dc, oldFont);
    EndPaint(hwnd_, &paint);
    return true;
}

bool SideList::StoreIcon(const IconResult& result) {
    const int row = result.row;
    // An answer from an older generation, or for a row that no longer exists, is dropped with
    // false.
    if (result.generation != Generation() || row < 0 || static_cast<size_t>(row) >= source_.Rows()) return false;
    const UserData::ItemRef item = source_.ItemOfRow(static_cast<size_t>(row));
    source_.IconOfRow(static_cast<size_t>(row)) = icons_->ItemSlotValue(result, item.Name(), item.IsFolder());
    ListView_RedrawItems(hwnd_, row, row);
    return true;
}

void SideList::RetryShortcutIcons() {
    std::map<std::wstring, int> seen;
    const int rows = static_cast<int>(source_.Rows());
    const int top = TopRow();
    // One row past the page is included so a partly shown last row is covered.
    const int end = std::min(rows, top + RowsPerPage() + 1);
    for (int row = std::max(0, top); row < end; ++row) {
        const UserData::ItemRef item = source_.ItemOfRow(static_cast<size_t>(row));
        if (!IsShortcutItem(item)) continue;
        // A shortcut whose icon is resolved shows it; one that shows the placeholder (asked and
        // not answered, or failed) is asked again.
        int32_t& icon = source_.IconOfRow(static_cast<size_t>(row));
        // Negative slots and the placeholder icon go on; any other resolved icon is left alone.
        if (icon >= 0 && icon != icons_->Document()) continue;
        std::wstring key = System::UpperCased(item.FullPath());
        const auto known = shortcutTicks_.find(key);
        // A shortcut's tick count starts at 1 and grows by 1 each call, capped one past
        // kLastIconRetryTick; on a retry tick its slot goes back to unknown and the redraw asks
        // again.
        const int ticks = known == shortcutTicks_.end() ? 1 : std::min(known->second + 1, kLastIconRetryTick + 1);
        if (IsIconRetryTick(ticks)) {
            icon = kIconUnknown;
            ListView_RedrawItems(hwnd_, row, row);
        }
        seen.emplace(std::move(key), ticks);
    }
    // Only shortcuts seen on this page keep a count; any that scrolled away or resolved start
    // again at 1.
    shortcutTicks_.swap(seen);
}

}  // namespace QOR40Lib::Ui
