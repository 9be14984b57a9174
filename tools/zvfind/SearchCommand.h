// "zvfind search": one search over the cache in a data folder, run on a SearchThread as the
// program runs it, with the items on standard output and the window's status text on
// standard error.
//
//   search [--mode search|all|music|video|pictures|programs|documents|downloads]
//          [--sort rank|name|location|size|newest|created|modified|type|random]
//          [--long] [--limit N] [--pinyin] [--filters] [--standalone] [TEXT]
#pragma once

#include "QueryClient.h"

#include <string>
#include <vector>

namespace QOR40Lib::Tools {

// The usage lines of the command, for zvfind's help text.
extern const wchar_t* const kSearchUsage;

// arguments: what follows "search" on the command line. Returns the exit code: 0 success, 1
// failure, 2 a wrong command line or a text that the search box refuses (its status text is
// printed).
int RunSearchCommand(DataFolderChoice& folder, const std::vector<std::wstring>& arguments);

}  // namespace QOR40Lib::Tools
