// The side lists on the main window: their first fill, the change reports that the search
// monitor follows, files dropped on the favourites (and on the results list), the 8-minute
// favourites check, and the side-list commands (clear, remove, pin, show drives).
//
// Locking: the models change under the user lists' lock, taken here on the main thread for the
// change alone. The change reports arrive as UM_LISTCHANGE sent by the notifier's thread, which
// holds no lock while it waits for the answer; this thread never holds the list lock while it
// runs a modal loop or sends to another thread, so a report arriving during a prune or a drop
// waits for the message loop and is then taken.
//
// While a modal window of the program is open (a message box, a dialog, a tracked menu, the
// shell's file operations) reports are answered busy: an open action keeps pointing at the
// entries it was opened for, and the notifier hands the report again a second later.
#include "MainWindow.h"

#include "DroppedFiles.h"
#include "ItemActions.h"
#include "KnownFolders.h"
#include "MainResources.h"

#include "Exception.h"
#include "PathUtil.h"

namespace QOR40Lib::Ui {

namespace {

constexpr int kCreateFontLine = 93;
constexpr wchar_t kRemovableBrowseText[] = L"这个版本的 Zorvex 不支持浏览可移动媒体。";

// "C:\a\b" -> "C:\a", "b"; a drive root is its own folder with an empty name.
void Split(const std::wstring& path, std::wstring& folder, std::wstring& name) {
    System::PathUtil::SplitPath(path, folder, name);
}

bool SameFolder(std::wstring_view a, std::wstring_view b) {
    const auto trim = [](std::wstring_view path) {
        if (path.size() > 3 && path.back() == L'\\') path.remove_suffix(1);
        return path;
    };
    a = trim(a);
    b = trim(b);
    return a.size() == b.size() && System::EqualNoCase(a, b);
}

}  // namespace

void MainWindow::CreateSideListViews() {
    UserData::UserLists& lists = services_.Lists();
    monitorRows_ = std::make_unique<MonitorRows>(lists.monitor);
    favouritesRows_ = std::make_unique<FavouritesRows>(lists.favourites);
    monitorView_ = std::make_unique<SideList>(IDC_MONITORLIST, *monitorRows_);
    favouritesView_ = std::make_unique<SideList>(IDC_FAVORITES, *favouritesRows_);
    // The icons, the extension cache and the icon worker's requests are the results list's,
    // shared by all three lists.
    monitorView_->Attach(monitorList_, results_.Icons());
    favouritesView_->Attach(favoritesList_, results_.Icons());
    monitorView_->SetKnownFolders(&KnownFolderLabels::System());
    favouritesView_->SetKnownFolders(&KnownFolderLabels::System());
    monitorView_->SetEmptyHint(kMonitorEmptyHint);
    BuildSideListFonts();
    monitorView_->Reset();
    favouritesView_->Reset();
}

void MainWindow::BuildSideListFonts() {
    // The copies are made of the font the side lists are drawn in (the GUI font), so that a
    // pinned row differs from the others by its weight alone and shows the same characters.
    LOGFONTW font{};
    if (!GetObjectW(guiFont_, sizeof(font), &font)) {
        SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(font), &font, 0);
    }
    UniqueFont normal(CreateFontIndirectW(&font));
    font.lfWeight = FW_BOLD;
    UniqueFont bold(CreateFontIndirectW(&font));
    if (!normal || !bold) System::RaiseLastError(L"CreateFontIndirect failed", System::ModuleUi, kCreateFontLine);
    monitorView_->SetHintFont(normal.Get());
    favouritesView_->SetBoldFont(bold.Get());
    listFont_ = std::move(normal);
    boldListFont_ = std::move(bold);
    InvalidateRect(monitorList_, nullptr, TRUE);
    InvalidateRect(favoritesList_, nullptr, TRUE);
}

SideList* MainWindow::SideListOf(HWND list) {
    if (list && list == monitorList_) return monitorView_.get();
    if (list && list == favoritesList_) return favouritesView_.get();
    return nullptr;
}

bool MainWindow::ListChangeIsBusy() const {
    ListChangeConditions conditions;
    conditions.waitCursorPending = waitCursorPending_;
    conditions.mouseButtonDown = GetAsyncKeyState(VK_LBUTTON) < 0 || GetAsyncKeyState(VK_RBUTTON) < 0;
    conditions.menuOrModalOpen = modalDepth_ > 0 || FindOpenModal() != nullptr;
    conditions.reportTaken = listChangeTaken_;
    conditions.sinceLastTaken = clock_->Ticks() - lastListChange_;
    return ListChangeBusy(conditions);
}

bool MainWindow::MonitorEngaged(bool& pointerOverScrollBar) const {
    pointerOverScrollBar = false;
    if (GetActiveWindow() != Handle()) return false;
    POINT at;
    const bool pointerOver = GetCursorPos(&at) && WindowFromPoint(at) == monitorList_;
    if (pointerOver) {
        pointerOverScrollBar = SendMessageW(monitorList_, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)) == HTVSCROLL;
    }
    return pointerOver || GetFocus() == monitorList_;
}

void MainWindow::RefillMonitor(const SideList::Snapshot& before, bool entryAdded) {
    bool overScrollBar = false;
    const bool engaged = MonitorEngaged(overScrollBar);
    monitorView_->Refill(before, MonitorKeepOptions(engaged, overScrollBar, entryAdded));
}

void MainWindow::RefillFavourites(const SideList::Snapshot& before) {
    favouritesView_->Refill(before, KeepTopRow | NoSnap);
}

void MainWindow::SaveFavourites() {
    try {
        services_.Lists().favourites.Save();
    } catch (const System::RootExceptionPtr&) {
        // Logged where it was raised; the list is written again by the next save.
    }
}

void MainWindow::TakeAddedOrModified(const std::wstring& path, const WIN32_FIND_DATAW& data, bool added) {
    std::wstring folder;
    std::wstring name;
    Split(path, folder, name);
    const UserData::ItemRef item(data, folder);
    const SideList::Snapshot before = monitorView_->TakeSnapshot();
    {
        UserData::UserLists& lists = services_.Lists();
        System::ScopedLock lock(lists.Lock());
        lists.monitor.Add(item);
    }
    RefillMonitor(before, true);
    if (added) RefreshBrowseOf(folder);
}

void MainWindow::RefreshBrowseOf(const std::wstring& folder) {
    const Search::ResultSet* shown = results_.Shown();
    if (!shown || shown->kind != Search::ModeFolderBrowse || browseGeneration_ != generation_) return;
    if (!SameFolder(shown->text, folder)) return;
    refreshGeneration_ = generation_;
    SetTimer(Handle(), TimerRefreshCommand, 1000, nullptr);
}

void MainWindow::TakeRemoved(const std::wstring& path, LONG attributes) {
    std::wstring folder;
    std::wstring name;
    Split(path, folder, name);
    const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const SideList::Snapshot monitorBefore = monitorView_->TakeSnapshot();
    const SideList::Snapshot favouritesBefore = favouritesView_->TakeSnapshot();
    bool favouritesChanged = false;
    {
        UserData::UserLists& lists = services_.Lists();
        System::ScopedLock lock(lists.Lock());
        lists.monitor.MarkRemoved(name, folder, isFolder, path);
        lists.monitor.Compact();
        for (size_t i = 0; i < lists.favourites.Count(); ++i) {
            const std::wstring recordPath = UserData::ItemRef(lists.favourites.Record(i)).FullPath();
            if (System::EqualNoCase(recordPath, path) || (isFolder && System::PathUtil::IsSameOrBelow(recordPath, path))) {
                lists.favourites.Remove(static_cast<int>(i));
                favouritesChanged = true;
            }
        }
        if (favouritesChanged) lists.favourites.Compact();
    }
    RefillMonitor(monitorBefore, false);
    if (favouritesChanged) {
        SaveFavourites();
        RefillFavourites(favouritesBefore);
    }
}

void MainWindow::TakeRenamed(const std::wstring& oldPath, const std::wstring& newPath, LONG attributes) {
    std::wstring oldFolder;
    std::wstring oldName;
    std::wstring newFolder;
    std::wstring newName;
    Split(oldPath, oldFolder, oldName);
    Split(newPath, newFolder, newName);
    const SideList::Snapshot monitorBefore = monitorView_->TakeSnapshot();
    const SideList::Snapshot favouritesBefore = favouritesView_->TakeSnapshot();
    {
        UserData::UserLists& lists = services_.Lists();
        System::ScopedLock lock(lists.Lock());
        // The entry of the old path takes the new name; an entry that already had the new name
        // (the renamed item replaced its file) goes, so that an item is listed once.
        const int favourite = lists.favourites.Find(oldName, oldFolder);
        if (favourite >= 0) {
            const int replaced = lists.favourites.Find(newName, newFolder);
            if (replaced >= 0 && replaced != favourite) lists.favourites.Remove(replaced);
            UserData::FavouriteRecord& record = lists.favourites.Record(static_cast<size_t>(favourite));
            record.name = newName;
            record.folder = newFolder;
            lists.favourites.Compact();
        }
        const int entry = lists.monitor.Find(oldName, oldFolder);
        if (entry >= 0) {
            const int replaced = lists.monitor.Find(newName, newFolder);
            if (replaced >= 0 && replaced != entry) lists.monitor.Entry(static_cast<size_t>(replaced)).kind = 0;
            UserData::MonitorEntry& moved = lists.monitor.Entry(static_cast<size_t>(entry));
            moved.name = newName;
            moved.folder = newFolder;
            lists.monitor.Compact();
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            lists.favourites.RenameFolder(oldPath, newPath);
            lists.monitor.RenameFolder(oldPath, newPath);
        }
    }
    RefillMonitor(monitorBefore, false);
    RefillFavourites(favouritesBefore);
}

void MainWindow::OnFavouritesTimer() {
    const SideList::Snapshot before = favouritesView_->TakeSnapshot();
    bool marked = false;
    {
        UserData::UserLists& lists = services_.Lists();
        System::ScopedLock lock(lists.Lock());
        marked = lists.favourites.Prune(true);
    }
    if (!marked) return;
    SaveFavourites();
    RefillFavourites(before);
}

void MainWindow::OnDropFiles(HWND list, HDROP drop, bool moveWithinList) {
    const DroppedFiles dropped(drop);
    if (closing_ || destroyed_ || !IsWindowEnabled(list)) return;
    const std::vector<std::wstring> paths = dropped.Paths();
    if (paths.empty()) return;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    waitCursorPending_ = true;
    if (list == favoritesList_) {
        DropOnFavourites(paths, moveWithinList, dropped.Point());
    } else if (list == results_.Handle()) {
        DropOnResults(paths);
    }
}

void MainWindow::DropOnFavourites(const std::vector<std::wstring>& paths, bool moveWithinList, POINT at) {
    UserData::UserLists& lists = services_.Lists();
    const SideList::Snapshot before = favouritesView_->TakeSnapshot();
    if (moveWithinList && paths.size() == 1) {
        std::wstring folder;
        std::wstring name;
        Split(paths.front(), folder, name);
        LVHITTESTINFO hit{};
        hit.pt = at;
        const int targetRow = ListView_HitTest(favoritesList_, &hit);
        int movedRow = -1;
        {
            System::ScopedLock lock(lists.Lock());
            const int index = lists.favourites.Find(name, folder);
            if (index < 0) return;
            const int target = targetRow >= 0 ? favouritesRows_->RecordOfRow(targetRow) : -1;
            if (target == index) return;
            lists.favourites.MoveBefore(index, target);
            lists.favourites.Sort();
            movedRow = favouritesRows_->RowOf(name, folder);
        }
        SaveFavourites();
        RefillFavourites(before);
        favouritesView_->ShowRow(movedRow);
        return;
    }
    bool recorded = false;
    {
        System::ScopedLock lock(lists.Lock());
        // The last dropped file is recorded first.
        for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
            WIN32_FIND_DATAW data;
            if (!System::PathUtil::GetFindData(*path, data)) continue;
            std::wstring folder;
            std::wstring name;
            Split(*path, folder, name);
            const int index = lists.favourites.Use(UserData::ItemRef(data, folder), true);
            // An item in a folder blocked for the favourites is neither recorded nor pinned.
            if (index < 0) continue;
            lists.favourites.Pin(index);
            recorded = true;
        }
        if (recorded) lists.favourites.Sort();
    }
    if (!recorded) return;
    SaveFavourites();
    RefillFavourites(before);
}

void MainWindow::DropOnResults(const std::vector<std::wstring>& paths) {
    // Only a single item is taken.
    const std::wstring& path = paths.front();
    if (!Actions::PathExists(path)) return;
    const UserData::ItemRef item(L"", path, 0, 0, 0, Search::ItemFolder);
    if (item.IsRemovableOrCdRom()) {
        SetStatusText(kRemovableBrowseText);
        return;
    }
    if (Actions::IsDriveRoot(path)) {
        BrowseFolder(path, {}, 0);
        return;
    }
    BrowseFolder(Actions::ParentFolder(path), Actions::LeafName(path), 0);
}

bool MainWindow::HandleSideListCommand(UINT id, HWND list) {
    if (!SideListOf(list)) return false;
    switch (id) {
    case IDM_CLEARLIST:
        ClearSideList(list);
        return true;
    case IDM_REMOVEENTRIES:
        RemoveSelectedEntries(list);
        return true;
    case IDM_PINENTRIES:
        if (list == favoritesList_) PinSelectedFavourites();
        return true;
    case IDM_SHOWDRIVES:
        if (list == favoritesList_) ShowDrivesInFavourites();
        return true;
    }
    return false;
}

void MainWindow::ClearSideList(HWND list) {
    SideList* view = SideListOf(list);
    if (!view || closing_ || view->Source().Rows() == 0) return;
    const bool favourites = list == favoritesList_;
    if (ShowMessage(favourites ? kClearFavouritesText : kClearMonitorText, L"Zorvex", MB_ICONWARNING | MB_OKCANCEL) != IDOK ||
        closing_) {
        return;
    }
    {
        UserData::UserLists& lists = services_.Lists();
        System::ScopedLock lock(lists.Lock());
        if (favourites) {
            lists.favourites.Clear();
        } else {
            lists.monitor.Clear();
        }
    }
    if (favourites) SaveFavourites();
    view->Reset();
}

void MainWindow::RemoveSelectedEntries(HWND list) {
    SideList* view = SideListOf(list);
    if (!view || closing_) return;
    const std::vector<int> rows = view->SelectedRows();
    if (rows.empty()) return;
    const SideList::Snapshot before = view->TakeSnapshot();
    UserData::UserLists& lists = services_.Lists();
    {
        System::ScopedLock lock(lists.Lock());
        if (list == favoritesList_) {
            for (const int row : rows) {
                if (static_cast<size_t>(row) < favouritesRows_->Rows()) lists.favourites.Remove(favouritesRows_->RecordOfRow(row));
            }
            lists.favourites.Compact();
        } else {
            for (const int row : rows) {
                if (static_cast<size_t>(row) < monitorRows_->Rows()) lists.monitor.Entry(monitorRows_->EntryOfRow(static_cast<size_t>(row))).kind = 0;
            }
            lists.monitor.Compact();
        }
    }
    try {
        if (list == favoritesList_) {
            lists.favourites.Save();
        } else {
            lists.monitor.Save();
        }
    } catch (const System::RootExceptionPtr&) {
        // Logged where it was raised; the list is written again by the next save.
    }
    view->Refill(before, KeepTopRow | NoSnap);
}

void MainWindow::PinSelectedFavourites() {
    const std::vector<int> rows = favouritesView_->SelectedRows();
    if (rows.empty() || closing_) return;
    // The row the command was given for (the menu's, else the focused one) decides: a pinned
    // one unpins the selection.
    const int given = menuTarget_ && menuTarget_->list == favoritesList_ ? menuTarget_->row : favouritesView_->FocusedRow();
    const int decisive = given >= 0 && static_cast<size_t>(given) < favouritesRows_->Rows() ? given : rows.front();
    const bool unpin = favouritesRows_->IsPinnedRow(static_cast<size_t>(decisive));
    const SideList::Snapshot before = favouritesView_->TakeSnapshot();
    {
        UserData::UserLists& lists = services_.Lists();
        System::ScopedLock lock(lists.Lock());
        for (const int row : rows) {
            if (static_cast<size_t>(row) >= favouritesRows_->Rows()) continue;
            const int index = favouritesRows_->RecordOfRow(row);
            if (unpin) {
                lists.favourites.Unpin(index);
            } else {
                lists.favourites.Pin(index);
            }
        }
        lists.favourites.Sort();
    }
    SaveFavourites();
    RefillFavourites(before);
}

void MainWindow::ShowDrivesInFavourites() {
    if (closing_) return;
    const SideList::Snapshot before = favouritesView_->TakeSnapshot();
    const DWORD drives = GetLogicalDrives();
    // A drive without a medium answers "not ready" instead of asking the user for one.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    {
        UserData::UserLists& lists = services_.Lists();
        System::ScopedLock lock(lists.Lock());
        for (int letter = 0; letter < 26; ++letter) {
            if (!(drives & (1u << letter))) continue;
            const std::wstring root{static_cast<wchar_t>(L'A' + letter), L':', L'\\'};
            if (GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
            lists.favourites.Use(UserData::ItemRef(L"", root, 0, 0, 0, Search::ItemFolder), false);
        }
        lists.favourites.Sort();
    }
    SetErrorMode(oldMode);
    SaveFavourites();
    RefillFavourites(before);
}

}  // namespace QOR40Lib::Ui
