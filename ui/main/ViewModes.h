// The view modes of the main window and the sort orders the user can pick, as tables the
// window, its menus and its tests read. Window-free.
//
// A view mode is what the window shows (the search box's results or one browsing category);
// it is not the SearchMode of a request, which the table maps it to.
#pragma once

#include "SearchRequest.h"

#include <windows.h>

#include <cstdint>

namespace QOR40Lib::Ui {

enum ViewMode : int {
    ModeSearch = 1,
    ModeMusic = 2,
    ModeShowAll = 3,
    ModeVideo = 4,
    ModePictures = 5,
    ModePrograms = 6,
    ModeDownloads = 7,
    ModeDocuments = 8,
};

struct ViewModeInfo {
    ViewMode mode;
    UINT command;                   // menu, accelerator and toolbar command
    Search::SearchMode searchMode;  // what a run of the mode asks the search thread for
    const wchar_t* tooltip;
    const wchar_t* caption;         // toolbar button caption, nullptr for none
    const wchar_t* chevronText;     // item text of the mode toolbar's chevron menu
};

// In the order of the mode toolbar, which Ctrl+Tab and Ctrl+Shift+Tab walk.
constexpr int kViewModeCount = 8;
extern const ViewModeInfo kViewModes[kViewModeCount];

// A stored mode outside 1 to 8 reads as ModeSearch.
ViewMode ValidViewMode(int stored);
// Position of a mode in the table.
int ViewModeIndex(ViewMode mode);
const ViewModeInfo& ViewModeOf(ViewMode mode);
// The mode of a command 171 to 178, or nullptr.
const ViewModeInfo* ViewModeOfCommand(UINT command);
// The next (or previous) mode in table order, wrapping at either end.
ViewMode NextViewMode(ViewMode mode, bool backwards);
// The browsing modes (music, video, pictures, programs, documents, downloads), which remember
// the focused item and top row of their list between visits and runs.
bool KeepsListPosition(ViewMode mode);

struct SortOrderInfo {
    int16_t order;              // the sort command id; SortRandom for the random order
    const wchar_t* headerName;  // "按名称" ...
};
// The eight menu orders in menu order, then random.
constexpr int kSortOrderCount = 9;
extern const SortOrderInfo kSortOrders[kSortOrderCount];
bool IsSortCommand(UINT command);

// The first results column's header: "排列 %s" with the order's name while a set with items is
// shown, else "搜索结果".
std::wstring ResultsHeaderText(int16_t order, bool setWithItemsShown);

// Rank cannot order a folder browse or show-all (they carry no ranks): the message and caption
// the window shows instead, or nullptr when the order may be applied.
struct SortRefusal {
    const wchar_t* text;
    const wchar_t* caption;
};
const SortRefusal* RefuseSort(int16_t order, Search::SearchMode shownKind);

}  // namespace QOR40Lib::Ui
