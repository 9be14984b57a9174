// The results list (control 202): an owner-data list view over the shown ResultSet, one
// full-width column whose rows the list paints itself (custom draw), one line per item in basic
// view and two in detailed view.
//
// Rows and items. A folder browse of a folder that is not a drive root shows the UpItem ("..",
// the up icon) as row 0, and every item then sits one row lower: row = item + 1. Everything that
// speaks of rows (tips, selection, icons, type-ahead, focus) goes through RowOfItem/ItemOfRow,
// and the UpItem is never part of the selected items, whatever the list's selection holds.
//
// Generations. Every refill and re-sort bumps the list's icon generation (IconRequests), so an
// icon answer for the rows before it is dropped and never lands on a moved row; the per-row
// icon map is cleared at the same time.
//
// Main thread only. The main window owns the list object, hands it every set it shows and
// routes the list's notifications and paint to it.
#pragma once

#include "GdiHolders.h"
#include "IconWorker.h"
#include "ListIcons.h"
#include "ResultSet.h"
#include "RowStyle.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace QOR40Lib::Ui {

// What the list paints while it has no rows.
enum class EmptyListState {
    Idle,           // nothing asked yet
    Searching,      // a search is under way
    NothingFound,   // the last search found nothing
    CacheNotReady,  // the search cache is being built
};
const wchar_t* EmptyListText(EmptyListState state);

// Where the focus goes when a set is shown, in this order of preference: the item the set
// names (its focus or remembered item), the position remembered for a browsing mode, else the
// first real row.
struct ShowPlacement {
    const Search::ResultItem* item = nullptr;
    bool usePosition = false;
    int topIndex = 0;           // remembered top row
    std::wstring focusedPath;   // remembered focused item's full path ("" for none)
};

class ResultsList {
public:
    static constexpr int kControlId = 202;

    // Creates the list view as a child of parent with its styles, extended styles and column,
    // and builds its fonts, image lists and colours; raises "CreateWindowEx failed." or the
    // error of the failing call.
    void Create(HWND parent);
    HWND Handle() const { return hwnd_; }
    void SetIconRequests(IconRequests* requests) { icons_.SetRequests(requests); }
    ListIcons& Icons() { return icons_; }

    // Fonts (the icon-title font and its bold copy), row heights, image lists and colours; at
    // creation and after a settings or theme change.
    void RebuildStyle(UINT dpi);
    HFONT ListFont() const { return font_.Get(); }
    HFONT BoldListFont() const { return boldFont_.Get(); }
    // The height of a row in the current view, and the icons' size.
    int RowHeightNow() const { return RowHeight(textHeight_, detailed_, iconSize_); }
    int IconSize() const { return iconSize_; }

    // Basic or detailed view; sets the row height.
    void SetDetailed(bool detailed);
    bool Detailed() const { return detailed_; }
    // The single column's width (the window's layout gives it).
    void SetColumnWidth(int width);

    // Takes the set and shows it: UpItem, row count, cleared selection and item cache, then the
    // focus and selection of `placement`.
    void Show(std::unique_ptr<Search::ResultSet> set, const ShowPlacement& placement);
    // Forgets the shown set and empties the list.
    void Clear();
    Search::ResultSet* Shown() const { return set_.get(); }
    bool HasItems() const { return set_ && set_->Count() > 0; }
    bool HasUpItem() const { return upItem_; }
    int RowCount() const;

    // The item of a row (-1 for the UpItem and rows beyond the items) and the row of an item.
    int ItemOfRow(int row) const;
    int RowOfItem(size_t item) const { return static_cast<int>(item) + (upItem_ ? 1 : 0); }
    // The selected items in row order, never the UpItem.
    std::vector<size_t> SelectedItems() const;
    // The focused item, or -1 (also when the UpItem has the focus).
    int FocusedItem() const;
    bool UpItemFocused() const;
    // The top row of the visible page.
    int TopRow() const;

    // After the shown set was re-sorted: a new generation, the item cache and icon map
    // cleared, the row count set again, `item` focused and selected (the first real row when it
    // is out of range).
    void Refill(size_t item);
    // Focuses, selects and scrolls to the item.
    void FocusItem(size_t item);

    // The selected items' count and, from two items on, their total size in KB (the UpItem
    // does not count).
    struct SelectionTotals {
        size_t count = 0;
        uint64_t kilobytes = 0;
    };
    SelectionTotals Totals() const;

    // The first column's header text.
    void SetHeaderText(const std::wstring& text);
    // The text painted while the list has no rows.
    void SetEmptyState(EmptyListState state);
    // Which date the rows show: the created time while sorted by creation, else modified.
    void SetShowCreated(bool created);

    // The list's notifications: custom draw, info tip, find item, label edit start; false when
    // it is not one of them.
    bool OnNotify(NMHDR* header, LRESULT& result);
    // WM_PAINT of the subclassed list: true when the list is empty and its text was painted.
    bool OnPaint();
    // Keys of the subclassed list that move the focus (arrows, pages, Home, End, without Shift,
    // Ctrl or Alt) and typed characters (type-ahead): handled here with the cost of the rows
    // they touch, where a list view of a million owner-data rows may visit every row per key.
    // True when handled.
    bool OnNavigationKey(WPARAM key);
    bool OnTypedChar(wchar_t c);
    // UM_ICONREADY for list 202.
    void OnIconReady(const IconResult& result);

private:
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW& draw);
    HDC RowBuffer(HDC target, int width, int height);
    void PaintRow(HDC dc, int row, const RECT& bounds);
    void OnInfoTip(NMLVGETINFOTIPW& tip);
    int OnFindItem(const NMLVFINDITEMW& find);
    void SetCount(int count);
    void Reset();
    void DeselectAll();
    void SelectRow(int row, bool scroll);
    void ScrollToTop(int row);
    void NewGeneration();
    int ItemIcon(int row, size_t item);

    HWND hwnd_ = nullptr;
    std::unique_ptr<Search::ResultSet> set_;
    bool upItem_ = false;
    bool detailed_ = false;
    bool showCreated_ = false;
    EmptyListState emptyState_ = EmptyListState::Idle;

    UniqueFont font_;
    UniqueFont boldFont_;
    int textHeight_ = 0;
    UINT dpi_ = 96;
    int iconSize_ = 16;
    UniqueImageList basicHeights_;
    UniqueImageList detailedHeights_;
    UniqueIcon upIcon_;
    UniqueImageList upImages_;  // the up icon, drawn blended like the system's
    RowColours colours_{};
    ListIcons icons_;
    std::unordered_map<size_t, int> itemIcons_;  // per item of the shown set: index or kIconPending
    // Rows are painted off screen and copied in one step: no flicker, and one transfer to the
    // screen per row instead of one per text and fill.
    UniqueBitmap rowBitmap_;
    UniqueMemoryDc rowDc_;
    SIZE rowBufferSize_{};
    std::wstring typed_;  // type-ahead: the characters typed so far
    DWORD typedAt_ = 0;   // and when the last one came
};

}  // namespace QOR40Lib::Ui
