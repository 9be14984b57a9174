// watcharmbench: what it costs to arm a volume's watch on an index built earlier, and how soon a
// file created in a folder that existed before the watch is found.
//
//   watcharmbench [--drive LETTER] [--fanout N] [--trials N]
//
// The tree is kept for the next run (remove it by hand). Makes (or reuses) a tree of folders below "X:\zvarmbench" on the drive (default T:): five
// levels of N folders each (default 10, so 100,000 folders at the bottom, six levels below the
// root), indexes the drive into a temporary data folder and closes the cache. Then it opens the
// cache again on that index, as a program started later does (no rebuild is due), and prints
//   1. the time from the refresh pass that starts the watcher until the watch is armed (under
//      Wine: every indexed folder opened once) and how many folders were opened;
//   2. for files created one at a time in folders at the bottom of the tree, the time from the
//      creation to the file being in the index, with change application run as the refresh
//      scheduler runs it (900 ms after the first notice): largest and median;
//   3. the same after one of the ten top folders (11,111 folders) has been renamed while
//      watched: under Wine the notices from inside it still carry its old path, and the watcher
//      translates them (the alternative, arming the watch again, costs what line 1 shows, during
//      which changes in folders not yet opened again are lost). Under Wine also what listing
//      the renamed folder again with its subtree costs once the volume is quiet (QuietReconcile).
//      The folder is renamed back at the end.
#include "BatchApplier.h"
#include "ChangeMonitor.h"
#include "IgnoredPaths.h"
#include "ReadDirChangesThread.h"
#include "VolumeWatch.h"

#include "DriveIndexHost.h"
#include "VolumeTree.h"

#include "Exception.h"
#include "Handle.h"
#include "Sync.h"
#include "UpperCase.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace QOR40Lib;

namespace {

// The refresh scheduler's wait between the first notice and change application.
constexpr DWORD kApplyDelayMs = 900;
constexpr int kLevels = 5;

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Creates the levels below folder that are missing; returns the number of folders made.
long MakeTree(const std::wstring& folder, int levels, int fanout) {
    long made = 0;
    if (CreateDirectoryW(folder.c_str(), nullptr)) ++made;
    if (levels == 0) return made;
    for (int i = 0; i < fanout; ++i) made += MakeTree(folder + L"\\" + std::to_wstring(i), levels - 1, fanout);
    return made;
}

// Opens the host on the data folder with every volume but the drive's disabled.
Cache::IndexedVolume* OpenOnDrive(Cache::DriveIndexHost& host, HANDLE changes, HANDLE stop, wchar_t drive) {
    host.Open(changes, stop);
    std::vector<Cache::IndexedVolume*> volumes;
    host.SnapshotVolumes(volumes);
    Cache::IndexedVolume* chosen = nullptr;
    for (Cache::IndexedVolume* v : volumes) {
        bool match;
        {
            System::ScopedLock lock(v->lock);
            match = towupper(v->rootPath[0]) == drive;
        }
        if (match) chosen = v;
        v->SetEnabled(match);
        host.SaveVolumeEnabled(*v);
    }
    return chosen;
}

bool IsArmed(Cache::IndexedVolume& volume) {
    System::ScopedLock lock(volume.lock);
    return volume.watcher && static_cast<Monitor::VolumeWatch&>(*volume.watcher).IsArmed();
}

bool IsIndexed(Cache::IndexedVolume& volume, const std::wstring& folder, const std::wstring& name) {
    System::ScopedLock lock(volume.lock);
    if (!volume.database) return false;
    System::ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessRead);
    cursor->Connect(volume.database.Get());
    Cache::PathChain chain;
    bool found = false;
    if (Cache::VolumeTree::ResolvePath(System::UpperCased(folder), *cursor, chain)) {
        for (Cache::FileNameIterator it(chain.Record()); !it.AtEnd() && !found; it.Next())
            found = it.NameString() == name;
    }
    cursor->Disconnect();
    return found;
}

bool IsIndexedFolder(Cache::IndexedVolume& volume, const std::wstring& folder) {
    System::ScopedLock lock(volume.lock);
    if (!volume.database) return false;
    System::ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessRead);
    cursor->Connect(volume.database.Get());
    Cache::PathChain chain;
    const bool found = Cache::VolumeTree::ResolvePath(System::UpperCased(folder), *cursor, chain);
    cursor->Disconnect();
    return found;
}

bool ParseNumber(const wchar_t* text, int& value) {
    wchar_t* end = nullptr;
    const long v = wcstol(text, &end, 10);
    if (!end || *end != 0 || v <= 0 || v > 1000) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t drive = L'T';
    int fanout = 10;
    int trials = 10;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == L"--drive" && hasValue) {
            drive = static_cast<wchar_t>(towupper(argv[++i][0]));
        } else if (a == L"--fanout" && hasValue && ParseNumber(argv[i + 1], fanout)) {
            ++i;
        } else if (a == L"--trials" && hasValue && ParseNumber(argv[i + 1], trials)) {
            ++i;
        } else {
            std::fprintf(stderr, "usage: watcharmbench [--drive LETTER] [--fanout N] [--trials N]\n");
            return 2;
        }
    }
    System::UpperCaseTable::Build();
    Monitor::BuildIgnoredPaths();
    std::printf("running under Wine: %s\n", Monitor::ReadDirChangesThread::UnderWine() ? "yes" : "no");

    const std::wstring tree = std::wstring(1, drive) + L":\\zvarmbench";
    double t = Now();
    const long made = MakeTree(tree, kLevels, fanout);
    std::printf("tree: %ld folders made in %.1f s (%d levels of %d below %ls)\n", made, Now() - t, kLevels, fanout,
                tree.c_str());

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring data = std::wstring(temp) + L"watcharmbench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(data.c_str(), nullptr);
    System::SyncEvent changes, stop;
    changes.CreateAutoEvent(nullptr, false);
    stop.CreateManualEvent(nullptr, false);

    int status = 0;
    {
        Cache::DriveIndexHost host(data);
        Monitor::ChangeMonitor monitor(host, nullptr);
        OpenOnDrive(host, changes.Handle(), stop.Handle(), drive);
        t = Now();
        host.RefreshAll();
        std::printf("index: built in %.1f s\n", Now() - t);
        host.RequestStop();
        host.Close();
    }
    {
        Cache::DriveIndexHost host(data);
        Monitor::ChangeMonitor monitor(host, nullptr);
        Cache::IndexedVolume* volume = OpenOnDrive(host, changes.Handle(), stop.Handle(), drive);
        t = Now();
        host.RefreshAll();
        const double passDone = Now();
        while (volume && !IsArmed(*volume) && Now() - t < 600) Sleep(5);
        if (!volume || !IsArmed(*volume)) {
            std::fprintf(stderr, "watcharmbench: the watch of %lc: was not armed\n", drive);
            status = 1;
        } else {
            std::printf("arm: refresh pass %.3f s; watch armed %.3f s after the pass began; %ld folders opened in "
                        "%ld ms by the watcher, of which %ld ms listing them from the index\n",
                        passDone - t, Now() - t, Monitor::ReadDirChangesThread::LastArmFolders(),
                        Monitor::ReadDirChangesThread::LastArmMilliseconds(),
                        Monitor::ReadDirChangesThread::LastCollectMilliseconds());
            // Files created one at a time six levels deep below top; prints how soon each is
            // in the index.
            auto measure = [&](const std::wstring& top, const char* label) {
                std::vector<double> latency;
                for (int trial = 0; trial < trials; ++trial) {
                    std::wstring folder = top;
                    for (int level = 1; level < kLevels; ++level)
                        folder += L"\\" + std::to_wstring((trial * 7 + level * 3) % fanout);
                    const std::wstring name = L"late" + std::to_wstring(trial) + L".txt";
                    const double created = Now();
                    System::HandleHolder file(CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
                    file.CloseNoThrow();
                    bool found = false;
                    while (!found && Now() - created < 30) {
                        if (!changes.Wait(30000)) break;
                        Sleep(kApplyDelayMs);
                        host.ApplyChanges();
                        found = IsIndexed(*volume, folder, name);
                    }
                    if (!found) {
                        std::printf("  %ls\\%ls: NOT found within 30 s\n", folder.c_str(), name.c_str());
                        continue;
                    }
                    latency.push_back(Now() - created);
                    DeleteFileW((folder + L"\\" + name).c_str());
                    Sleep(kApplyDelayMs + 300);
                    host.ApplyChanges();
                }
                std::sort(latency.begin(), latency.end());
                std::printf("%s: %zu of %d files created six levels deep found\n", label, latency.size(), trials);
                if (!latency.empty())
                    std::printf("%s: creation to indexed: largest %.3f s, median %.3f s\n", label, latency.back(),
                                latency[latency.size() / 2]);
                if (latency.size() != static_cast<size_t>(trials)) status = 1;
            };
            measure(tree + L"\\0", "found");

            // A folder of 11,111 folders renamed under the watch, and its rename applied.
            const std::wstring top = tree + L"\\0", renamed = tree + L"\\0-renamed";
            t = Now();
            if (!MoveFileW(top.c_str(), renamed.c_str())) {
                std::fprintf(stderr, "watcharmbench: cannot rename %ls\n", top.c_str());
                status = 1;
            } else {
                while (!IsIndexedFolder(*volume, renamed) && Now() - t < 30) {
                    if (!changes.Wait(30000)) break;
                    Sleep(kApplyDelayMs);
                    host.ApplyChanges();
                }
                std::printf("rename: %ls renamed and in the index after %.3f s\n", renamed.c_str(), Now() - t);
                if (Monitor::ReadDirChangesThread::UnderWine()) {
                    // Once the volume is quiet the watcher has the renamed folder listed again
                    // with its whole subtree (QuietReconcile).
                    const LONG reconciled = Monitor::BatchApplier::ReconciledFolders();
                    const LONG listings = Monitor::BatchApplier::ReconcileListings();
                    const LONG ms = Monitor::BatchApplier::ReconcileMilliseconds();
                    const double indexed = Now();
                    while (Monitor::BatchApplier::ReconciledFolders() == reconciled && Now() - indexed < 120) {
                        if (!changes.Wait(30000)) break;
                        Sleep(kApplyDelayMs);
                        host.ApplyChanges();
                    }
                    std::printf("reconcile: %ld folders listed again with their subtrees (%ld folders) in %ld ms, "
                                "done %.3f s after the rename was in the index\n",
                                Monitor::BatchApplier::ReconciledFolders() - reconciled,
                                Monitor::BatchApplier::ReconcileListings() - listings,
                                Monitor::BatchApplier::ReconcileMilliseconds() - ms, Now() - indexed);
                }
                measure(renamed, "after the rename");
                MoveFileW(renamed.c_str(), top.c_str());
                Sleep(kApplyDelayMs + 300);
                host.ApplyChanges();
            }
        }
        host.RequestStop();
        SetEvent(stop.Handle());
        host.Close();
    }
    WIN32_FIND_DATAW entry;
    System::FindHandle find(FindFirstFileW((data + L"\\*").c_str(), &entry));
    if (find.IsValid()) {
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((data + L"\\" + entry.cFileName).c_str());
        } while (FindNextFileW(find.Get(), &entry));
    }
    find.CloseNoThrow();
    RemoveDirectoryW(data.c_str());
    return status;
}
