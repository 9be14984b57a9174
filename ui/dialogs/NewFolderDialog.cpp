/*
 * Shows the parent folder and takes a name. On OK, NewFolderTarget checks the name and yields the
 * full target path, and SHCreateDirectoryExW creates that path together with any missing folders
 * on the way.
 */
#include "dialogs/NewFolderDialog.h"

#include "dialogs/DialogRules.h"
#include "dialogs/RenameDialog.h"
#include "resources/DialogIds.h"

#include <shlobj.h>

namespace QOR40Lib::Ui::Dialogs {

bool NewFolderDialog::Show(HWND owner) { return Run(owner, IDD_NEW_FOLDER) == IDOK; }

BOOL NewFolderDialog::OnInit() {
    SetItemText(IDC_NEW_FOLDER_PARENT, parent_);
    SendMessageW(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_NEW_FOLDER_NAME)), TRUE);
    // Returns FALSE because the focus was already set by WM_NEXTDLGCTL.
    return FALSE;
}

void NewFolderDialog::OnCommand(int id, int code, HWND control) {
    if (id != IDOK) {
        ModalDialog::OnCommand(id, code, control);
        return;
    }
    std::wstring target;
    switch (NewFolderTarget(parent_, ItemText(IDC_NEW_FOLDER_NAME), target)) {
    case NameCheck::Empty:
        Message(L"新的文件夹名不能为空。", kInvalidNameCaption, MB_ICONWARNING);
        FocusAndSelect(IDC_NEW_FOLDER_NAME);
        return;
    case NameCheck::Invalid:
        Message(kInvalidNameText, kInvalidNameCaption, MB_ICONWARNING);
        FocusAndSelect(IDC_NEW_FOLDER_NAME);
        return;
    case NameCheck::Valid:
        break;
    }
    const int error = SHCreateDirectoryExW(Handle(), target.c_str(), nullptr);
    // ERROR_CANCELLED counts as success; created_ holds the path that was asked for in both cases.
    if (error == ERROR_SUCCESS || error == ERROR_CANCELLED) {
        created_ = target;
        End(IDOK);
        return;
    }
    // Both codes mean the name is taken; any other failure gets the general message, and the
    // dialog stays open.
    const bool exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    Message(exists ? L"你指定的文件或文件夹名称已存在。请指定一个不同名称。" : L"无法创建文件夹。", L"",
            MB_ICONWARNING);
    FocusAndSelect(IDC_NEW_FOLDER_NAME);
}

}  // namespace QOR40Lib::Ui::Dialogs
