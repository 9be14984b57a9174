// Benchmark of loading the user's lists at start-up.
//
// Usage: listbench [runs]
//   runs  how many times the lists are loaded (default 20)
//
// Writes, through the lists' own Save, a data folder in the temporary folder with 1,000
// favourites, 5,000 search-monitor entries, 500 launch-history entries and a few blocked
// folders for the favourites and the monitor list (so every loaded item is checked against
// them), then loads all four files as the start-up does (UserLists::LoadAll) `runs` times and
// prints the fastest and the median load, and the thread's CPU time per load (averaged over
// all runs, so it stays meaningful when other processes share the cores). The data folder is
// deleted at the end.
#include "ItemRef.h"
#include "UpperCase.h"
#include "UserLists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace QOR40Lib;
using UserData::ItemRef;
using UserData::UserLists;

namespace {

constexpr int kFavourites = 1000;
constexpr int kMonitorEntries = 5000;
constexpr int kHistoryEntries = 500;

double ThreadCpuMilliseconds() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto value = [](const FILETIME& ft) {
        return static_cast<double>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    };
    return (value(kernel) + value(user)) / 10000.0;
}

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::wstring FolderOf(int i) {
    return L"C:\\Documents and Settings\\User\\My Documents\\Project " + std::to_wstring(i % 97) + L"\\Part " +
           std::to_wstring(i % 13);
}

std::wstring NameOf(const wchar_t* stem, int i) { return stem + std::to_wstring(i) + L" final draft.txt"; }

void RemoveFolder(const std::wstring& folder) {
    for (const wchar_t* name : {L"bfolders.db", L"lh.db", L"picks.db", L"ml.db"})
        DeleteFileW((folder + L"\\" + name).c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 20;
    System::UpperCaseTable::Build();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"listbench-" + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        std::fprintf(stderr, "cannot create the data folder\n");
        return 1;
    }

    {
        UserLists lists;
        lists.LoadAll(folder);
        for (int r = UserData::BlockMonitorList; r <= UserData::BlockFavourites; ++r)
            for (int i = 0; i < 5; ++i)
                lists.blocked.Block(L"D:\\Blocked\\Folder " + std::to_wstring(i), static_cast<UserData::BlockRegion>(r),
                                    true);
        for (int i = 0; i < kFavourites; ++i)
            lists.favourites.Use(ItemRef(NameOf(L"favourite ", i), FolderOf(i), 120, 1700000000, 1690000000,
                                         i % 10 ? Search::ItemFile : Search::ItemFolder),
                                 false);
        for (int i = 0; i < kMonitorEntries; ++i)
            lists.monitor.Add(ItemRef(NameOf(L"changed ", i), FolderOf(i), 64, 1700000000, 1690000000, Search::ItemFile));
        for (int i = 0; i < kHistoryEntries; ++i)
            lists.history.Add(L"search text " + std::to_wstring(i), FolderOf(i), NameOf(L"picked ", i));
        if (!lists.SaveAll()) {
            std::fprintf(stderr, "cannot save the lists\n");
            RemoveFolder(folder);
            return 1;
        }
    }

    std::vector<double> times;
    size_t loaded = 0;
    const double cpuStart = ThreadCpuMilliseconds();
    for (int run = 0; run < runs; ++run) {
        UserLists lists;
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        const UserLists::LoadResult result = lists.LoadAll(folder);
        QueryPerformanceCounter(&end);
        if (!result.blockedFolders || !result.launchHistory || !result.favourites || !result.monitorList) {
            std::fprintf(stderr, "a list failed to load\n");
            RemoveFolder(folder);
            return 1;
        }
        loaded = lists.favourites.Count() + lists.monitor.Count() + lists.history.Count();
        times.push_back(Milliseconds(start, end));
    }
    const double cpuPerLoad = (ThreadCpuMilliseconds() - cpuStart) / runs;
    RemoveFolder(folder);
    std::sort(times.begin(), times.end());
    std::printf("lists load (%d favourites, %d monitor entries, %d history entries, %zu items): "
                "best %.2f ms, median %.2f ms, CPU %.2f ms per load over %d runs\n",
                kFavourites, kMonitorEntries, kHistoryEntries, loaded, times.front(), times[times.size() / 2],
                cpuPerLoad, runs);
    return 0;
}
