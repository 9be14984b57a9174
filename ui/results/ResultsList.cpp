/*
 * Shows a ResultSet in a one-column owner-data list view: the list holds only a row count, and
 * asks for texts, tips and type-ahead matches through the notifications that OnNotify routes here.
 * In a folder browse away from a drive root, row 0 is a ".." up row, so every mapping between rows
 * and items goes through ItemOfRow and RowOfItem. Rows are painted entirely in custom draw, into
 * one reused off-screen buffer, with a layout from LayoutRow and icons from ListIcons, which are
 * cached per item in itemIcons_. Create must run first, and RebuildStyle remakes fonts and row
 * heights for a DPI. Each new or refilled set bumps the icon generation, so answers that arrive
 * late are dropped.
 */
#include "ResultsList.h"

#include "ItemTexts.h"
#include "KnownFolders.h"
#include "MainResources.h"
#include "ResultStatus.h"
#include "TypeAhead.h"
#include "WindowDpi.h"

#include "DpiScale.h"

#include "Exception.h"
#include "ItemRef.h"
#include "PathUtil.h"

#include <shellapi.h>

#include <algorithm>

namespace QOR40Lib::Ui {

namespace {

// Lines of the original user-interface wrappers, which the list errors carry.
constexpr int kFontErrorLine = 93;
constexpr int kSelectSingleErrorLine = 270;
constexpr int kUnselectAllErrorLine = 285;

// The width of the dummy image lists whose height sets the row height.
constexpr int kDummyImageWidth = 1200;
// The overlay image for shortcut rows, passed through INDEXTOOVERLAYMASK in PaintRow.
constexpr int kShortcutOverlay = 2;
// Up to this many selected rows are deselected one by one.
constexpr int kFewSelected = 64;

// A line of 0 reports no module; any other line reports the UI module together with that line.
[[noreturn]] void RaiseList(const wchar_t* text, int line) {
    const WORD module = line ? static_cast<WORD>(System::ModuleUi) : static_cast<WORD>(System::ModuleNone);
    System::Raise(new System::Exception(text, 0), module, line);
}

// Row -1 sets the state on every row at once, which DeselectAll and the label-edit handler rely
// on; the call returns false when the list refuses the change.
bool SetRowState(HWND list, int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.stateMask = mask;
    item.state = state;
    return SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) != 0;
}

// Changes the colour of the stock DC brush, so no brush is created or freed for each fill.
void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
    SetDCBrushColor(dc, colour);
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

int TextWidth(HDC dc, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// The rectangle is taken by value because DrawTextW takes a non-const rectangle.
void DrawLine(HDC dc, std::wstring_view text, RECT rect, UINT format) {
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect,
              format | DT_SINGLELINE | DT_NOPREFIX | DT_TOP);
}

}  // namespace

// The default state gives an empty text, for which OnPaint draws only the background.
const wchar_t* EmptyListText(EmptyListState state) {
    switch (state) {
    case EmptyListState::Searching: return L"正在搜索，请稍候...";
    case EmptyListState::NothingFound: return L"没有找到符合条件的项目。";
    case EmptyListState::CacheNotReady: return L"正在准备搜索缓存，准备好后即可搜索。";
    default: return L"";
    }
}

void ResultsList::Create(HWND parent) {
    // LVS_OWNERDATA keeps only the count inside the list. LVS_SHAREIMAGELISTS leaves the image
    // lists, which this class owns, in place when the list goes. LVS_EDITLABELS lets an edit
    // begin, which OnNotify then cancels.
    constexpr DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_REPORT |
                            LVS_OWNERDATA | LVS_EDITLABELS | LVS_SHAREIMAGELISTS | LVS_SHOWSELALWAYS;
    hwnd_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", style, 0, 0, 0, 0, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlId)),
                            GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"CreateWindowEx failed.");
    DragAcceptFiles(hwnd_, TRUE);
    ListView_SetExtendedListViewStyle(hwnd_, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = const_cast<wchar_t*>(L"搜索结果");
    column.cx = 400;
    column.fmt = LVCFMT_LEFT;
    if (ListView_InsertColumn(hwnd_, 0, &column) < 0) RaiseList(L"ListView InsertColumn failed.", 0);
    // Loaded before RebuildStyle, which reads the icon size from the system image list.
    icons_.Load();
    RebuildStyle(WindowDpi(parent));
}

void ResultsList::RebuildStyle(UINT dpi) {
    dpi_ = dpi;
    // The rows' icons are the system small icons, whose size follows the system's DPI.
    int iconWidth = 16;
    int iconHeight = 16;
    // Without an image list, or when its size cannot be read, rows assume 16-pixel icons.
    if (!icons_.Images() || !ImageList_GetIconSize(icons_.Images(), &iconWidth, &iconHeight)) iconHeight = 16;
    iconSize_ = iconHeight;
    upIcon_.Reset(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_UPFOLDER),
                                                IMAGE_ICON, iconSize_, iconSize_, 0)));
    // The up icon gets its own one-image list, so PaintRow can draw it with the same
    // ImageList_Draw styles as item icons.
    upImages_.Reset(ImageList_Create(iconSize_, iconSize_, ILC_COLOR32 | ILC_MASK, 1, 0));
    if (upImages_ && upIcon_) ImageList_AddIcon(upImages_.Get(), upIcon_.Get());

    LOGFONTW logFont{};
    LOGFONTW guiFont{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(guiFont), &guiFont);
    if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(logFont), &logFont, 0)) logFont = guiFont;
    // The character set of the user's interface font: an icon-title face without the user's
    // script (a Latin face on a Chinese system, as Wine reports it) is then mapped to one with it.
    logFont.lfCharSet = guiFont.lfCharSet;
    // The system's font is made for the system's DPI; the list's for the DPI of its monitor.
    logFont.lfHeight = RescaleDpi(logFont.lfHeight, SystemDpi(), dpi_);
    UniqueFont font(CreateFontIndirectW(&logFont));
    logFont.lfWeight = FW_BOLD;
    UniqueFont bold(CreateFontIndirectW(&logFont));
    // Both fonts are made before either replaces the current ones, so a failure raises while the
    // old fonts are still in place.
    if (!font || !bold) {
        System::Raise(new System::Win32Exception(GetLastError(), L"CreateFontIndirect failed"), System::ModuleUi,
                      kFontErrorLine);
    }
    HDC dc = GetDC(hwnd_);
    HGDIOBJ old = SelectObject(dc, font.Get());
    TEXTMETRICW metrics{};
    // The height is measured with the new font, and the row heights below are built from it.
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
    textHeight_ = metrics.tmHeight;
    font_ = std::move(font);
    boldFont_ = std::move(bold);
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);

    // A list view takes its row height from its small image list, so these lists of the two
    // heights, never drawn, make the rows basic or detailed.
    basicHeights_.Reset(ImageList_Create(kDummyImageWidth, RowHeight(textHeight_, false, iconSize_), ILC_COLOR, 1, 0));
    detailedHeights_.Reset(ImageList_Create(kDummyImageWidth, RowHeight(textHeight_, true, iconSize_), ILC_COLOR, 1, 0));
    if (!basicHeights_ || !detailedHeights_) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"ImageList_Create failed.");
    // Re-applies the current mode, so the newly built height list takes effect.
    SetDetailed(detailed_);
}

void ResultsList::SetDetailed(bool detailed) {
    detailed_ = detailed;
    // Everything is repainted, since every row changes height.
    ListView_SetImageList(hwnd_, detailed ? detailedHeights_.Get() : basicHeights_.Get(), LVSIL_SMALL);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

// Widths under 20 are raised to 20.
void ResultsList::SetColumnWidth(int width) { ListView_SetColumnWidth(hwnd_, 0, width > 20 ? width : 20); }

// Example: a browse with 5 items and the up row has 6 rows; with no set there are 0.
int ResultsList::RowCount() const { return set_ ? static_cast<int>(set_->Count()) + (upItem_ ? 1 : 0) : 0; }

// Gives -1 for the up row and for any row outside the set: with an up row, row 0 gives -1 and row
// 1 gives item 0.
int ResultsList::ItemOfRow(int row) const {
    if (!set_) return -1;
    const int item = row - (upItem_ ? 1 : 0);
    return item >= 0 && static_cast<size_t>(item) < set_->Count() ? item : -1;
}

// Items of a new set reuse old indices, so the cached slots are dropped. The generation bump makes
// answers to older requests fail the check in OnIconReady.
void ResultsList::NewGeneration() {
    if (icons_.Requests()) icons_.Requests()->BumpGeneration(kIconListResults);
    itemIcons_.clear();
}

void ResultsList::SetCount(int count) {
    if (!ListView_SetItemCountEx(hwnd_, count, 0)) RaiseList(L"ListView SetItemCountEx failed.", 0);
}

void ResultsList::Reset() {
    // Down to no rows and back: the selection, the focus and the list's item cache go with the
    // rows. (Deselecting every row of a large owner-data list one by one, as some list
    // implementations do for a "deselect all", costs seconds for a million rows.)
    SetCount(0);
    SetCount(RowCount());
}

void ResultsList::DeselectAll() {
    const int selected = static_cast<int>(ListView_GetSelectedCount(hwnd_));
    if (selected <= 0) return;
    // Below kFewSelected the rows are collected first and deselected afterwards, so the
    // LVNI_SELECTED walk never runs over rows whose state is changing. A single selected row that
    // has the focus is taken without a walk.
    if (selected < kFewSelected) {
        std::vector<int> rows;
        const int focused = ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED);
        if (selected == 1 && focused >= 0 && (ListView_GetItemState(hwnd_, focused, LVIS_SELECTED) & LVIS_SELECTED)) {
            rows.push_back(focused);
        } else {
            for (int row = ListView_GetNextItem(hwnd_, -1, LVNI_SELECTED); row >= 0;
                 row = ListView_GetNextItem(hwnd_, row, LVNI_SELECTED)) {
                rows.push_back(row);
            }
        }
        for (const int row : rows) {
            if (!SetRowState(hwnd_, row, 0, LVIS_SELECTED)) RaiseList(L"ListView UnselectAll failed.", kUnselectAllErrorLine);
        }
        return;
    }
    // Otherwise one message with row -1 clears the selection of the whole list.
    if (!SetRowState(hwnd_, -1, 0, LVIS_SELECTED)) RaiseList(L"ListView UnselectAll failed.", kUnselectAllErrorLine);
}

void ResultsList::SelectRow(int row, bool scroll) {
    // Rows outside the list are ignored, so callers may pass a computed row without checking it.
    if (row < 0 || row >= RowCount()) return;
    DeselectAll();
    if (!SetRowState(hwnd_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED)) {
        RaiseList(L"ListView SelectSingleItem failed.", kSelectSingleErrorLine);
    }
    // Sets the selection mark, the anchor for a later Shift selection.
    ListView_SetSelectionMark(hwnd_, row);
    if (scroll && !ListView_EnsureVisible(hwnd_, row, FALSE)) RaiseList(L"ListView EnsureVisible failed.", 0);
}

void ResultsList::Show(std::unique_ptr<Search::ResultSet> set, const ShowPlacement& placement) {
    set_ = std::move(set);
    // A drive root gets no up row.
    upItem_ = set_ && set_->kind == Search::ModeFolderBrowse && !System::PathUtil::IsDriveRoot(set_->text);
    NewGeneration();
    Reset();
    const int rows = RowCount();
    if (rows == 0) return;
    // The first item row skips the up row, unless the up row is the only row.
    const int firstItemRow = upItem_ && set_->Count() > 0 ? 1 : 0;

    // Placement order: first the same item pointer, then a saved top row with a focused path, then
    // that top row itself, and otherwise the first item row.
    if (placement.item) {
        for (size_t i = 0; i < set_->Count(); ++i) {
            if (set_->At(i) == placement.item) {
                SelectRow(RowOfItem(i), true);
                return;
            }
        }
    }
    if (placement.usePosition) {
        // The saved top row is clamped to the rows: 50 with 10 rows gives 9, and -3 gives 0.
        const int top = placement.topIndex < 0 ? 0 : placement.topIndex < rows ? placement.topIndex : rows - 1;
        ScrollToTop(top);
        if (!placement.focusedPath.empty()) {
            std::wstring folder, name;
            // The path is split into folder and name, which are compared without regard to case;
            // the name length is checked first, as a cheap filter.
            System::PathUtil::SplitPath(placement.focusedPath, folder, name);
            for (size_t i = 0; i < set_->Count(); ++i) {
                const Search::ResultItem& item = *set_->At(i);
                if (item.nameLength == name.size() && System::EqualNoCase(std::wstring_view(item.name, item.nameLength), name) &&
                    System::EqualNoCase(item.folder, folder)) {
                    SelectRow(RowOfItem(i), false);
                    return;
                }
            }
        }
        SelectRow(top, false);
        return;
    }
    SelectRow(firstItemRow, true);
}

void ResultsList::ScrollToTop(int row) {
    // Past the end first, then back: the row becomes the top row when the list has rows after it.
    ListView_EnsureVisible(hwnd_, RowCount() - 1, FALSE);
    ListView_EnsureVisible(hwnd_, row, FALSE);
}

void ResultsList::Clear() {
    set_.reset();
    upItem_ = false;
    NewGeneration();
    // Clear may run before Create, while there is no window yet.
    if (hwnd_) SetCount(0);
}

std::vector<size_t> ResultsList::SelectedItems() const {
    std::vector<size_t> items;
    if (!set_) return items;
    const int selected = static_cast<int>(ListView_GetSelectedCount(hwnd_));
    if (selected <= 0) return items;
    // With an up row, selecting all rows still yields every item, because the up row has no item.
    if (selected == RowCount()) {
        // Everything (Ctrl+A): no need to walk a million rows through the list.
        items.reserve(set_->Count());
        for (size_t i = 0; i < set_->Count(); ++i) items.push_back(i);
        return items;
    }
    // One selected row is nearly always the focused one: found without walking the rows (a
    // walk of an owner-data list costs a look at every row before the selection).
    const int focused = ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED);
    if (selected == 1 && focused >= 0 && (ListView_GetItemState(hwnd_, focused, LVIS_SELECTED) & LVIS_SELECTED)) {
        if (const int item = ItemOfRow(focused); item >= 0) items.push_back(static_cast<size_t>(item));
        return items;
    }
    items.reserve(static_cast<size_t>(selected));
    for (int row = ListView_GetNextItem(hwnd_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(hwnd_, row, LVNI_SELECTED)) {
        const int item = ItemOfRow(row);
        // Rows without an item, such as the up row, are skipped.
        if (item >= 0) items.push_back(static_cast<size_t>(item));
    }
    return items;
}

// Gives -1 when the up row is focused or no row is.
int ResultsList::FocusedItem() const { return ItemOfRow(ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED)); }

bool ResultsList::UpItemFocused() const { return upItem_ && ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED) == 0; }

int ResultsList::TopRow() const { return ListView_GetTopIndex(hwnd_); }

// Keeps the set but rebuilds its rows; an item index past the end of the set selects the first
// item row instead.
void ResultsList::Refill(size_t item) {
    NewGeneration();
    Reset();
    if (!set_ || RowCount() == 0) return;
    if (item < set_->Count()) {
        SelectRow(RowOfItem(item), true);
    } else {
        SelectRow(upItem_ && set_->Count() > 0 ? 1 : 0, true);
    }
}

void ResultsList::FocusItem(size_t item) {
    if (set_ && item < set_->Count()) SelectRow(RowOfItem(item), true);
}

ResultsList::SelectionTotals ResultsList::Totals() const {
    SelectionTotals totals;
    if (!set_) return totals;
    const int selected = static_cast<int>(ListView_GetSelectedCount(hwnd_));
    // Row 0 is checked only when there is an up row, because it is not an item.
    const bool upSelected = upItem_ && (ListView_GetItemState(hwnd_, 0, LVIS_SELECTED) & LVIS_SELECTED);
    // Fewer than two items need no sizes: the summary is shown from two on.
    if (selected - (upSelected ? 1 : 0) < 2) {
        totals.count = static_cast<size_t>(selected > 0 ? selected - (upSelected ? 1 : 0) : 0);
        return totals;
    }
    for (const size_t item : SelectedItems()) {
        ++totals.count;
        // Sizes are summed in KB, the unit that SelectionStatusText takes.
        totals.kilobytes += set_->At(item)->size;
    }
    return totals;
}

void ResultsList::SetHeaderText(const std::wstring& text) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = const_cast<wchar_t*>(text.c_str());
    ListView_SetColumn(hwnd_, 0, &column);
}

void ResultsList::SetEmptyState(EmptyListState state) {
    if (state == emptyState_) return;
    emptyState_ = state;
    // The empty-state text is shown only while there are no rows, so only then is a repaint
    // needed.
    if (RowCount() == 0) InvalidateRect(hwnd_, nullptr, TRUE);
}

void ResultsList::SetShowCreated(bool created) {
    if (created == showCreated_) return;
    showCreated_ = created;
    // Dates appear only on detailed rows.
    if (detailed_) InvalidateRect(hwnd_, nullptr, FALSE);
}

bool ResultsList::OnNotify(NMHDR* header, LRESULT& result) {
    switch (header->code) {
    case NM_CUSTOMDRAW:
        result = OnCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(header));
        return true;
    case LVN_GETINFOTIPW:
        OnInfoTip(*reinterpret_cast<NMLVGETINFOTIPW*>(header));
        result = 0;
        return true;
    case LVN_ODFINDITEMW:
        result = OnFindItem(*reinterpret_cast<NMLVFINDITEMW*>(header));
        return true;
    case LVN_BEGINLABELEDITW: {
        // Renaming goes through the rename command; an edit started over a full selection
        // leaves the full selection.
        const bool allSelected = RowCount() > 0 && static_cast<int>(ListView_GetSelectedCount(hwnd_)) == RowCount();
        // Re-applies the selected state to every row; the TRUE result always cancels the edit
        // itself.
        if (allSelected) SetRowState(hwnd_, -1, LVIS_SELECTED, LVIS_SELECTED);
        result = TRUE;
        return true;
    }
    case LVN_GETDISPINFOW: {
        LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
            const int index = ItemOfRow(item.iItem);
            if (index >= 0) {
                const Search::ResultItem& r = *set_->At(static_cast<size_t>(index));
                // The name is copied into the list's buffer and cut at cchTextMax.
                lstrcpynW(item.pszText, std::wstring(r.name, r.nameLength).c_str(), item.cchTextMax);
            } else {
                lstrcpynW(item.pszText, upItem_ && item.iItem == 0 ? L".." : L"", item.cchTextMax);
            }
        }
        result = 0;
        return true;
    }
    }
    return false;
}

LRESULT ResultsList::OnCustomDraw(NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        // Colours are worked out once per paint pass; a disabled list uses the button-face
        // background.
        colours_ = DeriveRowColours(GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_HIGHLIGHTTEXT),
                                    GetSysColor(IsWindowEnabled(hwnd_) ? COLOR_WINDOW : COLOR_BTNFACE));
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        const int row = static_cast<int>(draw.nmcd.dwItemSpec);
        RECT bounds{};
        // LVM_GETITEMRECT reads the kind of rectangle it should return from the left field.
        bounds.left = LVIR_BOUNDS;
        if (!SendMessageW(hwnd_, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds))) {
            return CDRF_SKIPDEFAULT;
        }
        const int width = bounds.right - bounds.left;
        const int height = bounds.bottom - bounds.top;
        // The row is painted at the origin of the buffer and copied across in one BitBlt; when
        // there is no buffer, it is painted straight onto the list's DC.
        if (HDC buffer = width > 0 && height > 0 ? RowBuffer(draw.nmcd.hdc, width, height) : nullptr) {
            PaintRow(buffer, row, RECT{0, 0, width, height});
            BitBlt(draw.nmcd.hdc, bounds.left, bounds.top, width, height, buffer, 0, 0, SRCCOPY);
        } else {
            PaintRow(draw.nmcd.hdc, row, bounds);
        }
        // CDRF_SKIPDEFAULT: the list draws nothing of the row itself.
        return CDRF_SKIPDEFAULT;
    }
    }
    return CDRF_DODEFAULT;
}

HDC ResultsList::RowBuffer(HDC target, int width, int height) {
    // The buffer only grows: a smaller row reuses the top-left part of the larger bitmap.
    if (!rowDc_ || width > rowBufferSize_.cx || height > rowBufferSize_.cy) {
        // The DC is freed first, so the old bitmap is no longer selected into any DC when it is
        // replaced.
        rowDc_.Reset();
        rowBitmap_.Reset(CreateCompatibleBitmap(target, width, height));
        // After a failure there is no DC, so the next row tries again and, until one is made, rows
        // are painted directly.
        if (!rowBitmap_) return nullptr;
        rowDc_.Reset(CreateCompatibleDC(target));
        if (!rowDc_) return nullptr;
        SelectObject(rowDc_.Get(), rowBitmap_.Get());
        rowBufferSize_ = SIZE{width, height};
    }
    return rowDc_.Get();
}

int ResultsList::ItemIcon(int row, size_t item) {
    const auto found = itemIcons_.find(item);
    // The slot starts as kIconUnknown for an item with no entry; IconFor may change it to
    // kIconPending when it sends a per-item request.
    int slot = found != itemIcons_.end() ? found->second : kIconUnknown;
    const UserData::ItemRef ref(*set_, item);
    const int icon = icons_.IconFor(kIconListResults, row, ref, slot);
    // Unknown slots are not stored, so the map holds only items that were asked for or answered.
    if (slot != kIconUnknown) itemIcons_[item] = slot;
    return icon;
}

void ResultsList::PaintRow(HDC dc, int row, const RECT& bounds) {
    const int item = ItemOfRow(row);
    const bool isUp = upItem_ && row == 0;
    // Rows beyond the set are only filled with the background.
    if (item < 0 && !isUp) {
        FillSolid(dc, bounds, colours_.back);
        return;
    }
    const UINT state = ListView_GetItemState(hwnd_, row, LVIS_SELECTED | LVIS_FOCUSED);
    const bool selected = (state & LVIS_SELECTED) != 0;
    const bool listFocus = GetFocus() == hwnd_;

    const Search::ResultItem* record = isUp ? nullptr : set_->At(static_cast<size_t>(item));
    std::wstring_view name = isUp ? std::wstring_view(L"..") : std::wstring_view(record->name, record->nameLength);
    const bool shortcut = !isUp && record->kind != Search::ItemFolder && IsShortcutName(name);
    // A shortcut loses the 4 characters of ".lnk" from its shown name and gets the overlay below.
    if (shortcut) name.remove_suffix(4);

    HGDIOBJ oldFont = SelectObject(dc, font_.Get());
    SetBkMode(dc, TRANSPARENT);

    RowLayoutInput input;
    input.bounds = bounds;
    input.textHeight = textHeight_;
    input.detailed = detailed_;
    input.dpi = dpi_;
    input.iconSize = iconSize_;
    std::wstring sizeText;
    if (!isUp && !shortcut) {
        // record->size counts KB while KilobyteText takes bytes, so 3 becomes 3,072 bytes and "3
        // KB"; the up row and shortcuts show no size.
        sizeText = KilobyteText(static_cast<uint64_t>(record->size) * 1024);
        input.sizeWidth = TextWidth(dc, sizeText);
    }
    std::wstring dateText;
    if (detailed_ && !isUp && record->kind != Search::ItemFolder) {
        const uint32_t time = showCreated_ ? record->created : record->modified;
        // A time of 0 draws no date.
        if (time != 0) dateText = DateTimeText(time);
        if (!dateText.empty()) input.dateWidth = TextWidth(dc, dateText);
    }
    // LayoutRow places the name, size, date, location, highlight and separator from the measured
    // widths.
    const RowLayout layout = LayoutRow(input);

    if (selected) {
        // A selected row fills the background to the left of and below the highlight separately,
        // then fills the highlight itself.
        FillSolid(dc, RECT{bounds.left, bounds.top, layout.highlight.left, bounds.bottom}, colours_.back);
        FillSolid(dc, RECT{layout.highlight.left, layout.highlight.bottom, bounds.right, bounds.bottom}, colours_.back);
        FillRect(dc, &layout.highlight, GetSysColorBrush(listFocus ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    } else {
        FillSolid(dc, bounds, colours_.back);
    }
    FillSolid(dc, layout.separator, colours_.separator);
    if ((state & LVIS_FOCUSED) && listFocus) DrawFocusRect(dc, &layout.highlight);

    UINT iconStyle = ILD_TRANSPARENT;
    // Icons on selected rows are blended, less strongly while the list has the focus.
    if (selected) iconStyle |= listFocus ? ILD_BLEND25 : ILD_BLEND50;
    if (isUp) {
        if (upImages_) ImageList_Draw(upImages_.Get(), 0, dc, layout.icon.x, layout.icon.y, iconStyle);
    } else {
        if (shortcut) iconStyle |= INDEXTOOVERLAYMASK(kShortcutOverlay);
        ImageList_Draw(icons_.Images(), ItemIcon(row, static_cast<size_t>(item)), dc, layout.icon.x, layout.icon.y,
                       iconStyle);
    }

    const COLORREF nameColour = selected ? (listFocus ? colours_.highlightText : colours_.unfocusedSelection)
                                         : colours_.text;
    const COLORREF otherColour = selected ? (listFocus ? colours_.highlightText : colours_.unfocusedSelection)
                                          : colours_.secondary;
    SetTextColor(dc, nameColour);
    DrawLine(dc, name, layout.name, DT_LEFT | DT_END_ELLIPSIS);
    SetTextColor(dc, otherColour);
    if (layout.showSize) DrawLine(dc, sizeText, layout.size, DT_RIGHT);
    if (layout.showLine2 && !isUp) {
        if (layout.showDate) DrawLine(dc, dateText, layout.date, DT_RIGHT);
        const std::wstring location = KnownFolderLabels::System().LocationText(record->folder);
        // The location is shortened within the path when it does not fit.
        DrawLine(dc, location, layout.location, DT_LEFT | DT_PATH_ELLIPSIS);
    }
    SelectObject(dc, oldFont);
}

void ResultsList::OnInfoTip(NMLVGETINFOTIPW& tip) {
    if (!tip.pszText || tip.cchTextMax <= 0) return;
    // The tip is emptied first, so a row without an item shows no tip.
    tip.pszText[0] = L'\0';
    std::wstring text;
    if (upItem_ && tip.iItem == 0) {
        text = UpItemTipText(set_->text);
    } else if (const int item = ItemOfRow(tip.iItem); item >= 0) {
        text = InfoTipText(UserData::ItemRef(*set_, static_cast<size_t>(item)));
    }
    lstrcpynW(tip.pszText, text.c_str(), tip.cchTextMax);
}

int ResultsList::OnFindItem(const NMLVFINDITEMW& find) {
    // Only string searches are answered; any other search, or an empty list, gives -1, meaning not
    // found.
    if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz || RowCount() == 0) return -1;
    TypeAheadQuery query;
    query.typed = find.lvfi.psz;
    query.start = find.iStart;
    query.wrap = (find.lvfi.flags & LVFI_WRAP) != 0;
    query.partial = (find.lvfi.flags & LVFI_PARTIAL) != 0;
    return FindTypedRow(query, RowCount(), [this](int row) -> std::wstring_view {
        // The up row is matched as "..".
        if (upItem_ && row == 0) return L"..";
        const Search::ResultItem& r = *set_->At(static_cast<size_t>(ItemOfRow(row)));
        return std::wstring_view(r.name, r.nameLength);
    });
}

bool ResultsList::OnPaint() {
    // Returning false leaves the painting of rows to the list, through custom draw.
    if (RowCount() > 0) return false;
    const wchar_t* text = EmptyListText(emptyState_);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd_, &paint);
    if (!dc) return true;
    RECT client;
    GetClientRect(hwnd_, &client);
    const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
    FillSolid(dc, client, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    if (text[0]) {
        RECT header{};
        if (HWND headerWindow = ListView_GetHeader(hwnd_)) GetWindowRect(headerWindow, &header);
        // The text starts 8 pixels in from the sides and 8 pixels below the header's height.
        RECT area{client.left + 8, client.top + (header.bottom - header.top) + 8, client.right - 8, client.bottom};
        HGDIOBJ old = SelectObject(dc, font_.Get());
        SetBkMode(dc, TRANSPARENT);
        // The text colour comes from the normal window colours even when the list is disabled.
        SetTextColor(dc, DeriveRowColours(GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_HIGHLIGHTTEXT),
                                          GetSysColor(COLOR_WINDOW)).secondary);
        DrawTextW(dc, text, -1, &area, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
    }
    EndPaint(hwnd_, &paint);
    return true;
}

bool ResultsList::OnNavigationKey(WPARAM key) {
    // With Shift, Ctrl or Alt held, the key is left to the list's own handling.
    if (GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
    const int rows = RowCount();
    if (rows == 0) return false;
    const int focused = ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED);
    const int top = ListView_GetTopIndex(hwnd_);
    const int page = std::max(1, static_cast<int>(ListView_GetCountPerPage(hwnd_)));
    int target = focused;
    switch (key) {
    case VK_UP: target = focused > 0 ? focused - 1 : 0; break;
    case VK_DOWN: target = focused + 1; break;
    case VK_HOME: target = 0; break;
    case VK_END: target = rows - 1; break;
    case VK_NEXT: {
        // To the last row of the page; from there, a page further.
        const int bottom = top + page - 1;
        // Example: a top row of 10 and 20 rows per page give a bottom of 29. From row 15, Page
        // Down goes to 29, and from 29 it goes to 48, clamped to the last row.
        target = focused < bottom ? bottom : focused + page - 1;
        break;
    }
    // Page Up goes to the top row, and from the top row one page further up: from 10 with 20 rows
    // per page it goes to -9, clamped to 0.
    case VK_PRIOR: target = focused > top ? top : focused - (page - 1); break;
    default: return false;
    }
    // With no focused row, Up and Down go to row 0.
    if (focused < 0 && (key == VK_UP || key == VK_DOWN)) target = 0;
    target = std::clamp(target, 0, rows - 1);
    SelectRow(target, true);
    return true;
}

bool ResultsList::OnTypedChar(wchar_t c) {
    // Characters below a space, and characters typed with Ctrl or Alt held, are not treated as
    // typed text.
    if (c < L' ' || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0 || RowCount() == 0) return false;
    const DWORD now = GetTickCount();
    // A pause longer than twice the double-click time starts a new text.
    if (now - typedAt_ > GetDoubleClickTime() * 2) typed_.clear();
    typedAt_ = now;
    typed_ += c;
    const int focused = ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED);
    NMLVFINDITEMW find{};
    find.lvfi.flags = LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP;
    find.lvfi.psz = typed_.c_str();
    // The first character looks from the row after the focused one, later ones from it.
    find.iStart = focused < 0 ? 0 : typed_.size() == 1 ? focused + 1 : focused;
    // Past the last row, the search starts over at row 0.
    if (find.iStart >= RowCount()) find.iStart = 0;
    const int row = OnFindItem(find);
    if (row >= 0 && row != focused) SelectRow(row, true);
    return true;
}

void ResultsList::OnIconReady(const IconResult& result) {
    if (result.kind == IconRequestKind::Extension) {
        // The extension's icon does not depend on the rows; every row of it is painted again.
        if (icons_.StoreExtension(result)) InvalidateRect(hwnd_, nullptr, FALSE);
        return;
    }
    // Per-item answers from an older generation belong to the rows of another set, and are
    // dropped.
    if (!icons_.Requests() || result.generation != icons_.Requests()->Generation(kIconListResults)) return;
    const int item = ItemOfRow(result.row);
    if (item < 0) return;
    const Search::ResultItem& record = *set_->At(static_cast<size_t>(item));
    const int value = icons_.ItemSlotValue(result, std::wstring_view(record.name, record.nameLength),
                                           record.kind == Search::ItemFolder);
    // A skipped lookup forgets the slot, so the row asks again when it is next painted.
    if (value == kIconUnknown) {
        itemIcons_.erase(static_cast<size_t>(item));
        return;
    }
    itemIcons_[static_cast<size_t>(item)] = value;
    // Only the row that was answered is redrawn.
    ListView_RedrawItems(hwnd_, result.row, result.row);
}

}  // namespace QOR40Lib::Ui
