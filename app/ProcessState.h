// What the entry point sets up for the whole process: the main thread, the instance handle, the
// registered taskbar message, the data folder, the first-run flag, the start-up search text and
// the version. Set on the main thread before the subsystems start; read-only afterwards.
#pragma once

#include <windows.h>

#include <string>

namespace QOR40Lib::App {

struct ProductVersion {
    WORD major = 0;
    WORD minor = 0;
    WORD build = 0;
};

struct ProcessState {
    DWORD mainThreadId = 0;
    HANDLE mainThread = nullptr;  // inheritable, all access; closed by the final clean-up
    HINSTANCE instance = nullptr;
    UINT taskbarCreatedMessage = 0;
    std::wstring dataFolder;
    bool firstRun = false;
    std::wstring startupSearchText;
    ProductVersion version;
    std::wstring versionText;
};

ProcessState& Process();

// The product version of a module's version resource (major: high word of the most
// significant version word, minor: its low word, build: low word of the least significant).
ProductVersion ReadProductVersion(HMODULE module);
// "%d.%02d%02d%02d-%02d%02d": build, then the two-digit year, month, day, hour and minute (UTC)
// of buildTime, in seconds since 1970.
std::wstring MakeVersionText(const ProductVersion& version, DWORD buildTime);
// The link time stamp of a module (seconds since 1970, UTC).
DWORD ModuleBuildTime(HMODULE module);

}  // namespace QOR40Lib::App
