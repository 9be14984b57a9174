// About (dialog 103): the program's version on a white background.
#pragma once

#include "dialogs/ModalDialog.h"

#include "GdiHolders.h"

#include <string>

namespace QOR40Lib::Ui::Dialogs {

// The version line of the About box.
std::wstring AboutVersionLine(WORD major, WORD minor, WORD build);

class AboutDialog : public ModalDialog {
public:
    explicit AboutDialog(std::wstring versionLine) : ModalDialog(nullptr, 0), versionLine_(std::move(versionLine)) {}

    void Show(HWND owner);

private:
    BOOL OnInit() override;
    void OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

    std::wstring versionLine_;
    UniqueBrush white_;
};

}  // namespace QOR40Lib::Ui::Dialogs
