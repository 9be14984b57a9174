// The shell's folder browser (SHBrowseForFolderW) starting at a given folder. The calling
// thread has OLE initialised (the new dialog style needs it).
#pragma once

#include <windows.h>

#include <string>

namespace QOR40Lib::Ui::Dialogs {

// Called once the browser window exists, before the initial folder is selected.
class FolderBrowserHook {
public:
    virtual void OnBrowserReady(HWND browser) = 0;

protected:
    ~FolderBrowserHook() = default;
};

// The chosen file-system folder, or an empty string when the user cancelled (or chose
// something without a file-system path). initial may be empty.
std::wstring BrowseForFolder(HWND owner, const wchar_t* title, UINT flags, const std::wstring& initial,
                             FolderBrowserHook* hook = nullptr);

}  // namespace QOR40Lib::Ui::Dialogs
