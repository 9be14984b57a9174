/*
 * Works out which command ids to strip from the program's item menus, strips them together with
 * any separators left stranded, sets the pin item's text, and picks the blocked-folder region for
 * a list and view mode. A caller takes the id list from ItemMenuRemovals or SelectionMenuRemovals
 * and hands it to RemoveMenuItems on the loaded popup, so the separator tidying always runs after
 * the removals it depends on.
 */
#include "ItemMenus.h"

#include "MainResources.h"

namespace QOR40Lib::Ui::Actions {

namespace {

// An out-of-range position makes GetMenuItemInfoW fail, so it reads as "not a separator".
bool IsSeparatorAt(HMENU popup, int position) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE;
    return GetMenuItemInfoW(popup, static_cast<UINT>(position), TRUE, &item) && (item.fType & MFT_SEPARATOR);
}

}  // namespace

// Results rows drop all four side-list entry commands, monitor entries drop drive display and
// pinning, and favourites keep everything; the two rules below then apply to every list.
std::vector<UINT> ItemMenuRemovals(const ItemMenuFacts& facts) {
    std::vector<UINT> ids;
    switch (facts.list) {
    case ActionList::Results:
        ids = {IDM_REMOVEENTRIES, IDM_CLEARLIST, IDM_SHOWDRIVES, IDM_PINENTRIES};
        break;
    case ActionList::Monitor:
        ids = {IDM_SHOWDRIVES, IDM_PINENTRIES};
        break;
    case ActionList::Favourites:
        break;
    }
    if (facts.resultsFolderBrowse || facts.resultsShowAll) ids.push_back(IDM_BLOCKFOLDER);
    // A folder is not browsed to its parent, and a folder browse already shows the parent.
    if (facts.isFolder || facts.resultsFolderBrowse) ids.push_back(IDM_ITEMBROWSE);
    return ids;
}

std::vector<UINT> SelectionMenuRemovals(const ItemMenuFacts& facts) {
    switch (facts.list) {
    case ActionList::Results:
        return {IDM_REMOVEENTRIES, IDM_PINENTRIES};
    case ActionList::Monitor:
        return {IDM_PINENTRIES};
    case ActionList::Favourites:
        break;
    }
    return {};
}

void RemoveMenuItems(HMENU popup, const std::vector<UINT>& ids) {
    // An id that is absent, or already removed, makes DeleteMenu fail, and that result is ignored.
    for (const UINT id : ids) DeleteMenu(popup, id, MF_BYCOMMAND);
    // From the end: a separator goes when it is last, first, or follows another separator.
    for (int position = GetMenuItemCount(popup) - 1; position >= 0; --position) {
        if (!IsSeparatorAt(popup, position)) continue;
        // Re-read on every pass, because earlier deletions shrink the menu.
        const int count = GetMenuItemCount(popup);
        if (position == count - 1 || position == 0 || IsSeparatorAt(popup, position - 1)) {
            DeleteMenu(popup, static_cast<UINT>(position), MF_BYPOSITION);
        }
    }
}

void SetPinText(HMENU popup, bool pinned) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_STRING;
    // MENUITEMINFOW takes a non-const pointer, but setting MIIM_STRING only reads the text.
    item.dwTypeData = const_cast<wchar_t*>(pinned ? kUnpinText : kPinText);
    // FALSE selects by command id; if the pin item was removed, the call fails and nothing
    // changes.
    SetMenuItemInfoW(popup, IDM_PINENTRIES, FALSE, &item);
}

// The monitor and favourites lists ignore the mode; show-all, and any mode not listed, fall
// through to BlockAllRegions.
UserData::BlockRegion BlockRegionFor(ActionList list, ViewMode mode) {
    if (list == ActionList::Monitor) return UserData::BlockMonitorList;
    if (list == ActionList::Favourites) return UserData::BlockFavourites;
    switch (mode) {
    case ModeMusic:
        return UserData::BlockMusic;
    case ModeVideo:
        return UserData::BlockVideo;
    case ModePictures:
        return UserData::BlockPictures;
    case ModePrograms:
        return UserData::BlockPrograms;
    case ModeDocuments:
        return UserData::BlockDocuments;
    case ModeDownloads:
        return UserData::BlockDownloads;
    case ModeSearch:
        return UserData::BlockCustomSearch;
    case ModeShowAll:
        break;
    }
    return UserData::BlockAllRegions;
}

}  // namespace QOR40Lib::Ui::Actions
