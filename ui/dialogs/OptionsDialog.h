// Options (dialog 144): the refresh schedule of the search cache, and the blocked folders.
#pragma once

#include "dialogs/ModalDialog.h"

#include "BlockedFolders.h"
#include "RefreshSchedule.h"
#include "Settings.h"

namespace QOR40Lib::Ui::Dialogs {

class OptionsDialog : public ModalDialog {
public:
    OptionsDialog(UserData::Settings& settings, Cache::RefreshScheduleTarget& cache,
                  UserData::BlockedFolders& blocked, DialogHelp* help)
        : ModalDialog(help, HelpOptions), settings_(settings), cache_(cache), blocked_(blocked) {}

    // True when OK stored the schedule. Either way BlockedChanged() tells whether blocked
    // folders were unblocked while the dialog was open (the caller then runs its view again).
    bool Show(HWND owner);
    bool BlockedChanged() const { return blockedChanged_; }

private:
    BOOL OnInit() override;
    void OnCommand(int id, int code, HWND control) override;
    void Confirm();
    void ResetBlocked();
    void ViewBlocked();

    UserData::Settings& settings_;
    Cache::RefreshScheduleTarget& cache_;
    UserData::BlockedFolders& blocked_;
    bool blockedChanged_ = false;
};

}  // namespace QOR40Lib::Ui::Dialogs
