// Which context menu a click on a list opens, what is removed from it before it is shown, and
// which blocked-folder region a "block folder" from it goes to. Window-free apart from the
// menu handles it edits; the menus themselves are resources (MainResources.h).
#pragma once

#include "BlockedFolders.h"
#include "ViewModes.h"

#include <windows.h>

#include <vector>

namespace QOR40Lib::Ui::Actions {

// The list an action came from.
enum class ActionList { Results, Monitor, Favourites };

inline constexpr wchar_t kPinText[] = L"总在最前面";
inline constexpr wchar_t kUnpinText[] = L"取消总在最前面";
inline constexpr wchar_t kExplorerMenuMissingText[] = L"无法找回项目的浏览器菜单";
inline constexpr wchar_t kContextMenuFailedCaption[] = L"右键菜单失败";

// What decides the items of the one-item and several-items menus.
struct ItemMenuFacts {
    ActionList list = ActionList::Results;
    bool isFolder = false;          // the clicked item is a folder
    bool pinned = false;            // the clicked item is a pinned favourite
    bool resultsFolderBrowse = false;  // the results list shows a folder browse
    bool resultsShowAll = false;       // the results list shows show-all
};

// The command ids removed from the one-item menu (148) for these facts.
std::vector<UINT> ItemMenuRemovals(const ItemMenuFacts& facts);
// The same for the several-items menu (225): the side-list entry commands where they do not
// apply (results rows are no entries; search-monitor entries are never pinned).
std::vector<UINT> SelectionMenuRemovals(const ItemMenuFacts& facts);

// Removes the ids from popup, then every separator that would lead, end or double up.
void RemoveMenuItems(HMENU popup, const std::vector<UINT>& ids);
// The pin item reads kUnpinText for a pinned favourite, else kPinText.
void SetPinText(HMENU popup, bool pinned);

// The region a folder blocked from a list goes to: the search-monitor list 8, the favourites
// 9, the results list by the current mode (show-all has none: BlockAllRegions, which the menu
// never offers).
UserData::BlockRegion BlockRegionFor(ActionList list, ViewMode mode);

}  // namespace QOR40Lib::Ui::Actions
