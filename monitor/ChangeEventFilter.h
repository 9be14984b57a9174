// Decides which change events reach the user: none inside the Windows folder or the Recent
// folder, not the registry hive, no hidden or system item (added or modified only), no file of
// a system, temporary, setup or development type, nothing in a folder blocked for the search
// monitor list. Renames are never filtered.
#pragma once

#include "ChangeEvent.h"

#include <string>
#include <string_view>

namespace QOR40Lib::UserData {
class BlockedFolders;
}

namespace QOR40Lib::Monitor {

class ChangeEventFilter {
public:
    // The folders the filter compares against; an empty path never matches.
    struct Folders {
        std::wstring windows;  // the Windows folder: it and everything below it
        std::wstring recent;   // the user's Recent folder: it and everything below it
        std::wstring hive;     // the user's registry hive: profile folder + "\NTUSER.DAT"
    };

    // The current user's folders, from the shell's special folders.
    static Folders UserFolders();

    // blocked may be null (no folder is blocked); it must outlive the filter.
    ChangeEventFilter(Folders folders, UserData::BlockedFolders* blocked);

    // Whether the event is delivered. Reads attributes of the item and of the folders above it
    // for added and modified events, and takes the blocked-folder lock.
    bool Accepts(const ChangeEvent& event) const;

    // Upper-cased extension without the dot / upper-cased file name; whether it is never reported.
    static bool IsUnreportedExtension(std::wstring_view upperExtension);
    static bool IsUnreportedFileName(std::wstring_view upperName);

private:
    bool IsSystemLocation(std::wstring_view path) const;
    static bool IsUnreportedFile(const std::wstring& path);
    bool IsBlocked(const std::wstring& path) const;

    Folders folders_;
    UserData::BlockedFolders* blocked_;
};

}  // namespace QOR40Lib::Monitor
