// "zvfind verify": compares every indexed volume with its disk (Cache::VerifyVolume) and prints
// each difference on one line, then one summary line per volume.
#pragma once

#include "ScanCommand.h"

namespace QOR40Lib::Tools {

// The usage lines of the command, for zvfind's help text.
extern const wchar_t* const kVerifyUsage;

// cache: the data folder, and with chooseDrives the only drive letters to verify (the saved
// drive choice is left as it is). Returns the exit code: 0 no difference, 1 differences or a
// failure.
int RunVerifyCommand(const ScanOptions& cache);

}  // namespace QOR40Lib::Tools
