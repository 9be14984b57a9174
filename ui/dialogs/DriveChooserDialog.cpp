/*
 * Lets the user pick which indexed volumes are enabled, using a checkbox list. OnInit snapshots
 * the host's volumes into volumes_ and adds a row for each offered volume that has a root path,
 * storing that volume's index in the row's lParam. On OK, Confirm maps each row back through that
 * index, writes its check state into the volume under the volume's lock, saves it through host_,
 * requests one refresh and ends the dialog. Because of the stored indexes, volumes_ must keep the
 * same order between OnInit and Confirm.
 */
#include "dialogs/DriveChooserDialog.h"

#include "dialogs/DialogRules.h"
#include "resources/DialogIds.h"

#include "Sync.h"

#include <commctrl.h>
#include <shellapi.h>

namespace QOR40Lib::Ui::Dialogs {

using Cache::IndexedVolume;

namespace {

// Returns an empty string when SHGetFileInfoW fails, so the description column is simply left
// blank.
std::wstring ShellDisplayName(const wchar_t* path) {
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(path, 0, &info, sizeof(info), SHGFI_DISPLAYNAME)) return std::wstring();
    return info.szDisplayName;
}

}  // namespace

// Returns true only for IDOK, which Confirm sends after saving every row.
bool DriveChooserDialog::Show(HWND owner) { return Run(owner, IDD_DRIVE_CHOOSER) == IDOK; }

BOOL DriveChooserDialog::OnInit() {
    SetItemText(IDC_DRIVES_NOTE,
                L"在 Zorvex Pro 中网络驱动器类似硬盘驱动器，除了搜索监视器无法察觉在它们上面所做的更改。");
    HWND list = Item(IDC_DRIVES_LIST);
    // The checkbox style provides the per-row state that Confirm reads back.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES,
                 LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    const struct {
        const wchar_t* title;
        int width;
    } columns[] = {{L"硬盘", 50}, {L"描述", 250}};
    for (int i = 0; i < 2; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<wchar_t*>(columns[i].title);
        column.cx = columns[i].width;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }

    // Confirm indexes volumes_ through each row's lParam, so this snapshot must not be reordered
    // while the dialog is open.
    host_.SnapshotVolumes(volumes_);
    for (size_t i = 0; i < volumes_.size(); ++i) {
        IndexedVolume& volume = *volumes_[i];
        LONG type;
        wchar_t root[4];
        {
            // Type and root are copied under the lock so that no list-view call runs while the
            // lock is held.
            System::ScopedLock lock(volume.lock);
            type = volume.type;
            std::copy(std::begin(volume.rootPath), std::end(volume.rootPath), root);
        }
        // Skipped volumes get no row, so the row count can be smaller than volumes_.size().
        if (!OfferedInDriveChooser(type) || !root[0]) continue;
        const std::wstring drive = DriveColumnText(root);
        // Only fixed volumes get a shell display name.
        const std::wstring description = type == Cache::VolumeFixed ? ShellDisplayName(root) : std::wstring();
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<wchar_t*>(drive.c_str());
        // lParam keeps the volumes_ index even after the list sorts the rows.
        item.lParam = static_cast<LPARAM>(i);
        // The list sorts its rows: the returned position, never i, names the new row.
        const int row = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        LVITEMW text{};
        text.iSubItem = 1;
        text.pszText = const_cast<wchar_t*>(description.c_str());
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&text));
        ListView_SetCheckState(list, row, volume.IsEnabled());
    }
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return TRUE;
}

void DriveChooserDialog::OnCommand(int id, int code, HWND control) {
    // Confirm ends the dialog itself, and every other command goes to the base handler.
    if (id == IDOK) {
        Confirm();
    } else {
        ModalDialog::OnCommand(id, code, control);
    }
}

void DriveChooserDialog::Confirm() {
    HWND list = Item(IDC_DRIVES_LIST);
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        // A row that cannot be read leaves its volume unchanged.
        if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) continue;
        IndexedVolume& volume = *volumes_[static_cast<size_t>(item.lParam)];
        const bool checked = ListView_GetCheckState(list, row) != 0;
        {
            System::ScopedLock lock(volume.lock);
            // Leaving the block releases the lock, and a remote volume is neither changed nor
            // saved.
            if (volume.type == Cache::VolumeRemote) continue;
            volume.SetEnabled(checked);
        }
        host_.SaveVolumeEnabled(volume);
    }
    // The refresh is requested once, after all volumes are saved.
    refresh_.RequestRefresh();
    End(IDOK);
}

}  // namespace QOR40Lib::Ui::Dialogs
