// The console tool's side of the running program's query pipe.
#pragma once

#include "QueryProtocol.h"

#include <string>
#include <vector>

namespace QOR40Lib::Tools {

// Asks the program serving dataFolder for the search and prints its answer exactly as the
// tool itself would. False (nothing printed) when no program serves it, the options cannot be
// sent, or the program does not answer correctly: the caller then reads the cache itself.
bool AskRunningProgram(const std::wstring& dataFolder, const Search::QueryOptions& options, int& exitCode);

// zvfind status: whether a program serves dataFolder, its version and its volumes.
int RunStatusCommand(const std::wstring& dataFolder, const std::vector<std::wstring>& arguments);

}  // namespace QOR40Lib::Tools
