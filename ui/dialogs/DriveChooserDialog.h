// Drive chooser (dialog 145): which of the present local volumes the search cache indexes.
//
// The user interface thread only reads the volume list (SnapshotVolumes) and the members of
// one volume at a time under that volume's lock; the flag is stored with SaveVolumeEnabled
// after the volume lock is released, since the host lock comes before a volume lock.
#pragma once

#include "dialogs/ModalDialog.h"

#include "CacheInterfaces.h"
#include "DriveIndexHost.h"

#include <vector>

namespace QOR40Lib::Ui::Dialogs {

class DriveChooserDialog : public ModalDialog {
public:
    DriveChooserDialog(Cache::DriveIndexHost& host, Cache::RefreshRequester& refresh, DialogHelp* help)
        : ModalDialog(help, HelpDriveChooser), host_(host), refresh_(refresh) {}

    // True when OK stored the choice and asked for a refresh.
    bool Show(HWND owner);

private:
    BOOL OnInit() override;
    void OnCommand(int id, int code, HWND control) override;
    void Confirm();

    Cache::DriveIndexHost& host_;
    Cache::RefreshRequester& refresh_;
    std::vector<Cache::IndexedVolume*> volumes_;  // a row's item data is its index here
};

}  // namespace QOR40Lib::Ui::Dialogs
