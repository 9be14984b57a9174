// The paths whose changes the directory watchers drop: places that change all the time and
// interest nobody (prefetch data, registry hives and their logs, temporary files, the browser's
// cache, history and cookies, system restore data). Built once at start-up, read-only after.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace QOR40Lib::Monitor {

// Paths relative to the drive root (the first 3 characters cut off). Every folder ends with
// "\"; ntuserPrefix is a plain prefix. An empty path never matches.
struct IgnoredPaths {
    std::wstring prefetch;       // Windows folder + "\Prefetch\"          (system volume)
    std::wstring config;         // Windows folder + "\system32\config\"   (system volume)
    std::wstring userData;       // profile folder + "\UserData\"          (profile volume)
    std::wstring ntuserPrefix;   // profile folder + "\ntuser.dat"         (profile volume)
    std::wstring internetCache;  // the user's temporary internet files    (profile volume)
    std::wstring history;        // the user's history folder              (profile volume)
    std::wstring cookies;        // the user's cookies folder              (profile volume)
    std::wstring tempShort;      // the temporary-files folder as returned (temp volume)
    std::wstring tempLong;       // the same in its long form              (temp volume)
    // Drive roots (3 characters, as reported) of the system, profile and temp folders.
    std::wstring systemRoot;
    std::wstring profileRoot;
    std::wstring tempRoot;
};

// Which of the special volumes a watched root is.
struct VolumeRole {
    bool system = false;
    bool profile = false;
    bool temp = false;
};

// Computes the process-wide ignored paths; raises "GetTempPath failed." or
// "GetLongPathName failed." (module 0).
void BuildIgnoredPaths();
const IgnoredPaths& GetIgnoredPaths();

// The role of a volume root, by comparing its first 3 characters (case ignored).
VolumeRole RoleOfRoot(std::wstring_view root, const IgnoredPaths& ignored);

// True when path (relative to the root) is longer than folder without its final "\", begins
// with it (case ignored, user locale), and continues with "\".
bool LiesBelow(std::wstring_view path, std::wstring_view folder);

// Whether a notification is dropped: relativePath as reported, action the system's code,
// folderRead set for the folder-name read.
bool IsIgnoredNotice(std::wstring_view relativePath, DWORD action, bool folderRead, VolumeRole role,
                     const IgnoredPaths& ignored);

}  // namespace QOR40Lib::Monitor
