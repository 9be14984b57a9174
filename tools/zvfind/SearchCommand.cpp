/*
 * Parses the search command's options, then asks a running program for the search through
 * AskRunningProgram unless --standalone is given. The local search also runs when no program
 * answers. The options are first checked by ModeTakesText and PlanSearch, whose refusal ends the
 * command with code 2. The local search builds the program's Subsystems over the resolved data
 * folder and runs the plan once. It then writes the result lines to standard output and the status
 * line to standard error.
 */
#include "SearchCommand.h"

#include "ConsoleText.h"
#include "QueryClient.h"
#include "ScanCommand.h"

#include "QueryProtocol.h"
#include "ResultLines.h"
#include "ResultStatus.h"
#include "SearchOnce.h"

#include "Exception.h"
#include "UpperCase.h"

#include <cwchar>
#include <memory>

namespace QOR40Lib::Tools {

const wchar_t* const kSearchUsage =
    L"  search [--mode search|all|music|video|pictures|programs|documents|downloads]\n"
    L"         [--sort rank|name|location|size|newest|created|modified|type|random] [--long] [--limit N]\n"
    L"         [--pinyin] [--filters] [--standalone] [TEXT]\n"
    L"                   search the cache as the search box would; a drive path browses that folder\n"
    L"  --long           prefix each path with kind, size in KB, modified, created (UTC) and rank\n"
    L"  --pinyin         a text of two or more letters also finds names by their pinyin initials\n"
    L"  --filters        the text is terms, all of which must hold: name patterns and filters\n"
    L"                   (ext:pdf;doc size:>10mb dm:2026-12 dc:today in:T:\\docs folder: file:\n"
    L"                   regex:PATTERN); a category or all then takes them too\n"
    L"  --limit N        print at most N items\n"
    L"  --standalone     read the cache in this process, not through a running Zorvex (which holds\n"
    L"                   the cache to itself: this works only while Zorvex is not running)\n"
    L"  status           whether Zorvex is running, its version and its volumes\n";

namespace {

// Every command-line problem prints the problem, then the usage, and returns 2.
int UsageError(const std::wstring& problem) {
    WriteError(L"zvfind search: " + problem + L"\nusage: zvfind [--data DIR] search ...\n" + kSearchUsage);
    return 2;
}

// The search itself, read from the cache by this process through the program's composition
// root, once the options have been accepted.
int RunStandalone(const std::wstring& dataFolder, const Search::QueryOptions& options, const Search::SearchPlan& plan) {
    System::UpperCaseTable::Build();
    ScanOptions folder;
    folder.dataFolder = dataFolder;
    App::Subsystems subsystems(HeadlessOptions(folder));
    // A missing main database is reported with a hint to scan first, before any user data is
    // loaded or the cache is opened.
    if (GetFileAttributesW(subsystems.Host().MainDatabasePath().c_str()) == INVALID_FILE_ATTRIBUTES) {
        WriteError(L"zvfind: no search cache in \"" + dataFolder + L"\"; run \"zvfind scan\" first\n");
        return 1;
    }
    subsystems.LoadUserData();
    subsystems.PreparePaths();
    std::unique_ptr<Search::ResultSet> set;
    // SearchOnce throws when the cache cannot be opened; CacheHeldElsewhere tells a lock held by
    // another process apart from other failures.
    try {
        set = subsystems.SearchOnce(plan);
    } catch (const System::RootExceptionPtr& e) {
        if (subsystems.CacheHeldElsewhere()) {
            // The program opens its databases without sharing and locks them: a reader in
            // another process would see records while they are rewritten.
            WriteError(L"zvfind: the cache in \"" + dataFolder +
                       L"\" is held by the running Zorvex, which keeps its databases to itself; search "
                       L"without --standalone to ask it\n");
        } else {
            WriteError(L"zvfind: cannot open the cache in \"" + dataFolder + L"\": " + e.GetException()->Text() +
                       L"\n");
        }
        return 1;
    }

    // WriteOut serves as the line sink; longFormat and limit decide the shape and number of lines.
    Search::WriteResultLines(*set, options.longFormat, options.limit, WriteOut);
    // The status line goes to standard error, as it does when a running program answers.
    WriteError(Ui::ResultStatusLine(*set));
    return 0;
}

}  // namespace

int RunSearchCommand(DataFolderChoice& folder, const std::vector<std::wstring>& arguments) {
    Search::QueryOptions options;
    bool standalone = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& a = arguments[i];
        // hasValue says whether another argument follows; options that take a value consume it by
        // advancing i.
        const bool hasValue = i + 1 < arguments.size();
        if (a == L"--mode") {
            if (!hasValue || !Search::LookupModeName(arguments[++i], options.mode)) {
                return UsageError(L"--mode needs one of the modes");
            }
        } else if (a == L"--sort") {
            if (!hasValue || !Search::LookupSortName(arguments[++i], options.sort)) {
                return UsageError(L"--sort needs one of the orders");
            }
        } else if (a == L"--standalone") {
            standalone = true;
        } else if (a == L"--pinyin") {
            options.pinyin = true;
        } else if (a == L"--filters") {
            options.filters = true;
        } else if (a == L"--long") {
            options.longFormat = true;
        } else if (a == L"--limit") {
            wchar_t* end = nullptr;
            // "--limit 10" gives 10; "10x" is refused because end stops at the x, and an empty
            // value is refused by its own test, since end would already point at the terminator.
            const unsigned long long n = hasValue ? wcstoull(arguments[i + 1].c_str(), &end, 10) : 0;
            if (!hasValue || arguments[i + 1].empty() || *end != L'\0') return UsageError(L"--limit needs a number");
            options.limit = static_cast<size_t>(n);
            ++i;
        } else if (!options.hasText) {
            options.text = a;
            options.hasText = true;
        } else {
            return UsageError(L"unexpected argument \"" + a + L"\"");
        }
    }

    // A category mode refuses text unless --filters makes the text into terms.
    if (!Search::ModeTakesText(options.mode, options.filters) && options.hasText) {
        return UsageError(L"a category takes no text");
    }
    const Search::SearchPlan plan = Search::PlanSearch(options);
    // A refused plan prints its refusal text alone and exits 2, like any other rejected command
    // line.
    if (!plan.run) {
        WriteError(plan.refusal + L"\n");
        return 2;
    }
    // The running program is asked first; only when it cannot serve the search does the command
    // read the cache here.
    if (!standalone) {
        int exitCode = 0;
        if (AskRunningProgram(folder, options, exitCode)) return exitCode;
    }
    std::wstring dataFolder;
    // The folder is resolved only now, so the shell lookup is skipped whenever a running program
    // answered.
    if (!folder.Resolve(dataFolder)) return 1;
    return RunStandalone(dataFolder, options, plan);
}

}  // namespace QOR40Lib::Tools
