// zvfind: the console companion of Zorvex. Runs the search cache headless.
//
//   zvfind [--data DIR] [--drives LETTERS] scan [--reset]
//   zvfind [--data DIR] [--drives LETTERS] catchup
//   zvfind [--data DIR] [--drives LETTERS] verify
//
// DIR defaults to the program's per-user data folder ("Zorvex Data" in the user's
// application-data folder). Exit code 0 on success, 1 on failure, 2 for a wrong command line.
#include "ConsoleText.h"
#include "QueryClient.h"
#include "ScanCommand.h"
#include "SearchCommand.h"
#include "VerifyCommand.h"
#include "WatchCommand.h"

#include "UpperCase.h"
#include "ZorvexVersion.h"

#include <windows.h>

#include <shellapi.h>

#include <cwctype>
#include <string>
#include <vector>

using namespace QOR40Lib;

namespace {

constexpr const wchar_t* kUsage =
    L"usage: zvfind --version\n"
    L"       zvfind [--data DIR] [--drives LETTERS] scan [--reset]\n"
    L"  --data DIR       the cache's data folder (default: \"Zorvex Data\" in the application-data folder)\n"
    L"  --drives LETTERS index only the volumes of these drive letters (for example TU); exclude the others\n"
    L"  scan             run one refresh pass and print its statistics\n"
    L"  --reset          rebuild every fixed volume, whatever the age of its index\n"
    L"  catchup          rebuild nothing: list again the folders of every index changed since it was\n"
    L"                   last known current (by their last-write times), and print what it cost\n";

int UsageError(const std::wstring& problem) {
    Tools::WriteError(L"zvfind: " + problem + L"\n" + kUsage + Tools::kSearchUsage + Tools::kWatchUsage + Tools::kVerifyUsage);
    return 2;
}

// A system DLL loaded for a lookup and released after it.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* name) : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;
    ~SystemLibrary() {
        if (module_) FreeLibrary(module_);
    }
    FARPROC Find(const char* function) const { return module_ ? GetProcAddress(module_, function) : nullptr; }

private:
    HMODULE module_;
};

// The command line split by CommandLineToArgvW. shcore.dll (Windows 8.1 and later) exports the
// same function without loading user32, which shell32 loads and which, under Wine, sets up the
// fonts when it loads (~50 ms of every run); older systems have it in shell32 only.
std::vector<std::wstring> Arguments() {
    using SplitFunction = wchar_t** (WINAPI*)(const wchar_t*, int*);
    const SystemLibrary shcore(L"shcore.dll");
    SplitFunction split = &CommandLineToArgvW;
    if (FARPROC found = shcore.Find("CommandLineToArgvW")) {
        split = reinterpret_cast<SplitFunction>(reinterpret_cast<void (*)()>(found));
    }
    std::vector<std::wstring> args;
    int count = 0;
    wchar_t** argv = split(GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 1; i < count; ++i) args.push_back(argv[i]);
    LocalFree(argv);
    return args;
}

bool ParseLetters(const std::wstring& text, std::wstring& letters) {
    letters.clear();
    for (wchar_t c : text) {
        if (c == L':' || c == L',') continue;
        const wchar_t upper = static_cast<wchar_t>(towupper(c));
        if (upper < L'A' || upper > L'Z') return false;
        letters += upper;
    }
    return true;
}

}  // namespace

int main() {
    Tools::PrepareUtf8Console();

    Tools::ScanOptions options;
    std::wstring command;
    std::vector<std::wstring> searchArguments;
    std::vector<std::wstring> watchArguments;
    std::vector<std::wstring> statusArguments;
    const std::vector<std::wstring> args = Arguments();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == L"--version") {
            Tools::WriteOut(L"zvfind " ZORVEX_VERSION_TEXT L"\n");
            return 0;
        } else if (a == L"--help" || a == L"-h" || a == L"/?") {
            Tools::WriteOut(std::wstring(kUsage) + Tools::kSearchUsage + Tools::kWatchUsage + Tools::kVerifyUsage);
            return 0;
        } else if (a == L"--data" && command.empty()) {
            if (!hasValue) return UsageError(L"--data needs a folder");
            options.dataFolder = args[++i];
        } else if (a == L"--drives" && command.empty()) {
            if (!hasValue || !ParseLetters(args[++i], options.driveLetters)) {
                return UsageError(L"--drives needs drive letters");
            }
            options.chooseDrives = true;
        } else if (a == L"--reset" && command == L"scan") {
            options.reset = true;
        } else if (command.empty() && (a == L"scan" || a == L"verify")) {
            command = a;
        } else if (command.empty() && a == L"catchup") {
            command = a;
            options.catchUpOnly = true;
        } else if (command.empty() && a == L"search") {
            command = a;
            searchArguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (command.empty() && a == L"status") {
            command = a;
            statusArguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (command.empty() && a == L"watch") {
            command = a;
            watchArguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else {
            return UsageError(L"unexpected argument \"" + a + L"\"");
        }
    }
    if (command.empty()) return UsageError(L"no command given");

    Tools::DataFolderChoice folder(options.dataFolder);
    // Asking the running program needs neither the shell's folders nor the upper-case table;
    // reading the cache here builds the table itself.
    if (command == L"search") return Tools::RunSearchCommand(folder, searchArguments);
    if (command == L"status") return Tools::RunStatusCommand(folder, statusArguments);
    if (!folder.Resolve(options.dataFolder)) return 1;
    System::UpperCaseTable::Build();
    if (command == L"watch") return Tools::RunWatchCommand(options, watchArguments);
    if (command == L"verify") return Tools::RunVerifyCommand(options);
    return Tools::RunScan(options);
}
