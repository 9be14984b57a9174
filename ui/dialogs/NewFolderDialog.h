// New folder (dialog 228): creates a folder by name in a given folder, or by full path, with
// every missing folder on the way.
#pragma once

#include "dialogs/ModalDialog.h"

#include <string>

namespace QOR40Lib::Ui::Dialogs {

class NewFolderDialog : public ModalDialog {
public:
    explicit NewFolderDialog(std::wstring parentFolder) : ModalDialog(nullptr, 0), parent_(std::move(parentFolder)) {}

    // True when the folder was created (or the user cancelled the shell's own prompt);
    // Created() is the path asked for.
    bool Show(HWND owner);
    const std::wstring& Created() const { return created_; }

private:
    BOOL OnInit() override;
    void OnCommand(int id, int code, HWND control) override;

    std::wstring parent_;
    std::wstring created_;
};

}  // namespace QOR40Lib::Ui::Dialogs
