// The console tool's side of the running program's query pipe.
#pragma once

#include "QueryProtocol.h"

#include <string>
#include <vector>

namespace QOR40Lib::Tools {

// The data folder a command works on: the one given with --data, else the portable one beside
// the tool (Portable.h), else the user's default one ("Zorvex Data" in the application-data
// folder).
class DataFolderChoice {
public:
    // given: the --data folder, empty for the default one.
    explicit DataFolderChoice(std::wstring given);

    // The folder, the default one located through the shell when none was given (once); empty
    // when the application-data folder is unknown.
    const std::wstring& Resolved();
    // Resolved, or false with the reason written to standard error.
    bool Resolve(std::wstring& folder);

    // The folders whose running program to ask, in order, as far as they are known without the
    // shell: the given folder, else the default one named by the environment (APPDATA), which
    // is the shell's folder in a normally started process. The shell's lookup loads user32,
    // and with it (under Wine) the font set-up; it is left for when no program answers there.
    std::wstring Guess() const;

private:
    std::wstring given_;
    std::wstring resolved_;
    bool looked_ = false;
};

// Asks the program serving the data folder for the search and prints its answer exactly as
// the tool itself would. False (nothing printed) when no program serves it, the options cannot
// be sent, or the program does not answer correctly: the caller then reads the cache itself.
bool AskRunningProgram(DataFolderChoice& folder, const Search::QueryOptions& options, int& exitCode);

// zvfind status: whether a program serves the data folder, its version and its volumes.
int RunStatusCommand(DataFolderChoice& folder, const std::vector<std::wstring>& arguments);

}  // namespace QOR40Lib::Tools
