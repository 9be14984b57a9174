/*
 * Runs the blocked-folders dialog over a BlockedFolders store. Fill is the single refresh path: it
 * takes a snapshot for the region chosen in the combo box into rows_, sorts it by the last clicked
 * column and rebuilds the list view. Each list item is tagged with its index in rows_. Region
 * changes, column clicks and unblocking all end in Fill. UnblockSelected maps selected items back
 * through those indices and sets removed_, which Show returns.
 */
#include "dialogs/BlockedFoldersDialog.h"

#include "dialogs/DialogRules.h"
#include "resources/DialogIds.h"

#include <commctrl.h>

namespace QOR40Lib::Ui::Dialogs {

using UserData::BlockRegion;

namespace {

struct Column {
    const wchar_t* title;
    int width;
};
// Titles and pixel widths of the four list columns, in the order Fill builds the subitem texts.
constexpr Column kColumns[] = {{L"区域", 70}, {L"文件夹", 385}, {L"子文件夹", 70}, {L"添加时间", 120}};

}  // namespace

bool BlockedFoldersDialog::Show(HWND owner) {
    Run(owner, IDD_BLOCKED_FOLDERS);
    // Run's result is not used; the caller learns only whether anything was unblocked, whichever
    // button closed the dialog.
    return removed_;
}

BOOL BlockedFoldersDialog::OnInit() {
    HWND combo = Item(IDC_BLOCKED_REGION);
    for (const RegionChoice& choice : RegionChoices()) {
        const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice.name));
        // Each entry carries its region as item data, so SelectedRegion does not depend on where
        // the entry appears in the list.
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), choice.region);
    }
    // Selects the first entry before the first Fill, which reads the selection.
    SendMessageW(combo, CB_SETCURSEL, 0, 0);

    HWND list = Item(IDC_BLOCKED_LIST);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<wchar_t*>(kColumns[i].title);
        column.cx = kColumns[i].width;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    Fill();
    // Focus is moved to the list by WM_NEXTDLGCTL, so OnInit returns FALSE to keep the dialog
    // manager from moving it again.
    SendMessageW(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
    return FALSE;
}

BlockRegion BlockedFoldersDialog::SelectedRegion() const {
    HWND combo = Item(IDC_BLOCKED_REGION);
    const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // With nothing selected, the view falls back to all regions.
    if (index == CB_ERR) return UserData::BlockAllRegions;
    return static_cast<BlockRegion>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

void BlockedFoldersDialog::Fill() {
    // The snapshot replaces rows_ wholesale, so item indices from an earlier Fill no longer apply
    // afterwards.
    rows_ = blocked_.Snapshot(SelectedRegion());
    SortBlockedRows(rows_, sortColumn_);
    HWND list = Item(IDC_BLOCKED_LIST);
    // Redraw is off while all items are deleted and reinserted, and the list is then repainted
    // once.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const auto& row = rows_[i];
        // An asterisk marks rows whose block includes subfolders.
        const std::wstring texts[] = {RegionName(row.region), row.path, row.includeSubfolders ? L"*" : L"",
                                      FormatAddedTime(row.added)};
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<wchar_t*>(texts[0].c_str());
        // The item's lParam is its index in rows_, which is how UnblockSelected finds the path and
        // region.
        item.lParam = static_cast<LPARAM>(i);
        const int index = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        for (int sub = 1; sub < 4; ++sub) {
            LVITEMW text{};
            text.iSubItem = sub;
            text.pszText = const_cast<wchar_t*>(texts[sub].c_str());
            SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&text));
        }
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void BlockedFoldersDialog::UnblockSelected() {
    HWND list = Item(IDC_BLOCKED_LIST);
    std::vector<size_t> chosen;
    // Starting at -1 asks for the first selected item; each call continues after the last index
    // until -1 ends the walk.
    for (int index = -1; (index = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(index),
                                                                 LVNI_SELECTED))) != -1;) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = index;
        if (SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) {
            chosen.push_back(static_cast<size_t>(item.lParam));
        }
    }
    // Indices are all collected before any Unblock because the Fill at the end replaces rows_.
    // With no selection nothing changes and removed_ keeps its value.
    if (chosen.empty()) return;
    // Each row names the region it was blocked in: in the all-regions view the same folder may
    // be listed for several regions, and unblocking one row must leave the others.
    for (size_t row : chosen) blocked_.Unblock(rows_[row].path, rows_[row].region);
    removed_ = true;
    Fill();
}

void BlockedFoldersDialog::OnCommand(int id, int code, HWND control) {
    switch (id) {
    case IDC_BLOCKED_REGION:
        if (code == CBN_SELCHANGE) Fill();
        break;
    case IDC_BLOCKED_SELECT_ALL: {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED;
        state.state = LVIS_SELECTED;
        // Item index -1 applies the state to every item in the list.
        SendMessageW(Item(IDC_BLOCKED_LIST), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
        break;
    }
    case IDC_BLOCKED_UNBLOCK:
        UnblockSelected();
        break;
    default:
        ModalDialog::OnCommand(id, code, control);
        break;
    }
}

bool BlockedFoldersDialog::OnMessage(UINT message, WPARAM, LPARAM lParam, INT_PTR& result) {
    if (message != WM_NOTIFY) return false;
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->idFrom != IDC_BLOCKED_LIST || header->code != LVN_COLUMNCLICK) return false;
    // The clicked subitem number becomes the sort column. SortBlockedRows gives each column its
    // own order and treats the initial -1 as path order only.
    sortColumn_ = reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem;
    Fill();
    result = 0;
    return true;
}

}  // namespace QOR40Lib::Ui::Dialogs
