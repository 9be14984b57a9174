#include "QueryClient.h"

#include "ConsoleText.h"

#include "QueryPipe.h"

#include "Exception.h"

namespace QOR40Lib::Tools {

namespace {

// A search may take seconds on a large cache; every step of the exchange waits this long.
constexpr DWORD kAnswerTimeoutMs = 120000;

// Splits an answer that QueryRunningProgram accepted into its parts.
bool SplitAnswer(const std::string& answer, bool& isError, std::string_view& output, std::string_view& status) {
    const size_t newline = answer.find('\n');
    uint64_t first = 0;
    uint64_t second = 0;
    if (newline == std::string::npos ||
        !Search::ParseAnswerHeader(std::string_view(answer).substr(0, newline), isError, first, second)) {
        return false;
    }
    const std::string_view body = std::string_view(answer).substr(newline + 1);
    if (body.size() != first + second) return false;
    output = body.substr(0, static_cast<size_t>(first));
    status = body.substr(static_cast<size_t>(first));
    return true;
}

std::wstring PipeName(const std::wstring& dataFolder) {
    try {
        return Search::QueryPipeName(dataFolder);
    } catch (const System::RootExceptionPtr&) {
        return std::wstring();
    }
}

}  // namespace

bool AskRunningProgram(const std::wstring& dataFolder, const Search::QueryOptions& options, int& exitCode) {
    std::string request;
    if (!Search::EncodeSearchRequest(options, request)) return false;
    const std::wstring pipeName = PipeName(dataFolder);
    std::string answer;
    const Search::QueryResult result = pipeName.empty()
                                           ? Search::QueryResult::Failed
                                           : Search::QueryRunningProgram(pipeName, request, kAnswerTimeoutMs, answer);
    if (result == Search::QueryResult::ForeignServer) {
        WriteError(L"zvfind: the query pipe is served by another user's process; reading the cache here\n");
    }
    if (result != Search::QueryResult::Answered) return false;
    bool isError = false;
    std::string_view output;
    std::string_view status;
    if (!SplitAnswer(answer, isError, output, status) || isError) return false;
    WriteOutBytes(output);
    WriteErrorBytes(status);
    exitCode = 0;
    return true;
}

int RunStatusCommand(const std::wstring& dataFolder, const std::vector<std::wstring>& arguments) {
    if (!arguments.empty()) {
        WriteError(L"zvfind status: unexpected argument \"" + arguments[0] + L"\"\n");
        return 2;
    }
    const std::wstring pipeName = PipeName(dataFolder);
    std::string answer;
    const Search::QueryResult result = pipeName.empty()
                                           ? Search::QueryResult::Failed
                                           : Search::QueryRunningProgram(pipeName, Search::EncodeStatusRequest(),
                                                                         kAnswerTimeoutMs, answer);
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
    if (result != Search::QueryResult::Answered || !SplitAnswer(answer, isError, output, status) || isError) {
        WriteError(L"zvfind: the running Zorvex did not answer.\n");
        return 1;
    }
    WriteOutBytes(output);
    return 0;
}

}  // namespace QOR40Lib::Tools
