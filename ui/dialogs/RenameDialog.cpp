/*
 * Asks for a new name. The edit box starts with the current name selected, and OK accepts the text
 * only when CheckNewName finds it valid; otherwise a warning is shown and the box is focused
 * again.
 */
#include "dialogs/RenameDialog.h"

#include "dialogs/DialogRules.h"
#include "resources/DialogIds.h"

namespace QOR40Lib::Ui::Dialogs {

const wchar_t kInvalidNameText[] =
    L"文件名不能为空，不能超过 255 个字符，并且不能包含下面的任何\r\n字符:\r\n\\ / : * ? \" < > |";
const wchar_t kInvalidNameCaption[] = L"无效名称";

namespace {
constexpr int kNameLimit = 260;
}

bool RenameDialog::Show(HWND owner) { return Run(owner, IDD_RENAME) == IDOK; }

BOOL RenameDialog::OnInit() {
    // Limits typing to kNameLimit characters; the naming rules themselves are checked on OK.
    SendMessageW(Item(IDC_RENAME_NAME), EM_LIMITTEXT, kNameLimit, 0);
    SetItemText(IDC_RENAME_NAME, name_);
    FocusAndSelect(IDC_RENAME_NAME);
    return FALSE;
}

void RenameDialog::OnCommand(int id, int code, HWND control) {
    if (id != IDOK) {
        ModalDialog::OnCommand(id, code, control);
        return;
    }
    const std::wstring text = ItemText(IDC_RENAME_NAME);
    switch (CheckNewName(text)) {
    case NameCheck::Empty:
        Message(L"新名称不能为空", kInvalidNameCaption, MB_ICONWARNING);
        // An empty entry restores the current name before reselecting it, while an invalid entry
        // keeps what was typed.
        SetItemText(IDC_RENAME_NAME, name_);
        FocusAndSelect(IDC_RENAME_NAME);
        return;
    case NameCheck::Invalid:
        Message(kInvalidNameText, kInvalidNameCaption, MB_ICONWARNING);
        FocusAndSelect(IDC_RENAME_NAME);
        return;
    case NameCheck::Valid:
        name_ = text;
        End(IDOK);
        return;
    }
}

}  // namespace QOR40Lib::Ui::Dialogs
