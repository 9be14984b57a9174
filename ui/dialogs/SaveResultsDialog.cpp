/*
 * Collects a folder, a file name and two list options, then writes the result list through
 * writer_. The name defaults from the description and the folder from the desktop, and Browse can
 * replace the folder. Save checks both with CheckSaveTarget, which builds the target path; it
 * refuses a folder of that name, asks before replacing a file, and writes with a wait cursor.
 */
#include "dialogs/SaveResultsDialog.h"

#include "dialogs/DialogRules.h"
#include "dialogs/FolderBrowser.h"
#include "dialogs/RenameDialog.h"
#include "resources/DialogIds.h"

#include "SpecialFolders.h"

#include <shlobj.h>

namespace QOR40Lib::Ui::Dialogs {

namespace {
constexpr int kBoxLimit = 260;
}

bool SaveResultsDialog::Show(HWND owner) { return Run(owner, IDD_SAVE_RESULTS) == IDOK; }

BOOL SaveResultsDialog::OnInit() {
    SendMessageW(Item(IDC_SAVE_RESULTS_NAME), EM_LIMITTEXT, kBoxLimit, 0);
    SendMessageW(Item(IDC_SAVE_RESULTS_FOLDER), EM_LIMITTEXT, kBoxLimit, 0);
    SetItemText(IDC_SAVE_RESULTS_NAME, SaveResultsDefaultName(description_));
    // The options start with the list including locations.
    CheckRadioButton(Handle(), IDC_SAVE_RESULTS_WITH_LOCATIONS, IDC_SAVE_RESULTS_NAMES_ONLY,
                     IDC_SAVE_RESULTS_WITH_LOCATIONS);
    SetItemText(IDC_SAVE_RESULTS_FOLDER, System::SpecialFolders::Path(System::SpecialFolders::DesktopDirectory));
    return TRUE;
}

void SaveResultsDialog::OnCommand(int id, int code, HWND control) {
    switch (id) {
    case IDC_SAVE_RESULTS_BROWSE:
        Browse();
        break;
    case IDOK:
        Save();
        break;
    default:
        ModalDialog::OnCommand(id, code, control);
        break;
    }
}

void SaveResultsDialog::Browse() {
    const std::wstring chosen = BrowseForFolder(Handle(), L"选择用于结果列表的文件夹",
                                                BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_RETURNONLYFSDIRS,
                                                ItemText(IDC_SAVE_RESULTS_FOLDER));
    // An empty result, from a cancel or a choice without a file-system path, keeps the folder
    // already in the box.
    if (!chosen.empty()) SetItemText(IDC_SAVE_RESULTS_FOLDER, chosen);
}

void SaveResultsDialog::Save() {
    std::wstring target;
    switch (CheckSaveTarget(ItemText(IDC_SAVE_RESULTS_FOLDER), ItemText(IDC_SAVE_RESULTS_NAME), target)) {
    case SaveTargetCheck::InvalidFolder:
        Message(L"无效文件夹路径。\r\n你必须指定一个完整的文件夹路径，例如 C:\\MyFolder", L"无效文件夹路径",
                MB_ICONWARNING);
        FocusAndSelect(IDC_SAVE_RESULTS_FOLDER);
        return;
    case SaveTargetCheck::InvalidName:
        Message(kInvalidNameText, kInvalidNameCaption, MB_ICONWARNING);
        FocusAndSelect(IDC_SAVE_RESULTS_NAME);
        return;
    case SaveTargetCheck::Valid:
        break;
    }
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // A missing target gives INVALID_FILE_ATTRIBUTES and goes straight to writing.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            Message(L"指定的文件名已经被一个存在的文件夹所使用。", L"目标已存在", MB_ICONWARNING);
            FocusAndSelect(IDC_SAVE_RESULTS_NAME);
            return;
        }
        if (Message(L"一个相同名称的文件已存在，你要替换它吗？", L"文件覆盖",
                    MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) != IDYES) {
            FocusAndSelect(IDC_SAVE_RESULTS_NAME);
            return;
        }
    }
    int flags = 0;
    if (IsDlgButtonChecked(Handle(), IDC_SAVE_RESULTS_NAMES_ONLY) == BST_CHECKED) flags |= kResultListNamesOnly;
    if (IsDlgButtonChecked(Handle(), IDC_SAVE_RESULTS_SELECTED_ONLY) == BST_CHECKED) flags |= kResultListSelectedOnly;
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    const bool written = writer_.WriteResultList(target, flags);
    SetCursor(previous);
    // When the write fails, the dialog stays open so the user can try again.
    if (written) End(IDOK);
}

}  // namespace QOR40Lib::Ui::Dialogs
