// The block-folder picker: the shell's folder browser with a "block subfolders" check box.
#pragma once

#include "dialogs/ModalDialog.h"

#include <string>

namespace QOR40Lib::Ui::Dialogs {

struct BlockFolderChoice {
    std::wstring path;  // empty when the user cancelled
    bool includeSubfolders = true;
};

// Opens the browser on itemFolder (may be empty), with the help context of the blocked
// folders while it is open. help may be null. The calling thread has OLE initialised.
BlockFolderChoice PickFolderToBlock(HWND owner, const std::wstring& itemFolder, DialogHelp* help);

}  // namespace QOR40Lib::Ui::Dialogs
