// "zvfind watch": the search cache run by the program's composition root without a window, with
// its refresh scheduler, the directory watchers of the indexed volumes, change application and
// the change notifier; every
// change event that the notifier delivers is printed as one line on standard output:
//
//   added<TAB>PATH | modified<TAB>PATH | removed<TAB>PATH | renamed<TAB>OLD<TAB>NEW
//
// It runs until N seconds have passed or standard input is closed (or Ctrl+C), then stops the
// threads in the order of the program's shutdown: the refresh scheduler (which stops the
// watchers and closes the cache), then the change notifier.
#pragma once

#include "ScanCommand.h"

#include <string>
#include <vector>

namespace QOR40Lib::Tools {

// The usage lines of the command, for zvfind's help text.
extern const wchar_t* const kWatchUsage;

// cache: the data folder and drive choice given before "watch"; arguments: what follows
// "watch". Returns the exit code: 0 success, 1 failure, 2 a wrong command line.
int RunWatchCommand(const ScanOptions& cache, const std::vector<std::wstring>& arguments);

}  // namespace QOR40Lib::Tools
