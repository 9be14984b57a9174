/*
 * Shows the system's Save dialog for a saved search, with the file name seeded from the search
 * description. The hook procedure gets the help object through lCustData, keeps it in the hook
 * window's user data on WM_INITDIALOG, and answers the dialog's Help button by showing the
 * save-search topic. AskSaveSearchPath returns the chosen path, or an empty string on cancel, and
 * raises an exception only when the common dialog reports an extended error.
 */
#include "dialogs/SaveSearchDialog.h"

#include "dialogs/DialogRules.h"

#include "Exception.h"
#include "SpecialFolders.h"

#include <commdlg.h>

namespace QOR40Lib::Ui::Dialogs {

namespace {

// The line under which the failure of the Save dialog is logged, as earlier versions did.
constexpr int kSaveDialogFailureLine = 2821;

// The hook of the Explorer-style dialog: its Help button shows the save-search topic.
UINT_PTR CALLBACK SaveHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(lParam);
        // lCustData reaches the hook only with WM_INITDIALOG, so it is stored here for the later
        // CDN_HELP notifications.
        SetWindowLongPtrW(hook, GWLP_USERDATA, static_cast<LONG_PTR>(ofn->lCustData));
    } else if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_HELP) {
        // A null help pointer was stored as zero, so the Help button then does nothing.
        if (auto* help = reinterpret_cast<DialogHelp*>(GetWindowLongPtrW(hook, GWLP_USERDATA))) {
            help->ShowHelpTopic(HelpSaveSearch);
        }
    }
    // Returning zero lets the dialog go on with its own handling of every message.
    return 0;
}

}  // namespace

std::wstring AskSaveSearchPath(HWND owner, std::wstring_view description, DialogHelp* help) {
    std::wstring file = SaveSearchDefaultName(description);
    // nMaxFile promises MAX_PATH characters, so the default name is padded with nulls to that size
    // and stays terminated inside the buffer.
    file.resize(MAX_PATH, L'\0');
    static constexpr wchar_t kFilter[] = L"Zorvex 保存搜索 (*.zvs)\0*.ZVS\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = System::SpecialFolders::Path(System::SpecialFolders::DesktopDirectory).c_str();
    ofn.lpstrTitle = L"保存当前搜索到文件";
    ofn.lpstrDefExt = L"zvs";
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_SHOWHELP |
                OFN_ENABLEHOOK;
    ofn.lpfnHook = &SaveHook;
    ofn.lCustData = reinterpret_cast<LPARAM>(help);

    BOOL chosen;
    DWORD error;
    {
        ScopedHelpContext context(help, HelpSaveSearch);
        chosen = GetSaveFileNameW(&ofn);
        // The extended error is read only when nothing was chosen.
        error = chosen ? 0 : CommDlgExtendedError();
    }
    // The dialog writes a null-terminated path; building from c_str drops the trailing padding.
    if (chosen) return std::wstring(file.c_str());
    // An extended error of zero means the user cancelled, which returns an empty path instead of
    // raising.
    if (error != 0) {
        System::Raise(new System::Exception(L"无法打开保存搜索对话框。请检查你的搜索标准并重试。", error),
                      System::ModuleSavedSearch, kSaveDialogFailureLine);
    }
    return std::wstring();
}

}  // namespace QOR40Lib::Ui::Dialogs
