// Benchmark of the program as a user and a script meet it, over the cache of the user's data
// folder (scripts/bench-program prepares one of 1,000,000 files on T: and runs this):
//
//   - "zvfind search --standalone TEXT" as a whole process (the program not running), and the
//     bare start of a process under this system (zvfind --help) for comparison;
//   - zorvex.exe from CreateProcess until its window is shown, until its cache is ready for a
//     search (the query pipe's status lists the volume) and until its interface is enabled (the
//     first 550-ms tick after that);
//   - once the program has settled (its watchers armed), the working set and committed memory
//     of the idle program;
//   - from the last keystroke of a selective search typed into the search box until its rows
//     are in the results list (the next tick of the 550-ms timer, the search, the list);
//   - "zvfind search TEXT" through the running program as a whole process, its output compared
//     with the standalone one, and the time the request spent inside the program;
//   - 50 clients asking at once, every answer checked, while the window's message loop is pinged
//     (the longest time it took to answer is how long it was busy);
//   - the close: from WM_CLOSE until the process has ended.
//
// Usage: programbench [TEXT OTHER_TEXT] | --exit [RUNS [TEXT]]
//   TEXT, OTHER_TEXT  two selective searches with different result counts (default: zephyr,
//                     IMG_4321)
//   --exit            only the close, RUNS times (default 10): each start waited for until its
//                     cache is ready, every other one then showing a search, closed with
//                     WM_CLOSE; the median from WM_CLOSE to the end of the process; then a start
//                     made 100 ms after a close, which must bring up a new program that finds
//                     TEXT (default zephyr)
// zorvex.exe and zvfind.exe are taken from the build folder this program was started from.
#include "QueryPipe.h"
#include "QueryProtocol.h"

#include "SpecialFolders.h"
#include "UpperCase.h"

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace QOR40Lib;

namespace {

constexpr int kRuns = 7;
constexpr int kClients = 50;
constexpr int kExitRuns = 10;
constexpr DWORD kWaitMs = 120000;
constexpr double kSettleMs = 420000;
constexpr wchar_t kMainClass[] = L"QOR40WndClass";

double NowMs() {
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double Max(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

struct Run {
    DWORD exitCode = STILL_ACTIVE;
    std::string out;
    double ms = 0.0;
};

// Runs a console program as a whole process, standard output read through a pipe and standard
// error dropped; ms is from CreateProcess to its end.
Run RunProcess(const std::wstring& program, const std::wstring& arguments) {
    Run run;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 1 << 20)) return run;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = nul;
    PROCESS_INFORMATION info{};
    std::wstring line = L"\"" + program + L"\" " + arguments;
    const double start = NowMs();
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &info);
    CloseHandle(write);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof(buffer), &got, nullptr) && got > 0) run.out.append(buffer, got);
    CloseHandle(read);
    if (started) {
        WaitForSingleObject(info.hProcess, kWaitMs);
        run.ms = NowMs() - start;
        GetExitCodeProcess(info.hProcess, &run.exitCode);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    return run;
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

std::string Masked(const std::string& answer) {
    static const std::regex time("\xE7\x94\xA8\xE6\x97\xB6 ?[0-9.]+");
    static const std::regex statusBytes("^(ok\t[0-9]+\t)[0-9]+");
    return std::regex_replace(std::regex_replace(answer, time, "TIME"), statusBytes, "$1N");
}

std::string Ask(const std::wstring& pipe, const std::string& request) {
    std::string answer;
    if (Search::QueryRunningProgram(pipe, request, kWaitMs, answer) != Search::QueryResult::Answered) return {};
    return answer;
}

std::string SearchRequest(const std::wstring& text) {
    Search::QueryOptions options;
    options.text = text;
    options.hasText = true;
    std::string request;
    Search::EncodeSearchRequest(options, request);
    return request;
}

// A file of the build folder (this program is in its "tools" folder).
std::wstring BuildFile(const wchar_t* relative) {
    wchar_t module[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring path(module, n);
    // Wine names a program outside its drives "unix\...", which only the "\\?\" form reaches.
    if (path.size() < 2 || path[1] != L':') path = L"\\\\?\\" + path;
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + relative;
}

HWND WindowOf(DWORD processId) {
    for (HWND w = FindWindowW(kMainClass, nullptr); w; w = FindWindowExW(nullptr, w, kMainClass, nullptr)) {
        DWORD id = 0;
        GetWindowThreadProcessId(w, &id);
        if (id == processId) return w;
    }
    return nullptr;
}

LRESULT Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 5000, &result);
    return static_cast<LRESULT>(result);
}

// The last request's figures from the status answer: "last search: X us in the program, Y us
// searching".
bool LastRequest(const std::wstring& pipe, double& inProgramMs, double& searchMs) {
    const std::string status = Ask(pipe, Search::EncodeStatusRequest());
    unsigned long long program = 0;
    unsigned long long search = 0;
    const size_t at = status.find("last search: ");
    if (at == std::string::npos ||
        std::sscanf(status.c_str() + at, "last search: %llu us in the program, %llu us searching", &program, &search) != 2) {
        return false;
    }
    inProgramMs = static_cast<double>(program) / 1000.0;
    searchMs = static_cast<double>(search) / 1000.0;
    return true;
}

// A started zorvex.exe, waited for until its window is shown, its cache answers the status
// request with an indexed volume and its interface is enabled (times from CreateProcess).
struct Program {
    PROCESS_INFORMATION info{};
    HWND window = nullptr;
    double shown = 0;
    double ready = 0;
    double enabled = 0;

    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() {
        if (info.hProcess) {
            if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 1);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }

    // False (with the reason on standard error, the process ended) when it did not come up.
    bool Start(const std::wstring& zorvex, const std::wstring& pipe) {
        std::wstring line = L"\"" + zorvex + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        const double started = NowMs();
        if (!CreateProcessW(zorvex.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            std::fprintf(stderr, "programbench: cannot start zorvex.exe (%lu)\n", GetLastError());
            info = PROCESS_INFORMATION{};
            return false;
        }
        Search::QueryResult lastStatus = Search::QueryResult::NoProgram;
        std::string lastAnswer;
        const std::string process = "process " + std::to_string(info.dwProcessId) + ",";
        while (NowMs() - started < kWaitMs && (shown == 0 || ready == 0 || enabled == 0)) {
            if (!window) window = WindowOf(info.dwProcessId);
            const double now = NowMs() - started;
            if (window && shown == 0 && IsWindowVisible(window)) shown = now;
            if (window && ready == 0) {
                lastStatus = Search::QueryRunningProgram(pipe, Search::EncodeStatusRequest(), 1000, lastAnswer);
                // The answer of this process, not of one on its way out.
                if (lastStatus == Search::QueryResult::Answered && lastAnswer.find(process) != std::string::npos &&
                    lastAnswer.find("\tindexed ") != std::string::npos) {
                    ready = NowMs() - started;
                }
            }
            if (window && enabled == 0) {
                HWND rebar = GetDlgItem(window, 207);
                HWND modeBar = rebar ? GetDlgItem(rebar, 205) : nullptr;
                if (modeBar && IsWindowEnabled(modeBar)) enabled = now;
            }
            Sleep(1);
        }
        if (!window || ready == 0 || enabled == 0) {
            std::fprintf(stderr, "programbench: the program did not become ready (status request: %d, \"%s\")\n",
                         static_cast<int>(lastStatus), lastAnswer.c_str());
            return false;
        }
        return true;
    }

    // Posts WM_CLOSE and waits for the end of the process: windowGone is when the main window
    // was destroyed, ended when the process had ended (ms after the post; 0: not in time).
    void Close(double& windowGone, double& ended, DWORD& exitCode) {
        windowGone = 0;
        ended = 0;
        const double posted = NowMs();
        PostMessageW(window, WM_CLOSE, 0, 0);
        while (NowMs() - posted < kWaitMs) {
            const bool over = WaitForSingleObject(info.hProcess, 1) == WAIT_OBJECT_0;
            const double now = NowMs() - posted;
            if (windowGone == 0 && !IsWindow(window)) windowGone = now;
            if (over) {
                ended = now;
                break;
            }
        }
        exitCode = STILL_ACTIVE;
        GetExitCodeProcess(info.hProcess, &exitCode);
    }
};

// Types a search into the running program's box and waits (at most 10 s) for rows in its list.
bool TypeSearch(HWND window, const std::wstring& text) {
    HWND rebar = GetDlgItem(window, 207);
    HWND box = rebar ? GetDlgItem(rebar, 210) : nullptr;
    HWND results = GetDlgItem(window, 202);
    if (!box || !results) return false;
    Ask(box, EM_SETSEL, 0, -1);
    for (wchar_t c : text) PostMessageW(box, WM_CHAR, c, 1);
    const double typed = NowMs();
    while (Ask(results, LVM_GETITEMCOUNT) == 0) {
        if (NowMs() - typed > 10000) return false;
        Sleep(5);
    }
    return true;
}

// The exit: RUNS starts, each waited for until ready (every other one then shows a search),
// closed with WM_CLOSE and timed until its process has ended; then a start 100 ms after a
// close, which must bring up a new program that answers.
int ExitBenchmark(const std::wstring& zorvex, const std::wstring& pipe, const std::wstring& text, int runs) {
    std::vector<double> ends;
    std::vector<double> gone;
    for (int i = 0; i < runs; ++i) {
        Program program;
        if (!program.Start(zorvex, pipe)) return 1;
        const bool searched = i % 2 == 1 && TypeSearch(program.window, text);
        double windowGone = 0;
        double ended = 0;
        DWORD exitCode = STILL_ACTIVE;
        program.Close(windowGone, ended, exitCode);
        std::printf("run %d%s: window destroyed %.0f ms, process ended %.0f ms after WM_CLOSE, exit code %lu\n", i + 1,
                    searched ? " (a search shown)" : "", windowGone, ended, exitCode);
        if (ended == 0 || exitCode != 0) return 1;
        ends.push_back(ended);
        gone.push_back(windowGone);
    }
    std::printf("exit, WM_CLOSE to the end of the process: median %.0f ms (best %.0f, worst %.0f) over %d runs; "
                "window destroyed after a median %.0f ms\n",
                Median(ends), *std::min_element(ends.begin(), ends.end()), Max(ends), runs, Median(gone));

    Program first;
    if (!first.Start(zorvex, pipe)) return 1;
    const double posted = NowMs();
    PostMessageW(first.window, WM_CLOSE, 0, 0);
    Sleep(100);
    Program second;
    const double secondStart = NowMs();
    const bool up = second.Start(zorvex, pipe);
    const double firstEnded = WaitForSingleObject(first.info.hProcess, 0) == WAIT_OBJECT_0 ? 1 : 0;
    const bool answers = up && TypeSearch(second.window, text);
    std::printf("a start 100 ms after WM_CLOSE: %s (ready %.0f ms after its start, %.0f ms after the close; the "
                "closed one %s); its search %s\n",
                up ? "a new program came up" : "NO NEW PROGRAM", up ? second.ready : 0.0,
                up ? secondStart - posted + second.ready : 0.0, firstEnded != 0 ? "had ended" : "STILL RUNNING",
                answers ? "shows rows" : "SHOWS NOTHING");
    if (up) {
        double windowGone = 0;
        double ended = 0;
        DWORD exitCode = STILL_ACTIVE;
        second.Close(windowGone, ended, exitCode);
    }
    return up && answers ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const bool exitOnly = argc >= 2 && std::wcscmp(argv[1], L"--exit") == 0;
    const int exitRuns = exitOnly && argc >= 3 ? static_cast<int>(std::wcstol(argv[2], nullptr, 10)) : kExitRuns;
    if (exitOnly ? (argc > 4 || exitRuns < 1) : (argc != 1 && argc != 3)) {
        std::fprintf(stderr, "usage: programbench [TEXT OTHER_TEXT] | --exit [RUNS [TEXT]]\n");
        return 2;
    }
    const std::wstring zorvex = BuildFile(L"app\\zorvex.exe");
    const std::wstring zvfind = BuildFile(L"tools\\zvfind.exe");
    const std::wstring texts[2] = {argc == 3 && !exitOnly ? argv[1] : L"zephyr", argc == 3 && !exitOnly ? argv[2] : L"IMG_4321"};
    if (FindWindowW(kMainClass, nullptr)) {
        std::fprintf(stderr, "programbench: a Zorvex window is open; close it first\n");
        return 1;
    }
    // The pipe's name hashes the data folder as the program compares paths: through the table.
    System::UpperCaseTable::Build();
    const std::wstring dataFolder = System::SpecialFolders::Path(System::SpecialFolders::AppData) + L"\\Zorvex Data";
    const std::wstring pipe = Search::QueryPipeName(dataFolder);
    const std::string text0 = Search::Utf8(texts[0]);
    const std::string text1 = Search::Utf8(texts[1]);
    if (exitOnly) return ExitBenchmark(zorvex, pipe, argc == 4 ? argv[3] : texts[0], exitRuns);

    // ---- the tool on its own ----
    std::vector<double> bare;
    for (int i = 0; i < kRuns; ++i) bare.push_back(RunProcess(zvfind, L"--help").ms);
    std::vector<double> standalone;
    std::string expected[2];
    for (int i = 0; i < kRuns; ++i) {
        const Run run = RunProcess(zvfind, L"search --standalone " + texts[0]);
        if (run.exitCode != 0) {
            std::fprintf(stderr, "programbench: zvfind search --standalone failed (%lu); is the cache built?\n", run.exitCode);
            return 1;
        }
        standalone.push_back(run.ms);
        expected[0] = run.out;
    }
    expected[1] = RunProcess(zvfind, L"search --standalone " + texts[1]).out;
    const size_t rows[2] = {Lines(expected[0]), Lines(expected[1])};
    std::printf("selective searches: \"%s\" %zu items, \"%s\" %zu items\n", text0.c_str(), rows[0], text1.c_str(), rows[1]);
    std::printf("process start under this system (zvfind --help): median %.0f ms\n", Median(bare));
    std::printf("zvfind search --standalone \"%s\": median %.0f ms (best %.0f) over %d runs\n", text0.c_str(),
                Median(standalone), *std::min_element(standalone.begin(), standalone.end()), kRuns);

    // ---- the program's start ----
    Program program;
    if (!program.Start(zorvex, pipe)) return 1;
    const PROCESS_INFORMATION& info = program.info;
    HWND window = program.window;
    std::printf("zorvex.exe start: window shown %.0f ms, cache ready for a search %.0f ms, interface enabled %.0f ms "
                "after CreateProcess\n",
                program.shown, program.ready, program.enabled);

    // Once ready, the program still arms the watchers of the indexed volumes: under Wine a
    // subtree watch misses the folders that existed before it, so the watcher opens every
    // indexed folder once (100,000 here, a few minutes), with the wineserver busy meanwhile.
    // The figures below are of the settled program.
    std::printf("waiting %.0f s for the program to arm its watchers\n", kSettleMs / 1000.0);
    Sleep(static_cast<DWORD>(kSettleMs));
    Sleep(5000);
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(info.hProcess, &memory, sizeof(memory))) {
        std::printf("idle program (settled): working set %.1f MB, committed %.1f MB, peak working set %.1f MB\n",
                    memory.WorkingSetSize / 1048576.0, memory.PagefileUsage / 1048576.0,
                    memory.PeakWorkingSetSize / 1048576.0);
    }

    // ---- typing into the search box ----
    HWND rebar = GetDlgItem(window, 207);
    HWND box = rebar ? GetDlgItem(rebar, 210) : nullptr;
    HWND results = GetDlgItem(window, 202);
    std::vector<double> typed;
    for (int i = 0; i < kRuns && box && results; ++i) {
        const std::wstring& text = texts[i % 2];
        const size_t want = rows[i % 2];
        Ask(box, EM_SETSEL, 0, -1);
        for (wchar_t c : text) PostMessageW(box, WM_CHAR, c, 1);
        const double last = NowMs();
        while (static_cast<size_t>(Ask(results, LVM_GETITEMCOUNT)) != want && NowMs() - last < 10000) Sleep(5);
        typed.push_back(NowMs() - last);
        Sleep(static_cast<DWORD>(97 * (i + 1) % 550));  // a different phase of the 550-ms tick each time
    }
    std::printf("last keystroke to rows in the list: median %.0f ms, worst %.0f ms over %zu searches "
                "(one 550-ms tick + search)\n",
                Median(typed), Max(typed), typed.size());

    // ---- zvfind through the program ----
    std::vector<double> bareRunning;
    for (int i = 0; i < kRuns; ++i) bareRunning.push_back(RunProcess(zvfind, L"--help").ms);
    std::vector<double> through;
    std::vector<double> inProgram;
    std::vector<double> overhead;
    bool identical = true;
    for (int i = 0; i < kRuns; ++i) {
        const Run run = RunProcess(zvfind, L"search " + texts[0]);
        through.push_back(run.ms);
        identical = identical && run.exitCode == 0 && run.out == expected[0];
        double programMs = 0;
        double searchMs = 0;
        if (LastRequest(pipe, programMs, searchMs)) {
            inProgram.push_back(programMs);
            overhead.push_back(programMs - searchMs);
        }
    }
    std::printf("zvfind search \"%s\" through the program: median %.0f ms (best %.0f), output %s the standalone "
                "one; %.1fx faster than standalone\n",
                text0.c_str(), Median(through), *std::min_element(through.begin(), through.end()),
                identical ? "identical to" : "DIFFERENT from", Median(standalone) / Median(through));
    const double standaloneWork = Median(standalone) - Median(bare);
    const double throughWork = Median(through) - Median(bareRunning);
    std::printf("a bare process start (zvfind --help): median %.0f ms while the program runs, %.0f ms before\n",
                Median(bareRunning), Median(bare));
    if (throughWork > 0) {
        std::printf("beyond a bare process start: standalone %.0f ms, through the program %.0f ms: %.1fx faster\n",
                    standaloneWork, throughWork, standaloneWork / throughWork);
    } else {
        std::printf("beyond a bare process start: standalone %.0f ms; through the program within the noise of a "
                    "process start\n",
                    standaloneWork);
    }
    std::printf("time inside the program per request: median %.1f ms, of which beyond the search itself %.2f ms "
                "(worst %.2f)\n",
                Median(inProgram), Median(overhead), Max(overhead));

    // ---- 50 clients at once ----
    std::string answers[2];
    for (int t = 0; t < 2; ++t) answers[t] = Masked(Ask(pipe, SearchRequest(texts[t])));
    std::vector<std::string> got(kClients);
    std::vector<double> clientMs(kClients);
    std::atomic<int> finished{0};
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            const std::string request = SearchRequest(texts[i % 2]);
            WaitForSingleObject(go, INFINITE);
            const double start = NowMs();
            got[i] = Masked(Ask(pipe, request));
            clientMs[i] = NowMs() - start;
            ++finished;
        });
    }
    std::vector<double> pings;
    const double all = NowMs();
    SetEvent(go);
    while (finished < kClients) {
        const double start = NowMs();
        Ask(window, WM_NULL);
        pings.push_back(NowMs() - start);
        Sleep(2);
    }
    const double allMs = NowMs() - all;
    for (std::thread& t : clients) t.join();
    CloseHandle(go);
    int correct = 0;
    for (int i = 0; i < kClients; ++i) correct += got[i] == answers[i % 2] && !got[i].empty() ? 1 : 0;
    const auto slow = std::count_if(pings.begin(), pings.end(), [](double p) { return p > 50.0; });
    std::printf("%d clients at once: %d answered correctly in %.0f ms (slowest client %.0f ms); window pinged %zu "
                "times meanwhile, longest answer %.1f ms, %lld over 50 ms\n",
                kClients, correct, allMs, Max(clientMs), pings.size(), Max(pings), static_cast<long long>(slow));

    double windowGone = 0;
    double ended = 0;
    DWORD exitCode = STILL_ACTIVE;
    program.Close(windowGone, ended, exitCode);
    std::printf("program closed in %.0f ms (window destroyed after %.0f ms), exit code %lu\n", ended, windowGone,
                exitCode);
    return correct == kClients && identical ? 0 : 1;
}
