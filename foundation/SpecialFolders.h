// The seventeen shell folders the program compares paths against, each resolved on first use
// with SHGetFolderPathW and kept for the life of the process. Safe to use from any thread.
#pragma once

#include <windows.h>

#include <string>

namespace QOR40Lib::System {

class SpecialFolders {
public:
    enum Index {
        AppData = 0,
        UserStartup = 1,
        CommonStartup = 2,
        Windows = 3,
        Recent = 4,
        InternetCache = 5,
        DesktopDirectory = 6,
        ProgramFiles = 7,
        Profile = 8,
        Personal = 9,
        CommonStartMenu = 10,
        StartMenu = 11,
        System = 12,
        History = 13,
        Cookies = 14,
        CommonDocuments = 15,
        CommonDesktopDirectory = 16,
        Count = 17,
    };

    static int Csidl(Index index);
    // The folder's path, or an empty string when the shell cannot locate it.
    static const std::wstring& Path(Index index);
    // The folder's path; raises "SHGetFolderPath[0x%x %s] failed." when it cannot be located.
    static const std::wstring& RequirePath(Index index);
    // Standard symbolic name of a CSIDL without its prefix ("PERSONAL"), or "" when unknown.
    static const wchar_t* CsidlName(int csidl);
};

}  // namespace QOR40Lib::System
