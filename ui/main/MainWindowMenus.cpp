// The context menus of the three lists, the Explorer menu of an item, the item commands that
// the menus and the accelerators send, and dragging items out of a list.
//
// A menu is tracked with TPM_RETURNCMD; its choice comes back to the window as WM_COMMAND from
// the list, so menus, accelerators and keys meet in one command table: HandleItemCommand, then
// the side lists' own commands (remove, clear, show drives, pin). While a menu is tracked,
// timers and change reports wait, and the shell's menu object sees the window's menu messages
// first.
#include "MainWindow.h"

#include "ItemActions.h"
#include "ItemDataObject.h"
#include "MainResources.h"
#include "dialogs/BlockFolderPicker.h"

#include "Exception.h"

#include <windowsx.h>

namespace QOR40Lib::Ui {

using namespace Actions;

namespace {

// The row under a point of the screen, or -1.
int RowAt(HWND list, POINT screen) {
    // The screen point goes into the list's client coordinates before the hit test. Only a hit
    // with LVHT_ONITEM counts, so a point in the empty area gives -1.
    LVHITTESTINFO hit{};
    hit.pt = screen;
    ScreenToClient(list, &hit.pt);
    const int row = ListView_HitTest(list, &hit);
    return row >= 0 && (hit.flags & LVHT_ONITEM) ? row : -1;
}

// Full paths, in the order of the items.
std::vector<std::wstring> PathsOf(const std::vector<UserData::ItemRef>& items) {
    std::vector<std::wstring> paths;
    paths.reserve(items.size());
    for (const UserData::ItemRef& item : items) paths.push_back(item.FullPath());
    return paths;
}

// The folder a command window or a new folder of the item goes to: a folder (or drive root)
// itself, else the folder it lies in.
std::wstring FolderOfItem(const UserData::ItemRef& item, bool folderItself) {
    // A drive root always gives itself, even with folderItself false. A folder gives itself only
    // when folderItself is set; anything else gives its ParentFolder.
    const std::wstring& path = item.FullPath();
    if (IsDriveRoot(path) || (folderItself && item.IsFolder())) return path;
    return ParentFolder(path);
}

}  // namespace

ActionList MainWindow::ListKind(HWND list) const {
    // Any handle that is neither side list counts as the results list.
    if (list == monitorList_) return ActionList::Monitor;
    if (list == favoritesList_) return ActionList::Favourites;
    return ActionList::Results;
}

bool MainWindow::IsItemList(HWND hwnd) const {
    // A null handle is never an item list.
    return hwnd && (hwnd == results_.Handle() || hwnd == monitorList_ || hwnd == favoritesList_);
}

std::optional<UserData::ItemRef> MainWindow::ItemOfRow(HWND list, int row, bool* pinned) {
    // The pinned flag is cleared first, so every early return leaves it false.
    if (pinned) *pinned = false;
    if (row < 0) return std::nullopt;
    if (list == results_.Handle()) {
        const Search::ResultSet* set = results_.Shown();
        // A negative row, or the UpItem, gives no item. A found item is returned as its OwnedCopy.
        const int item = results_.ItemOfRow(row);  // -1 for the UpItem
        if (!set || item < 0) return std::nullopt;
        return UserData::ItemRef(*set, static_cast<size_t>(item)).OwnedCopy();
    }
    SideList* view = SideListOf(list);
    if (!view) return std::nullopt;
    UserData::UserLists& lists = services_.Lists();
    // The row bound, the pinned test and the item read are all done under one hold of the user
    // lists' lock.
    System::ScopedLock lock(lists.Lock());
    const size_t index = static_cast<size_t>(row);
    // A row past the source's row count gives no item.
    if (index >= view->Source().Rows()) return std::nullopt;
    if (pinned) *pinned = view->Source().IsPinnedRow(index);
    return view->Source().ItemOfRow(index).OwnedCopy();
}

int MainWindow::TargetIndexOfRow(HWND list, int row) const {
    // Results rows become item indices (-1 for the UpItem); side-list rows are their own indices.
    return list == results_.Handle() ? results_.ItemOfRow(row) : row;
}

std::vector<UserData::ItemRef> MainWindow::SelectedItems(HWND list) {
    std::vector<UserData::ItemRef> items;
    if (list == results_.Handle()) {
        const Search::ResultSet* set = results_.Shown();
        if (!set) return items;
        // The results list takes its selection as item indices from results_, not as list rows.
        for (const size_t item : results_.SelectedItems()) items.push_back(UserData::ItemRef(*set, item).OwnedCopy());
        return items;
    }
    for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list, row, LVNI_SELECTED)) {
        // A selected side-list row with no item behind it is skipped.
        if (std::optional<UserData::ItemRef> item = ItemOfRow(list, row)) items.push_back(std::move(*item));
    }
    return items;
}

MainWindow::ItemTarget MainWindow::FocusedTarget(HWND list) {
    ItemTarget target;
    target.list = list;
    target.from = ListKind(list);
    // This is the target of an accelerator or key. With no focused row, ItemOfRow gets -1, so item
    // is empty and row keeps its default.
    const int focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
    target.item = ItemOfRow(list, focused);
    if (target.item) target.row = TargetIndexOfRow(list, focused);
    // With nothing selected in a folder browse, the browsed folder is what the commands act on.
    if (list == results_.Handle() && IsFolderBrowseShown() && results_.SelectedItems().empty()) {
        // The folder is set even when a focused item exists, as long as nothing is selected.
        target.folder = results_.Shown()->text;
    }
    return target;
}

void MainWindow::OnListContextMenu(HWND list, LPARAM lParam) {
    // Nothing is done while closing, while a menu is already tracked, over a disabled list, or
    // with Alt held.
    if (closing_ || contextMenuTracked_ || !IsWindowEnabled(list)) return;
    if (CurrentModifiers().alt) return;
    ItemTarget target;
    target.list = list;
    target.from = ListKind(list);
    int row = -1;
    // A position of (-1, -1) is the keyboard form of WM_CONTEXTMENU.
    if (GET_X_LPARAM(lParam) == -1 && GET_Y_LPARAM(lParam) == -1) {
        // From the keyboard: at the bottom-left of the focused row, or at the list's top-left.
        target.flags = ActKeyboard;
        row = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
        RECT rect{};
        // The row is scrolled into view first, so the rectangle and the menu point lie on screen.
        if (row >= 0) ListView_EnsureVisible(list, row, FALSE);
        if (row >= 0 && ListView_GetItemRect(list, row, &rect, LVIR_BOUNDS)) {
            target.at = POINT{rect.left, rect.bottom};
        } else {
            // If no rectangle is found, the row is dropped and the point stays (0, 0), the list's
            // top-left. The area menu is then shown.
            row = -1;
        }
        // The keyboard point is in client coordinates until this call; a mouse position is already
        // on the screen.
        ClientToScreen(list, &target.at);
    } else {
        target.at = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        row = RowAt(list, target.at);
    }
    bool pinned = false;
    target.item = ItemOfRow(list, row, &pinned);
    if (target.item) target.row = TargetIndexOfRow(list, row);
    try {
        // With no item under the point, each side list shows its area menu. The results list shows
        // one only in a folder browse, and only when that folder still exists.
        if (!target.item) {
            switch (target.from) {
            case ActionList::Favourites:
                ShowAreaMenu(target, IDR_FAVOURITESAREAMENU);
                return;
            case ActionList::Monitor:
                ShowAreaMenu(target, IDR_MONITORAREAMENU);
                return;
            case ActionList::Results:
                if (!IsFolderBrowseShown()) return;
                target.folder = results_.Shown()->text;
                if (!FolderExists(target.folder)) {
                    ShowMessage(kFolderMissingText, L"", MB_ICONWARNING);
                    return;
                }
                ShowAreaMenu(target, IDR_FOLDERMENU);
                return;
            }
        }
        // Shift with a click opens the Explorer menu; from the keyboard, Shift is part of
        // Shift+F10, the keys of the ordinary menu.
        if (CurrentModifiers().shift && !(target.flags & ActKeyboard)) {
            ShowExplorerMenu(target);
            return;
        }
        // With more than one row selected, the selection menu is shown instead of the single-item
        // menu.
        ShowItemMenu(target, pinned, SelectedItems(list).size() > 1);
    } catch (const System::RootExceptionPtr& e) {
        // A raise can come between setting and clearing the tracked flag and the shell object, so
        // both are cleared here, or later menus would be refused.
        contextMenuTracked_ = false;
        shellMenu_.reset();
        ShowMessage(e.GetException()->Message().c_str(), kContextMenuFailedCaption, MB_ICONWARNING);
    }
}

void MainWindow::ShowItemMenu(const ItemTarget& target, bool pinned, bool severalSelected) {
    ItemMenuFacts facts;
    facts.list = target.from;
    // The facts decide which entries RemoveMenuItems takes out of the loaded resource.
    facts.isFolder = target.item && target.item->IsFolder();
    facts.pinned = pinned;
    const Search::ResultSet* shown = results_.Shown();
    facts.resultsFolderBrowse = shown && shown->kind == Search::ModeFolderBrowse;
    facts.resultsShowAll = shown && shown->kind == Search::ModeShowAll;

    const UINT resource = severalSelected ? IDR_SELECTIONMENU : IDR_ITEMMENU;
    // UniqueMenu owns the whole loaded menu; the popup is its first submenu and goes with it after
    // the choice.
    UniqueMenu menu(LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource)));
    if (!menu) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"LoadMenu failed.");
    HMENU popup = GetSubMenu(menu.Get(), 0);
    RemoveMenuItems(popup, severalSelected ? SelectionMenuRemovals(facts) : ItemMenuRemovals(facts));
    SetPinText(popup, pinned);
    if (!severalSelected) {
        SetMenuDefaultItem(popup, IDM_ITEMOPEN, FALSE);
        // The Explorer submenu is filled when it first opens (WM_INITMENUPOPUP).
        explorerSubmenu_ = GetSubMenu(popup, 0);
    }
    // The target is held only while the menu is tracked, so FillExplorerSubmenu can find the item.
    // The choice is carried out after the reset.
    menuTarget_ = target;
    const UINT chosen = TrackContextMenu(popup, target.at);
    explorerSubmenu_ = nullptr;
    menuTarget_.reset();
    CarryOutMenuChoice(chosen, target);
}

void MainWindow::ShowAreaMenu(const ItemTarget& target, UINT resource) {
    UniqueMenu menu(LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource)));
    if (!menu) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"LoadMenu failed.");
    // The area menu is the first submenu of the resource; its choice takes the same path as an
    // item menu's.
    CarryOutMenuChoice(TrackContextMenu(GetSubMenu(menu.Get(), 0), target.at), target);
}

void MainWindow::ShowExplorerMenu(const ItemTarget& target) {
    if (!target.item) return;
    const std::wstring& path = target.item->FullPath();
    // A path that no longer exists and is not a drive root gets a warning, not a menu.
    if (!PathExists(path) && !IsDriveRoot(path)) {
        ShowMessage(kFileNotFoundText, L"", MB_ICONWARNING);
        return;
    }
    UniqueMenu popup(CreatePopupMenu());
    if (!popup) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"CreatePopupMenu failed.");
    auto shellMenu = std::make_unique<ShellContextMenu>(path);
    shellMenu->Fill(popup.Get(), 0, CurrentModifiers().shift);
    // Stored before tracking, so OnContextMenuMessage hands the shell object the menu messages
    // while the popup is open.
    shellMenu_ = std::move(shellMenu);
    CarryOutMenuChoice(TrackContextMenu(popup.Get(), target.at), target);
}

UINT MainWindow::TrackContextMenu(HMENU popup, POINT at) {
    // While this flag is set, new context menus, extra-button clicks and drags are refused.
    // TPM_RETURNCMD makes the call return the chosen id, 0 when the menu is dismissed.
    contextMenuTracked_ = true;
    UINT chosen = 0;
    {
        ModalScope scope(*this);
        chosen = static_cast<UINT>(
            TrackPopupMenuEx(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, at.x, at.y, Handle(), nullptr));
    }
    contextMenuTracked_ = false;
    return chosen;
}

void MainWindow::CarryOutMenuChoice(UINT chosen, const ItemTarget& target) {
    // The shell's object is needed until its chosen command has run, and not a moment longer.
    std::unique_ptr<ShellContextMenu> shellMenu = std::move(shellMenu_);
    // Taking shellMenu_ here means the shell object is destroyed on every return from this
    // function. A choice of 0, or one made while closing, does nothing more.
    if (chosen == 0 || closing_) return;
    if (IsShellCommand(chosen)) {
        // A shell command with no shell object to run it is ignored.
        if (!shellMenu) return;
        HRESULT result = S_OK;
        {
            ModalScope scope(*this);
            result = shellMenu->Invoke(Handle(), chosen, target.at, CurrentModifiers());
        }
        // A cancelled command is not reported, and nothing is shown once closing has begun.
        if (FAILED(result) && result != HRESULT_FROM_WIN32(ERROR_CANCELLED) && !closing_) {
            const std::wstring text =
                System::Win32Exception::ComposeMessage(static_cast<DWORD>(result), L"IContextMenu InvokeCommand failed.");
            ShowMessage(text.c_str(), kContextMenuFailedCaption, MB_ICONWARNING);
        }
        return;
    }
    menuTarget_ = target;
    // The window's own commands go through WM_COMMAND, with the list as lParam. menuTarget_ is set
    // so HandleItemCommand acts on the menu's target, and it is cleared after the synchronous send
    // returns.
    SendMessageW(Handle(), WM_COMMAND, MAKEWPARAM(chosen, 0), reinterpret_cast<LPARAM>(target.list));
    menuTarget_.reset();
}

bool MainWindow::OnContextMenuMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // The submenu is filled only while no shell object exists. Once filled, shellMenu_ is set, so
    // later messages go to the shell object.
    if (message == WM_INITMENUPOPUP && explorerSubmenu_ && reinterpret_cast<HMENU>(wParam) == explorerSubmenu_ &&
        !shellMenu_) {
        FillExplorerSubmenu(explorerSubmenu_);
        result = 0;
        return true;
    }
    // Every other message goes to the shell object if there is one; otherwise false is returned
    // and the message is not handled here.
    return shellMenu_ && shellMenu_->HandleMenuMessage(message, wParam, lParam, result);
}

void MainWindow::FillExplorerSubmenu(HMENU submenu) {
    const std::wstring path = menuTarget_ && menuTarget_->item ? menuTarget_->item->FullPath() : std::wstring();
    if (!path.empty() && (PathExists(path) || IsDriveRoot(path))) {
        try {
            auto shellMenu = std::make_unique<ShellContextMenu>(path);
            shellMenu->Fill(submenu, 0, CurrentModifiers().shift);
            // More than one entry means the shell added its own beside the IDM_EXPLORERMENU
            // placeholder, which is removed and the object kept.
            if (GetMenuItemCount(submenu) > 1) {
                DeleteMenu(submenu, IDM_EXPLORERMENU, MF_BYCOMMAND);
                shellMenu_ = std::move(shellMenu);
                return;
            }
        } catch (const System::RootExceptionPtr&) {
            // Logged where raised; the submenu says that the menu could not be had.
        }
    }
    // When no shell entries were added or a raise occurred, the placeholder stays, greyed, with
    // the missing-menu text.
    ModifyMenuW(submenu, IDM_EXPLORERMENU, MF_BYCOMMAND | MF_STRING | MF_GRAYED, IDM_EXPLORERMENU,
                kExplorerMenuMissingText);
}

bool MainWindow::HandleItemCommand(UINT id, HWND list) {
    switch (id) {
    case IDM_ITEMOPEN:
    case IDM_ITEMBROWSE:
    case IDM_ITEMREVEAL:
    case IDM_COMMANDWINDOW:
    case IDM_COPYPATHS:
    case IDM_ITEMPROPERTIES:
    case IDM_PROPERTIES:
    case IDM_RENAMEITEM:
    case IDM_DELETEITEMS:
    case IDM_NEWFOLDER:
    case IDM_BLOCKFOLDER:
        break;
    default:
        // Ids not in the list return false, so the caller can try the side lists' commands.
        return false;
    }
    // The command is claimed, not carried out, once closing has begun.
    if (closing_) return true;
    // A menu's command acts on what the menu was opened for; an accelerator's on the focus.
    const ItemTarget target = menuTarget_ && menuTarget_->list == list ? *menuTarget_ : FocusedTarget(list);
    try {
        switch (id) {
        case IDM_ITEMOPEN:
            // Open passes on only the keyboard flag; browse and reveal add their own flags.
            if (target.item) OpenItem(*target.item, target.flags & ActKeyboard);
            break;
        case IDM_ITEMBROWSE:
            if (target.item) OpenItem(*target.item, ActBrowse);
            break;
        case IDM_ITEMREVEAL:
            if (target.item) {
                OpenItem(*target.item, ActBrowse | ActReveal);
            } else if (!target.folder.empty()) {
                BrowseFolder(target.folder, {}, ActReveal);
            }
            break;
        case IDM_COMMANDWINDOW:
            OpenCommandWindowFor(target);
            break;
        case IDM_COPYPATHS:
            CopyPathsOf(target);
            break;
        case IDM_ITEMPROPERTIES:
        case IDM_PROPERTIES:
            ShowPropertiesOf(target);
            break;
        case IDM_RENAMEITEM:
            RenameTarget(target);
            break;
        case IDM_DELETEITEMS:
            // Delete works from the list's selection, not from the target.
            DeleteItemsOf(list);
            break;
        case IDM_NEWFOLDER:
            NewFolderFor(target);
            break;
        case IDM_BLOCKFOLDER:
            BlockFolderOf(target);
            break;
        }
    } catch (const System::RootExceptionPtr& e) {
        // Logged where raised; nothing was changed.
        if (!closing_) ShowMessage(e.GetException()->Message().c_str(), L"Zorvex", MB_ICONWARNING);
    }
    return true;
}

void MainWindow::CopyPathsOf(const ItemTarget& target) {
    std::vector<std::wstring> paths;
    // The selected items come first. With none, the browsed folder is used; failing that, the
    // target's item.
    paths = PathsOf(SelectedItems(target.list));
    if (!target.folder.empty() && paths.empty()) paths.push_back(target.folder);
    if (paths.empty() && target.item) paths.push_back(target.item->FullPath());
    if (!paths.empty()) CopyTextToClipboard(Handle(), JoinPathLines(paths));
}

void MainWindow::ShowPropertiesOf(const ItemTarget& target) {
    const std::vector<UserData::ItemRef> selected = SelectedItems(target.list);
    // Several selected items open one combined properties window. A failure is shown with the
    // error text it returned, unless the window is closing.
    if (selected.size() > 1) {
        std::wstring error;
        bool shown = false;
        {
            ModalScope scope(*this);
            shown = ShowMultipleProperties(PathsOf(selected), error);
        }
        if (!shown && !closing_) {
            ShowMessage(System::Format(kShellOpenFailedFormat, error.c_str()).c_str(), L"", MB_ICONWARNING);
        }
        return;
    }
    // A single target uses the browsed folder before the item.
    std::wstring path = target.folder;
    if (path.empty() && target.item) path = target.item->FullPath();
    if (path.empty()) return;
    ModalScope scope(*this);
    ShowProperties(Handle(), path);
}

void MainWindow::OpenCommandWindowFor(const ItemTarget& target) {
    // An item gives its own folder or drive, or the folder it lies in; with no item, the browsed
    // folder is used.
    const std::wstring folder = target.item ? FolderOfItem(*target.item, true) : target.folder;
    if (folder.empty()) return;
    if (!FolderExists(folder)) {
        ShowMessage(kFolderMissingText, kFolderNavigationCaption, MB_ICONWARNING);
        return;
    }
    ModalScope scope(*this);
    OpenCommandWindow(Handle(), folder);
}

void MainWindow::BlockFolderOf(const ItemTarget& target) {
    if (!target.item) return;
    const UserData::BlockRegion region = BlockRegionFor(target.from, mode_);
    // BlockAllRegions for this list and mode means nothing is blocked.
    if (region == UserData::BlockAllRegions) return;
    Dialogs::BlockFolderChoice choice;
    {
        ModalScope scope(*this);
        // The picker starts at the item's folder, and a cancelled pick (empty path) ends here.
        choice = Dialogs::PickFolderToBlock(Handle(), std::wstring(target.item->Folder()), this);
    }
    if (choice.path.empty() || closing_) return;
    UserData::UserLists& lists = services_.Lists();
    lists.blocked.Block(choice.path, region, choice.includeSubfolders);
    // A block outside the two side lists runs the current mode again to refresh the results.
    if (region != UserData::BlockMonitorList && region != UserData::BlockFavourites) {
        SelectMode(mode_, SelectRunAgain | SelectKeepFocus);
        return;
    }
    const bool monitor = region == UserData::BlockMonitorList;
    HWND list = monitor ? monitorList_ : favoritesList_;
    size_t rows = 0;
    bool removed = false;
    {
        // Purge and compact run under the lists' lock, and the counts before and after tell
        // whether anything went. The monitor shows ShownRows rows and the favourites show Count
        // rows.
        System::ScopedLock lock(lists.Lock());
        if (monitor) {
            const size_t before = lists.monitor.Count();
            lists.monitor.PurgeBlocked();
            lists.monitor.Compact();
            removed = lists.monitor.Count() != before;
            rows = lists.monitor.ShownRows();
        } else {
            const size_t before = lists.favourites.Count();
            lists.favourites.PurgeBlocked();
            lists.favourites.Compact();
            removed = lists.favourites.Count() != before;
            rows = lists.favourites.Count();
        }
    }
    // If nothing was removed, the list is left as it is.
    if (!removed) return;
    if (!monitor) {
        // Only the favourites are saved straight away.
        try {
            lists.favourites.Save();
        } catch (const System::RootExceptionPtr&) {
            // Logged where raised; the list is saved again at the next checkpoint.
        }
    }
    // The virtual list gets its new row count and is repainted.
    ListView_SetItemCountEx(list, static_cast<int>(rows), 0);
    InvalidateRect(list, nullptr, TRUE);
}

void MainWindow::OnListExtraButton(HWND list, WPARAM wParam, LPARAM lParam) {
    if (closing_ || contextMenuTracked_) return;
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The button message gives client coordinates; RowAt needs screen coordinates.
    ClientToScreen(list, &at);
    ItemTarget target;
    target.list = list;
    target.from = ListKind(list);
    target.at = at;
    const int row = RowAt(list, at);
    target.item = ItemOfRow(list, row);
    if (!target.item) return;
    target.row = TargetIndexOfRow(list, row);
    // XBUTTON1 browses to the item; any other extra button opens its Explorer menu. A click off
    // any item does nothing.
    if (GET_XBUTTON_WPARAM(wParam) == XBUTTON1) {
        OpenItem(*target.item, ActBrowse);
        return;
    }
    try {
        ShowExplorerMenu(target);
    } catch (const System::RootExceptionPtr& e) {
        shellMenu_.reset();
        ShowMessage(e.GetException()->Message().c_str(), kContextMenuFailedCaption, MB_ICONWARNING);
    }
}

bool MainWindow::OnSideListKey(HWND list, WPARAM key) {
    switch (key) {
    // F2 renames and Insert makes a new folder for the focused target; any other key returns
    // false.
    case VK_F2:
        RenameTarget(FocusedTarget(list));
        return true;
    case VK_INSERT:
        NewFolderFor(FocusedTarget(list));
        return true;
    }
    return false;
}

void MainWindow::OnBeginDrag(HWND list, bool rightButton) {
    if (closing_ || contextMenuTracked_) return;
    if (list == results_.Handle()) {
        if (!results_.HasItems()) return;
        // When an UpItem is present, row 0 is deselected before the selection is read.
        if (results_.HasUpItem()) ListView_SetItemState(list, 0, 0, LVIS_SELECTED);
    }
    const std::vector<UserData::ItemRef> items = SelectedItems(list);
    if (items.empty()) return;
    try {
        DWORD effect = DROPEFFECT_NONE;
        ModalScope scope(*this);
        // The drag runs inside a modal scope; a raise ends the drag handling with nothing more
        // done.
        DragItemsOut(PathsOf(items), rightButton, effect);
    } catch (const System::RootExceptionPtr&) {
        // Logged where raised: an item whose path cannot be parsed is not dragged.
        return;
    }
    // Only the results and favourites lists look for a drop back onto themselves.
    if (closing_ || (list != results_.Handle() && list != favoritesList_)) return;
    // A drop of the items back onto the list they came from: a single favourite dropped onto
    // the favourites is moved within the list; any other such drop means nothing, and its
    // handle is released.
    MSG drop;
    // A drop back onto the list leaves a WM_DROPFILES in its queue; it is taken here.
    if (!PeekMessageW(&drop, list, WM_DROPFILES, WM_DROPFILES, PM_REMOVE)) return;
    if (list == favoritesList_ && items.size() == 1) {
        // A single favourite is handed to OnDropFiles with true. Any other drop's handle is freed
        // with DragFinish.
        OnDropFiles(list, reinterpret_cast<HDROP>(drop.wParam), true);
    } else {
        DragFinish(reinterpret_cast<HDROP>(drop.wParam));
    }
}

}  // namespace QOR40Lib::Ui
