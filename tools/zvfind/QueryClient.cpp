/*
 * Lets the console tool ask a running program for a search or its status over a named pipe, before
 * falling back to reading the cache itself. DataFolderChoice names the folder in two ways. Guess
 * uses only the given folder, the portable folder or APPDATA, while Resolved asks the shell once
 * and caches the result. QueryProgram tries the guessed folder's pipe first and the resolved
 * folder's pipe second. SplitAnswer checks the reply against its header before AskRunningProgram
 * or RunStatusCommand prints any part of it.
 */
#include "QueryClient.h"

#include "ConsoleText.h"

#include "QueryPipe.h"

#include "Exception.h"
#include "Portable.h"
#include "SpecialFolders.h"

#include <windows.h>

namespace QOR40Lib::Tools {

namespace {

// A search may take seconds on a large cache; every step of the exchange waits this long.
constexpr DWORD kAnswerTimeoutMs = 120000;


void TrimTrailingBackslashes(std::wstring& folder) {
    while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
}

// Splits an answer that QueryRunningProgram accepted into its parts.
bool SplitAnswer(const std::string& answer, bool& isError, std::string_view& output, std::string_view& status) {
    // The answer is one header line, then a body; the header gives the error flag and two byte
    // counts: first for the output and second for the status.
    const size_t newline = answer.find('\n');
    uint64_t first = 0;
    uint64_t second = 0;
    if (newline == std::string::npos ||
        !Search::ParseAnswerHeader(std::string_view(answer).substr(0, newline), isError, first, second)) {
        return false;
    }
    const std::string_view body = std::string_view(answer).substr(newline + 1);
    // The body must match the counts exactly: with counts 5 and 3 the body must be 8 bytes, the
    // first 5 being output and the last 3 status.
    if (body.size() != first + second) return false;
    output = body.substr(0, static_cast<size_t>(first));
    status = body.substr(static_cast<size_t>(first));
    return true;
}

std::wstring PipeName(const std::wstring& dataFolder) {
    if (dataFolder.empty()) return std::wstring();
    // A folder whose pipe name cannot be composed yields an empty name, which QueryPipe reports as
    // Failed without opening any pipe.
    try {
        return Search::QueryPipeName(dataFolder);
    } catch (const System::RootExceptionPtr&) {
        return std::wstring();
    }
}

Search::QueryResult QueryPipe(const std::wstring& pipeName, const std::string& request, std::string& answer) {
    return pipeName.empty() ? Search::QueryResult::Failed
                            : Search::QueryRunningProgram(pipeName, request, kAnswerTimeoutMs, answer);
}

// The running program's answer: at the guessed folder's pipe, and when nothing answered there,
// at the pipe of the shell's folder if that is another one. A program that answers at the
// guess serves exactly that folder as this user: the pipe's name holds the folder and the
// user's SID, and the server's user is checked before anything is sent.
Search::QueryResult QueryProgram(DataFolderChoice& folder, const std::string& request, std::string& answer) {
    // The guess comes first so that the shell lookup in Resolved is made only when nothing
    // answered there.
    const std::wstring guess = PipeName(folder.Guess());
    Search::QueryResult result = QueryPipe(guess, request, answer);
    if (result == Search::QueryResult::Answered) return result;
    const std::wstring resolved = PipeName(folder.Resolved());
    // When both folders give the same pipe name, the first result, such as NoProgram, is returned
    // as it stands rather than asking again.
    if (!resolved.empty() && resolved != guess) result = QueryPipe(resolved, request, answer);
    return result;
}

}  // namespace

DataFolderChoice::DataFolderChoice(std::wstring given) : given_(std::move(given)) { TrimTrailingBackslashes(given_); }

// A given folder always wins; otherwise the lookup runs only once, and looked_ keeps even an empty
// result, so a failed lookup is not retried.
const std::wstring& DataFolderChoice::Resolved() {
    if (!given_.empty()) return given_;
    if (!looked_) {
        looked_ = true;
        // The portable data folder is preferred; only when it is empty does the shell's
        // application-data folder plus kDataFolderName take its place.
        resolved_ = System::PortableDataFolder();
        if (resolved_.empty()) {
            const std::wstring& appData = System::SpecialFolders::Path(System::SpecialFolders::AppData);
            if (!appData.empty()) {
                resolved_ = appData + L"\\" + System::kDataFolderName;
                TrimTrailingBackslashes(resolved_);
            }
        }
    }
    return resolved_;
}

bool DataFolderChoice::Resolve(std::wstring& folder) {
    folder = Resolved();
    if (!folder.empty()) return true;
    WriteError(L"zvfind: the application-data folder is unknown; give --data\n");
    return false;
}

std::wstring DataFolderChoice::Guess() const {
    if (!given_.empty()) return given_;
    // Same order as Resolved, but the default folder comes from the APPDATA variable instead of
    // the shell.
    if (!System::PortableFolder().empty()) return System::PortableDataFolder();
    wchar_t appData[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    // Zero means the variable is unset or unreadable, and a value of MAX_PATH or more means it did
    // not fit; both give an empty guess, so no pipe is tried for it.
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    std::wstring folder = std::wstring(appData, n) + L"\\" + System::kDataFolderName;
    TrimTrailingBackslashes(folder);
    return folder;
}

// False means the caller should read the cache itself, and nothing has been written to standard
// output; exitCode is set only on success.
bool AskRunningProgram(DataFolderChoice& folder, const Search::QueryOptions& options, int& exitCode) {
    std::string request;
    if (!Search::EncodeSearchRequest(options, request)) return false;
    std::string answer;
    const Search::QueryResult result = QueryProgram(folder, request, answer);
    // Only a warning here: the false returned below still sends the caller to its own reading of
    // the cache.
    if (result == Search::QueryResult::ForeignServer) {
        WriteError(L"zvfind: the query pipe is served by another user's process; reading the cache here\n");
    }
    if (result != Search::QueryResult::Answered) return false;
    bool isError = false;
    std::string_view output;
    std::string_view status;
    // An error answer or a malformed one is treated like no answer, so the caller's own search
    // produces the output instead.
    if (!SplitAnswer(answer, isError, output, status) || isError) return false;
    // Items go to standard output and the status text to standard error, the same split the
    // standalone search uses.
    WriteOutBytes(output);
    WriteErrorBytes(status);
    exitCode = 0;
    return true;
}

// Exit codes: 2 for any argument, 1 when no program answered properly, 0 after printing the
// program's output.
int RunStatusCommand(DataFolderChoice& folder, const std::vector<std::wstring>& arguments) {
    if (!arguments.empty()) {
        WriteError(L"zvfind status: unexpected argument \"" + arguments[0] + L"\"\n");
        return 2;
    }
    std::string answer;
    const Search::QueryResult result = QueryProgram(folder, Search::EncodeStatusRequest(), answer);
    std::wstring dataFolder;
    // The folder is resolved only when there is no answer, for the messages below; if it cannot be
    // resolved, Resolve has already written why.
    if (result != Search::QueryResult::Answered && !folder.Resolve(dataFolder)) return 1;
    if (result == Search::QueryResult::NoProgram) {
        WriteOut(L"Zorvex is not running for \"" + dataFolder + L"\".\n");
        return 1;
    }
    if (result == Search::QueryResult::ForeignServer) {
        WriteError(L"zvfind: the query pipe for \"" + dataFolder + L"\" is served by another user's process; nothing was sent.\n");
        return 1;
    }
    bool isError = false;
    std::string_view output;
    std::string_view status;
    // Failed, timed-out or malformed answers all end here; on success only the output part is
    // printed and the status part is dropped.
    if (result != Search::QueryResult::Answered || !SplitAnswer(answer, isError, output, status) || isError) {
        WriteError(L"zvfind: the running Zorvex did not answer.\n");
        return 1;
    }
    WriteOutBytes(output);
    return 0;
}

}  // namespace QOR40Lib::Tools
