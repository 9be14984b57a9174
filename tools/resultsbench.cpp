// Benchmark of the results list in the real main window, with the real search thread and the
// real icon worker.
//
// Usage: resultsbench [database]
//   database  the volume database of 1,000,000 files (10,000 folders of 100) that show-all
//             lists; built first when missing (default: resultsbench.db in the temporary
//             folder, kept for later runs)
//
// Printed:
//   - show-all of 1,000,000 items: the time from the command (171, as the toolbar sends it)
//     until the list has painted its first rows, best and median of several runs, and the part
//     of it the search thread took (walk and sort, until the set was posted);
//   - the time to paint one screen of rows, detailed and basic view (best and median);
//   - icons for 10,000 rows of real files: the list walked a page at a time, each page waiting
//     for its icons; the longest time the window's message loop was busy with one message
//     (painting, a key, an icon answer) while icons were resolved, in wall-clock time and in the
//     thread's processor time (wall-clock time includes waiting for a processor on a loaded
//     machine), how many messages took more than 50 ms, and the whole walk's time.
#include "MainResources.h"
#include "MainWindow.h"
#include "ResultsList.h"

#include "PrivateMessages.h"
#include "ResultSink.h"
#include "SearchTestSupport.h"
#include "SearchThread.h"

#include "Exception.h"
#include "UpperCase.h"

#include <commctrl.h>
#include <ole2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace QOR40Lib;

namespace {

constexpr wchar_t kRegistryPath[] = L"Software\\Brambleworth\\ZorvexResultsBench";
constexpr size_t kFolders = 10000;
constexpr size_t kFilesPerFolder = 100;
constexpr size_t kIconRows = 10000;
constexpr int kShowAllRuns = 5;
constexpr int kPaintRuns = 40;
constexpr DWORD kPatienceMs = 120000;

const wchar_t* const kExtensions[] = {L".txt", L".doc", L".pdf", L".jpg", L".png", L".mp3", L".avi", L".exe",
                                      L".dll", L".lnk", L".html", L".zip", L".xls", L".ico", L".wav", L".cpp"};

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The calling thread's processor time (the system counts it in ticks of about 10 ms).
double ThreadCpu() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto value = [](const FILETIME& ft) {
        return static_cast<double>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    };
    return (value(kernel) + value(user)) / 10000.0;
}

struct Figures {
    double best;
    double median;
};

Figures Summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return Figures{times.front(), times[times.size() / 2]};
}

void BuildDatabase(const std::wstring& path) {
    std::printf("building %zu files in %zu folders ...\n", kFolders * kFilesPerFolder, kFolders);
    Search::Testing::TestFolder root{L""};
    root.folders.reserve(100);
    for (size_t top = 0; top < 100; ++top) {
        Search::Testing::TestFolder group{L"group " + std::to_wstring(top)};
        for (size_t f = 0; f < kFolders / 100; ++f) {
            Search::Testing::TestFolder folder{L"album " + std::to_wstring(top * 100 + f)};
            folder.files.reserve(kFilesPerFolder);
            for (size_t i = 0; i < kFilesPerFolder; ++i) {
                const size_t n = (top * 100 + f) * kFilesPerFolder + i;
                std::wstring name = L"photo " + std::to_wstring(n);
                name += kExtensions[n % std::size(kExtensions)];
                Search::Testing::TestFile file(std::move(name));
                file.sizeKB = static_cast<uint32_t>(1 + n % 5000);
                file.modified = 1700000000u - static_cast<uint32_t>(n);
                file.created = 1600000000u;
                folder.files.push_back(std::move(file));
            }
            group.folders.push_back(std::move(folder));
        }
        root.folders.push_back(std::move(group));
    }
    Search::Testing::WriteVolumeDatabase(path, root);
}

// Posts each set to the window as the program's sink does, noting when the search ended.
class TimingSink : public Search::ResultSink {
public:
    void DeliverResults(std::unique_ptr<Search::ResultSet> set) override {
        delivered = Now();
        Search::ResultSet* raw = set.release();
        if (!PostMessageW(window, Ui::UM_SEARCHRESULTS, reinterpret_cast<WPARAM>(raw), 0)) delete raw;
    }
    HWND window = nullptr;
    std::atomic<double> delivered{0};
};

// Counts the requests the lists queue, so that the walk knows when a page's icons are in.
class CountingIcons : public Ui::IconRequests {
public:
    explicit CountingIcons(Ui::IconWorker& worker) : worker_(worker) {}
    void Enqueue(Ui::IconRequest request) override {
        ++queued;
        worker_.Enqueue(std::move(request));
    }
    DWORD Generation(int list) const override { return worker_.Generation(list); }
    DWORD BumpGeneration(int list) override { return worker_.BumpGeneration(list); }
    bool Settled() const { return worker_.Resolved() + worker_.Skipped() == queued; }

    LONG queued = 0;

private:
    Ui::IconWorker& worker_;
};

class BenchServices final : public Ui::MainWindowServices {
public:
    BenchServices(const std::wstring& folder, Ui::IconWorker& worker)
        : settings_(folder, kRegistryPath), host_(folder), icons(worker) {}

    UserData::Settings& Settings() override { return settings_; }
    UserData::UserLists& Lists() override { return lists_; }
    Cache::DriveIndexHost& CacheHost() override { return host_; }
    Ui::IconRequests& Icons() override { return icons; }
    void StartSearch(const Search::SearchRequest& request) override {
        if (search) search->StartSearch(request);
    }
    void RequestRefresh() override {}
    void RequestReset() override {}
    bool SchedulerReady() override { return false; }
    bool IsFirstRun() override { return true; }
    void PublishSearchBox(HWND) override {}
    void SaveLists() override {}
    void StopWorkers() override {}
    void InstanceEnding() override {}
    void FinalCleanup() override {}

    Search::SearchThread* search = nullptr;

private:
    UserData::Settings settings_;
    UserData::UserLists lists_;
    Cache::DriveIndexHost host_;

public:
    CountingIcons icons;
};

// The window's message loop, timing every message it serves (sent ones included: they are
// delivered inside PeekMessage).
struct Loop {
    double longest = 0;
    UINT longestMessage = 0;  // 0: sent messages served inside PeekMessage
    double longestCpu = 0;    // the most processor time one message took
    int over50 = 0;           // messages that kept the loop busy for more than 50 ms
    double longestSent = 0;   // the longest PeekMessage that found only sent messages (icon answers)
    bool Pump(const std::function<bool()>& done, DWORD timeoutMs = kPatienceMs) {
        const double start = Now();
        for (;;) {
            for (;;) {
                const double before = Now();
                const double cpuBefore = ThreadCpu();
                MSG msg;
                if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    Note(Now() - before, ThreadCpu() - cpuBefore, 0);
                    break;
                }
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                Note(Now() - before, ThreadCpu() - cpuBefore, msg.message);
            }
            if (done()) return true;
            if (Now() - start > timeoutMs) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    void Note(double busy, double cpu, UINT message) {
        longestCpu = std::max(longestCpu, cpu);
        if (busy > 50) ++over50;
        if (message == 0) longestSent = std::max(longestSent, busy);
        if (busy <= longest) return;
        longest = busy;
        longestMessage = message;
    }
};

// Notes when the results list has painted rows.
struct PaintWatch {
    std::atomic<double> paintedAt{0};
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        if (message == WM_PAINT && ListView_GetItemCount(hwnd) > 0) reinterpret_cast<PaintWatch*>(data)->paintedAt = Now();
        return result;
    }
};

std::wstring TempFolder(const wchar_t* name) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    return std::wstring(base) + name;
}

int Run(const std::wstring& database) {
    if (GetFileAttributesW(database.c_str()) == INVALID_FILE_ATTRIBUTES) BuildDatabase(database);

    const std::wstring data = TempFolder(L"resultsbench-data");
    CreateDirectoryW(data.c_str(), nullptr);
    Ui::IconWorker worker;
    BenchServices services(data, worker);
    Ui::MainWindow window(services);
    Ui::MainWindow::StartOptions start;
    start.postQuitOnDestroy = false;
    window.CreateMain(start);
    SetWindowPos(window.Handle(), nullptr, 0, 0, 1000, 760, SWP_NOZORDER | SWP_NOMOVE);

    Search::Testing::TestCacheReader reader;
    reader.AddVolume(L"B:\\", database);
    UserData::BlockedFolders blocked;
    TimingSink sink;
    sink.window = window.Handle();
    Search::SearchThread search(reader, blocked, Search::ClassFolders{}, sink);
    services.search = &search;
    search.Create();
    search.Resume();
    Ui::WindowIconSink iconSink(window.Handle(), window.Results().Handle(), window.MonitorList(), window.FavoritesList());
    worker.SetSink(iconSink);
    worker.Create();
    worker.Resume();
    window.EnableInterface();

    Loop loop;
    HWND list = window.Results().Handle();
    PaintWatch watch;
    SetWindowSubclass(list, &PaintWatch::Proc, 1, reinterpret_cast<DWORD_PTR>(&watch));

    std::vector<double> total, searching;
    size_t items = 0;
    for (int run = 0; run < kShowAllRuns; ++run) {
        watch.paintedAt = 0;
        const double command = Now();
        SendMessageW(window.Handle(), WM_COMMAND, run == 0 ? IDM_SHOWALL : IDM_REFRESH, 0);
        if (!loop.Pump([&] {
                return window.ShownGeneration() == window.SearchGeneration() && watch.paintedAt.load() > command;
            })) {
            std::printf("show-all did not paint in time\n");
            return 1;
        }
        total.push_back(watch.paintedAt.load() - command);
        searching.push_back(sink.delivered.load() - command);
        items = window.Results().Shown() ? window.Results().Shown()->Count() : 0;
    }
    const Figures all = Summarise(total);
    const Figures walk = Summarise(searching);
    std::printf("%-52s %9zu items  best %7.1f ms  median %7.1f ms\n", "show-all: command to first rows painted", items,
                all.best, all.median);
    std::printf("%-52s %9s        best %7.1f ms  median %7.1f ms\n", "  of which the search thread (walk, sort)", "",
                walk.best, walk.median);

    for (const bool detailed : {true, false}) {
        SendMessageW(window.Handle(), WM_COMMAND, detailed ? IDM_VIEWDETAILED : IDM_VIEWBASIC, 0);
        loop.Pump([&] { return services.icons.Settled(); });
        std::vector<double> paints;
        for (int i = 0; i < kPaintRuns; ++i) {
            InvalidateRect(list, nullptr, FALSE);
            const double before = Now();
            UpdateWindow(list);
            paints.push_back(Now() - before);
        }
        const Figures paint = Summarise(paints);
        std::printf("%-52s %9d rows   best %7.2f ms  median %7.2f ms\n",
                    detailed ? "one screen of detailed rows painted" : "one screen of basic rows painted",
                    ListView_GetCountPerPage(list), paint.best, paint.median);
    }

    // Icons: 10,000 real files, the list walked a page at a time.
    const std::wstring folder = TempFolder(L"resultsbench-icons");
    CreateDirectoryW(folder.c_str(), nullptr);
    auto set = std::make_unique<Search::ResultSet>();
    set->kind = Search::ModeCustom;
    set->text = L"icons";
    set->sortOrder = Search::SortName;
    const wchar_t* setFolder = set->CopyText(folder);
    for (size_t i = 0; i < kIconRows; ++i) {
        const std::wstring name = L"item " + std::to_wstring(i) + kExtensions[i % std::size(kExtensions)];
        const std::wstring path = folder + L"\\" + name;
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        }
        set->Add(Search::ResultItem{set->CopyText(name), setFolder, 1, 1700000000, 1600000000, 0,
                                    static_cast<uint16_t>(name.size()), Search::ItemFile});
    }
    const std::wstring text = L"icons";
    window.RunSearch(true, &text, Search::ModeCustom);
    // The search thread's answer for "icons" is replaced by the prepared set: both carry the
    // current generation, and the set posted last is shown.
    loop.Pump([&] { return window.ShownGeneration() == window.SearchGeneration(); });
    set->generation = window.SearchGeneration();
    PostMessageW(window.Handle(), Ui::UM_SEARCHRESULTS, reinterpret_cast<WPARAM>(set.release()), 0);
    loop.Pump([&] { return window.Results().RowCount() == static_cast<int>(kIconRows); });
    SendMessageW(window.Handle(), WM_COMMAND, IDM_VIEWDETAILED, 0);
    SetFocus(list);
    loop.longest = 0;
    loop.longestMessage = 0;
    loop.longestCpu = 0;
    loop.over50 = 0;
    loop.longestSent = 0;
    const LONG resolvedBefore = worker.Resolved();
    const double walkStart = Now();
    int pages = 0;
    for (;;) {
        UpdateWindow(list);
        if (!loop.Pump([&] { return services.icons.Settled(); })) break;
        const int top = ListView_GetTopIndex(list);
        if (top + ListView_GetCountPerPage(list) >= static_cast<int>(kIconRows)) break;
        PostMessageW(list, WM_KEYDOWN, VK_NEXT, 0);
        PostMessageW(list, WM_KEYUP, VK_NEXT, 0xC0000000);
        loop.Pump([&] { return ListView_GetTopIndex(list) != top; }, 5000);
        ++pages;
    }
    std::printf("%-52s %9ld icons  walk %7.0f ms (%d pages)\n", "icons resolved while walking 10,000 rows",
                worker.Resolved() - resolvedBefore, Now() - walkStart, pages);
    std::printf("%-52s longest %6.1f ms (message 0x%04x), processor time %5.1f ms; %d messages over 50 ms\n",
                "  the window's loop busy with one message", loop.longest, loop.longestMessage, loop.longestCpu,
                loop.over50);
    std::printf("%-52s longest %6.1f ms\n", "  the window's loop busy with sent messages alone", loop.longestSent);

    RemoveWindowSubclass(list, &PaintWatch::Proc, 1);
    search.StopSearchThread();
    search.WaitForExit(INFINITE);
    worker.Stop();
    worker.WaitForExitServingMessages(100);
    PostMessageW(window.Handle(), WM_CLOSE, 0, 0);
    loop.Pump([&] { return window.Handle() == nullptr; }, 20000);
    RegDeleteTreeW(HKEY_CURRENT_USER, kRegistryPath);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    System::UpperCaseTable::Build();
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_COOL_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    OleInitialize(nullptr);
    const std::wstring database = argc > 1 ? argv[1] : TempFolder(L"resultsbench.db");
    try {
        return Run(database);
    } catch (const System::RootExceptionPtr& e) {
        std::printf("failed: %ls\n", e.GetException()->Text().c_str());
        return 1;
    }
}
