/*
 * Runs the About box. OnInit makes a white brush and writes the version line, and OnMessage
 * answers the dialog's colour queries with that brush so the dialog, its static texts and its
 * buttons paint on white.
 */
#include "dialogs/AboutDialog.h"

#include "resources/DialogIds.h"

#include "Exception.h"

namespace QOR40Lib::Ui::Dialogs {

std::wstring AboutVersionLine(WORD major, WORD minor, WORD build) {
    return System::Format(L"Zorvex Pro 版本 %u.%u (内部版本 %u)", major, minor, build);
}

void AboutDialog::Show(HWND owner) { Run(owner, IDD_ABOUT); }

BOOL AboutDialog::OnInit() {
    // Reset frees the brush of any earlier run; the brush lives as long as the dialog object.
    white_.Reset(CreateSolidBrush(RGB(255, 255, 255)));
    SetItemText(IDC_ABOUT_VERSION, versionLine_);
    return TRUE;
}

void AboutDialog::OnCommand(int id, int code, HWND control) {
    if (id == IDOK) {
        End(IDOK);
    } else {
        ModalDialog::OnCommand(id, code, control);
    }
}

bool AboutDialog::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result) {
    switch (message) {
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        // For WM_CTLCOLOR messages a dialog procedure returns the brush as its result; the text
        // background is set to white to match.
        result = reinterpret_cast<INT_PTR>(white_.Get());
        return true;
    default:
        return false;
    }
}

}  // namespace QOR40Lib::Ui::Dialogs
