// Blocked folders (dialog 222): lists the blocked folders by region and unblocks the chosen
// rows, each in the region it was blocked in.
#pragma once

#include "dialogs/ModalDialog.h"

#include "BlockedFolders.h"

#include <vector>

namespace QOR40Lib::Ui::Dialogs {

class BlockedFoldersDialog : public ModalDialog {
public:
    BlockedFoldersDialog(UserData::BlockedFolders& blocked, DialogHelp* help)
        : ModalDialog(help, HelpBlockedFolders), blocked_(blocked) {}

    // Whether any folder was unblocked.
    bool Show(HWND owner);

private:
    BOOL OnInit() override;
    void OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    void Fill();
    void UnblockSelected();
    UserData::BlockRegion SelectedRegion() const;

    UserData::BlockedFolders& blocked_;
    std::vector<UserData::BlockedFolders::SnapshotEntry> rows_;
    int sortColumn_ = -1;
    bool removed_ = false;
};

}  // namespace QOR40Lib::Ui::Dialogs
