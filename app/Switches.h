// The program's command-line switches, recognised in one place.
//
// The command line is searched for each switch as a substring (case-sensitive), so a switch is
// recognised wherever it stands and switches combine: "/uninst", "/RemoveDB", "/Install",
// "/FinishSetup", "/minimized" and "/search " (with its blank), whose rest of the line names a
// saved-search file (UserData::SavedSearchArgument reads it).
// "/KeepData" and "/RemoveData" answer the question of "/uninst" without showing it (the
// uninstaller's silent mode): keep, or remove the settings and the data folder; no message is
// shown either way. "/RemoveData" wins when both are given.
#pragma once

namespace QOR40Lib::App {

struct Switches {
    bool uninstall = false;    // "/uninst"
    bool removeDb = false;     // "/RemoveDB"
    bool install = false;      // "/Install"
    bool finishSetup = false;  // "/FinishSetup"
    bool minimized = false;    // "/minimized"
    bool search = false;       // "/search "
    bool keepData = false;     // "/KeepData"
    bool removeData = false;   // "/RemoveData"
};

Switches ParseSwitches(const wchar_t* commandLine);

}  // namespace QOR40Lib::App
