// "zvfind scan" and "zvfind catchup": one refresh pass over the cache in a data folder, run by the program's
// composition root without a window (its refresh scheduler, as the program runs it), with
// progress on standard error and the pass's statistics on standard output.
#pragma once

#include "Subsystems.h"

#include <string>

namespace QOR40Lib::Tools {

struct ScanOptions {
    std::wstring dataFolder;
    // Drive letters to index (upper case); the volumes of every other letter are excluded as
    // the drive chooser would exclude them. Empty with chooseDrives false: keep the choice.
    std::wstring driveLetters;
    bool chooseDrives = false;
    // Reset the fixed volumes first, so that the pass rebuilds every one of them.
    bool reset = false;
    // Rebuild nothing: catch every indexed volume up with its disk by folder times.
    bool catchUpOnly = false;
};

// The composition root's options for a headless run over these options: the data folder, the
// drive choice, warnings about reset lists on standard error.
App::SubsystemOptions HeadlessOptions(const ScanOptions& options);

// Returns the process exit code: 0 on success, 1 on failure (with a one-line error on
// standard error).
int RunScan(const ScanOptions& options);

}  // namespace QOR40Lib::Tools
