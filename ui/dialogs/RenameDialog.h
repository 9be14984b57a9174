// Rename (dialog 154): asks for an item's new name.
#pragma once

#include "dialogs/ModalDialog.h"

#include <string>

namespace QOR40Lib::Ui::Dialogs {

class RenameDialog : public ModalDialog {
public:
    explicit RenameDialog(std::wstring currentName) : ModalDialog(nullptr, 0), name_(std::move(currentName)) {}

    // True with NewName() set when the user confirmed a valid name.
    bool Show(HWND owner);
    const std::wstring& NewName() const { return name_; }

private:
    BOOL OnInit() override;
    void OnCommand(int id, int code, HWND control) override;

    std::wstring name_;
};

// The message of every refused file or folder name.
extern const wchar_t kInvalidNameText[];
extern const wchar_t kInvalidNameCaption[];

}  // namespace QOR40Lib::Ui::Dialogs
