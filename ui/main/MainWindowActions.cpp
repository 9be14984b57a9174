// The item actions as the main window carries them out: activation of a results row (double
// click, Enter), going up, delete, rename and new folder. The decisions and the shell calls
// are in ui/actions; this file turns them into messages, dialogs and searches.
#include "MainWindow.h"

#include "ItemActions.h"

#include "dialogs/NewFolderDialog.h"
#include "dialogs/RenameDialog.h"

#include "Exception.h"
#include "KnownFolders.h"
#include "ResultStatus.h"

#include <algorithm>

namespace QOR40Lib::Ui {

using namespace Actions;

std::vector<std::wstring> MainWindow::SelectedPaths() const {
    // The selected items, never the UpItem (a Delete must not reach the browsed folder's parent).
    std::vector<std::wstring> paths;
    for (const size_t item : results_.SelectedItems()) {
        paths.push_back(UserData::ItemRef(*results_.Shown(), item).FullPath());
    }
    return paths;
}

bool MainWindow::IsFolderBrowseShown() const {
    const Search::ResultSet* set = results_.Shown();
    return set && set->kind == Search::ModeFolderBrowse;
}

void MainWindow::OpenResultItem(int item, DWORD flags) {
    const Search::ResultSet* set = results_.Shown();
    if (!set || item < 0 || static_cast<size_t>(item) >= set->Count()) return;
    // The item's set may be replaced while a message box or the shell runs: work on a copy.
    OpenItem(UserData::ItemRef(*set, static_cast<size_t>(item)).OwnedCopy(), flags);
}

void MainWindow::RecordUse(const UserData::ItemRef& item) {
    UserData::UserLists& lists = services_.Lists();
    const SideList::Snapshot before = favouritesView_->TakeSnapshot();
    {
        System::ScopedLock lock(lists.Lock());
        lists.favourites.Use(item, true);
    }
    RefillFavourites(before);
}

void MainWindow::RecordUseOfPath(const std::wstring& path) {
    if (IsDriveRoot(path)) {
        RecordUse(UserData::ItemRef(L"", path, 0, 0, 0, Search::ItemFolder));
        return;
    }
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    FindClose(find);
    RecordUse(UserData::ItemRef(data, ParentFolder(path)));
}

void MainWindow::OpenItem(const UserData::ItemRef& item, DWORD flags) {
    const std::wstring& path = item.FullPath();
    const bool removable = item.IsRemovableOrCdRom();
    const OpenDecision decision = DecideOpen(flags, CurrentModifiers(), item.IsFolder(), removable);
    switch (decision.step) {
    case OpenStep::BrowseParent:
    case OpenStep::RevealParent: {
        const std::wstring folder = IsDriveRoot(path) ? path : ParentFolder(path);
        const std::wstring name(LeafName(path));
        if (PathExists(path)) {
            BrowseFolder(folder, name, decision.flags);
        } else if (FolderExists(folder)) {
            ShowMessage(kFileMovedText, kFileOpenErrorCaption, MB_ICONWARNING);
            BrowseFolder(folder, {}, decision.flags);
        } else {
            ShowMessage(kFileNotFoundText, L"", MB_ICONWARNING);
        }
        return;
    }
    case OpenStep::CopyPath:
        CopyTextToClipboard(Handle(), JoinPathLines({path}));
        return;
    case OpenStep::Properties:
        ShowProperties(Handle(), path);
        return;
    case OpenStep::BrowseItself:
        BrowseFolder(path, {}, decision.flags);
        return;
    case OpenStep::OpenWithShell:
        break;
    }
    RecordUse(item);
    const Search::ResultSet* set = results_.Shown();
    if (set && set->kind == Search::ModeCustom) {
        UserData::UserLists& lists = services_.Lists();
        System::ScopedLock lock(lists.Lock());
        lists.history.Add(set->text, item.Folder(), item.Name());
    }
    waitCursorPending_ = false;
    std::wstring error;
    bool opened = false;
    {
        ModalScope scope(*this);
        opened = OpenWithShell(Handle(), path, error);
    }
    if (!opened) ShowMessage(System::Format(kShellOpenFailedFormat, error.c_str()).c_str(), L"", MB_ICONWARNING);
}

void MainWindow::BrowseFolder(const std::wstring& folder, std::wstring_view name, DWORD flags) {
    if (!FolderExists(folder)) {
        ShowMessage(kFolderMissingText, kFolderNavigationCaption, MB_ICONWARNING);
        return;
    }
    if (flags & ActReveal) {
        ModalScope scope(*this);
        RevealInExplorer(Handle(), folder, name);
        return;
    }
    std::wstring item = folder;
    if (!name.empty()) {
        if (!IsDriveRoot(item) && item.back() != L'\\') item += L'\\';
        item += name;
        if (PathExists(item)) RecordUseOfPath(item);
    }
    RecordUseOfPath(folder);
    if (!(flags & ActKeepFocus)) SetFocus(results_.Handle());
    SetSearchBoxText(L"");
    lastCustomText_.clear();
    Search::PreparedSearch prepared(Search::ModeFolderBrowse, folder, StoredSortOrder(Search::ModeFolderBrowse));
    if (!name.empty()) prepared.SetFocusName(name);
    RunSearch(true, &folder, Search::ModeFolderBrowse, &prepared);
}

void MainWindow::GoUp() {
    if (!IsFolderBrowseShown()) return;
    const std::wstring current = results_.Shown()->text;
    const std::wstring parent = ParentFolder(current);
    if (parent.empty()) return;
    BrowseFolder(parent, LeafName(current), ActKeepFocus);
}

void MainWindow::DeleteItemsOf(HWND list) {
    const bool fromResults = list == results_.Handle();
    // Items of the shown set, never the UpItem (a Delete must not reach the browsed folder's
    // parent).
    const std::vector<size_t> selected = fromResults ? results_.SelectedItems() : std::vector<size_t>();
    std::vector<std::wstring> paths;
    for (const UserData::ItemRef& item : SelectedItems(list)) paths.push_back(item.FullPath());
    if (paths.empty()) return;
    if (const wchar_t* refusal = DeleteRefusal(paths)) {
        ShowMessage(refusal, L"", MB_ICONWARNING);
        return;
    }
    const bool permanent = GetKeyState(VK_SHIFT) < 0;
    const Search::ResultSet* before = results_.Shown();
    ShellResult result = ShellResult::Failed;
    {
        ModalScope scope(*this);
        result = DeleteItems(Handle(), paths, permanent);
    }
    // The side lists follow through the change reports; the results list drops the rows now,
    // unless another set was shown while the shell's dialogs were open.
    Search::ResultSet* shown = results_.Shown();
    if (result != ShellResult::Done || !fromResults || selected.empty() || shown != before || closing_) return;
    std::vector<size_t> indexes;
    for (const size_t item : selected) {
        if (item >= shown->Count()) continue;
        shown->totalSize -= shown->At(item)->size;
        indexes.push_back(item);
    }
    std::sort(indexes.begin(), indexes.end());
    shown->Remove(indexes);
    // The rows after the first deleted one move up; the list's row count, item cache and icons
    // follow the set, and the focus goes to the item that took the first deleted one's place.
    results_.Refill(indexes.empty() ? 0 : indexes.front());
    const std::wstring location =
        shown->kind == Search::ModeFolderBrowse ? KnownFolderLabels::System().LocationText(shown->text) : shown->text;
    savedStatus_ = ChangedSetStatusText(*shown, location);
    savedStatusGeneration_ = shownGeneration_;
    SetStatusText(savedStatus_);
}

void MainWindow::RenameTarget(const ItemTarget& target) {
    if (!target.item) return;
    const std::wstring path = target.item->FullPath();
    if (const wchar_t* refusal = RenameRefusal(path)) {
        ShowMessage(refusal, L"", MB_ICONWARNING);
        return;
    }
    const Search::ResultSet* before = results_.Shown();
    Dialogs::RenameDialog dialog{std::wstring(LeafName(path))};
    ShellResult result = ShellResult::Failed;
    {
        ModalScope scope(*this);
        if (!dialog.Show(Handle())) return;
        result = RenameItem(Handle(), path, dialog.NewName());
    }
    if (result == ShellResult::NameTaken) {
        ShowMessage(kNameTakenText, L"", MB_ICONWARNING);
        return;
    }
    // Side-list entries follow through the change reports. A results row gets its new name at
    // once, when the set it belongs to is still shown and the row still holds the item.
    Search::ResultSet* shown = results_.Shown();
    const int row = target.row;
    if (result != ShellResult::Done || target.list != results_.Handle() || !shown || shown != before || row < 0 ||
        static_cast<size_t>(row) >= shown->Count() ||
        UserData::ItemRef(*shown, static_cast<size_t>(row)).FullPath() != path) {
        return;
    }
    Search::ResultItem* record = shown->At(static_cast<size_t>(row));
    record->name = shown->CopyText(dialog.NewName());
    record->nameLength = static_cast<uint16_t>(dialog.NewName().size());
    ListView_RedrawItems(results_.Handle(), results_.RowOfItem(static_cast<size_t>(row)),
                         results_.RowOfItem(static_cast<size_t>(row)));
}

void MainWindow::NewFolderFor(const ItemTarget& target) {
    std::wstring folder = target.folder;
    if (folder.empty() && target.item) {
        const std::wstring& path = target.item->FullPath();
        folder = IsDriveRoot(path) ? path : ParentFolder(path);
    }
    if (folder.empty()) return;
    Dialogs::NewFolderDialog dialog(folder);
    ModalScope scope(*this);
    dialog.Show(Handle());
}

bool MainWindow::OnResultsKey(WPARAM key) {
    switch (key) {
    case VK_RETURN:
        if (results_.UpItemFocused()) {
            GoUp();
        } else {
            OpenResultItem(results_.FocusedItem(), kEnterFlags);
        }
        return true;
    case VK_BACK:
        GoUp();
        return true;
    case VK_DELETE:
        DeleteItemsOf(results_.Handle());
        return true;
    case VK_F2:
        RenameTarget(FocusedTarget(results_.Handle()));
        return true;
    case VK_INSERT:
        NewFolderFor(FocusedTarget(results_.Handle()));
        return true;
    }
    return false;
}

}  // namespace QOR40Lib::Ui
