// catchupbench: what the catch-up pass by folder times costs and how soon it makes the index
// equal to the disk, on a tree that scripts/bench-catchup generates (by default 1,000,000 files
// in 100,000 folders: 100 top folders of 1,000 folders of 10 files), mapped as a drive.
//
//   catchupbench [--drive LETTER]
//
// In one run, on the drive's volume only, with a temporary data folder:
//   1. rebuild: the index built from scratch (the refresh pass of a new cache);
//   2. catch-up with nothing changed: a start on that index without a watcher, as
//      "zvfind catchup" runs it; its time as a percentage of the rebuild's;
//   3. 1,000 changes made while no program runs, spread over 100 folders (creates, deletes,
//      renames, new folders with files); then a start as the program starts (watcher, catch-up):
//      the time from opening the cache until the first pass has ended (the window shows at the
//      start of it), every created name found, and the verification's differences;
//   4. a burst that overflows the watch's buffer (the watcher held on the volume's lock while
//      20,000 files are created in 20 folders): the time from the end of the burst until the
//      catch-up pass it asks for has ended, as the refresh scheduler runs change application,
//      and the differences then;
//   5. under Wine, a start during whose arming a file is created in a folder not yet opened:
//      the time from the end of arming until the file is in the index.
// The verifications walk the whole disk; their own time is printed and not counted above.
#include "ChangeMonitor.h"
#include "FolderTimeCatchUp.h"
#include "IgnoredPaths.h"
#include "ReadDirChangesThread.h"
#include "VolumeWatch.h"

#include "DriveIndexHost.h"
#include "ScanStatistics.h"
#include "VolumeTree.h"
#include "VolumeVerifier.h"

#include "Exception.h"
#include "Handle.h"
#include "Sync.h"
#include "UpperCase.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace QOR40Lib;

namespace {

constexpr DWORD kApplyDelayMs = 900;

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

// The cache on the benchmark's data folder, indexing only the drive, as the program wires it
// (watch: the change monitor with its watcher; always the catch-up).
class BenchCache {
public:
    BenchCache(const std::wstring& data, wchar_t drive, bool watch) : host_(data) {
        changes_.CreateAutoEvent(nullptr, false);
        stop_.CreateManualEvent(nullptr, false);
        if (watch) monitor_ = std::make_unique<Monitor::ChangeMonitor>(host_, nullptr);
        catchUp_ = std::make_unique<Monitor::FolderTimeCatchUp>(host_, nullptr);
        host_.Open(changes_.Handle(), stop_.Handle());
        std::vector<Cache::IndexedVolume*> volumes;
        host_.SnapshotVolumes(volumes);
        for (Cache::IndexedVolume* v : volumes) {
            bool match;
            {
                System::ScopedLock lock(v->lock);
                match = towupper(v->rootPath[0]) == drive;
            }
            if (match) volume_ = v;
            v->SetEnabled(match);
            host_.SaveVolumeEnabled(*v);
        }
    }
    ~BenchCache() {
        host_.RequestStop();
        SetEvent(stop_.Handle());
        host_.Close();
    }

    Cache::DriveIndexHost& Host() { return host_; }
    Cache::IndexedVolume* Volume() { return volume_; }

    // One wake-up of the scheduler for changes: the gathering wait, then ApplyChanges (which
    // runs the catch-up passes asked for). False when nothing signalled within timeoutMs.
    bool ApplyOnce(DWORD timeoutMs) {
        if (!changes_.Wait(timeoutMs)) return false;
        Sleep(kApplyDelayMs);
        host_.ApplyChanges();
        return true;
    }

    bool IsArmed() {
        System::ScopedLock lock(volume_->lock);
        return volume_->watcher && static_cast<Monitor::VolumeWatch&>(*volume_->watcher).IsArmed();
    }

    bool CatchUpDue() {
        System::ScopedLock lock(volume_->lock);
        return volume_->catchUpDue;
    }

    bool IsIndexed(const std::wstring& folder, const std::wstring& name) {
        System::ScopedLock lock(volume_->lock);
        if (!volume_->database) return false;
        System::ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessRead);
        cursor->Connect(volume_->database.Get());
        Cache::PathChain chain;
        bool found = false;
        if (Cache::VolumeTree::ResolvePath(System::UpperCased(folder), *cursor, chain)) {
            for (Cache::FileNameIterator it(chain.Record()); !it.AtEnd() && !found; it.Next())
                found = it.NameString() == name;
        }
        cursor->Disconnect();
        return found;
    }

    // Differences between the index and the disk; prints the first few and the time taken.
    ULONGLONG Verify(const char* label) {
        const double t = Now();
        System::ScopedLock lock(volume_->lock);
        System::ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessRead);
        cursor->Connect(volume_->database.Get());
        int shown = 0;
        const Cache::VerifySummary summary = Cache::VerifyVolume(
            *cursor, volume_->rootPath, host_.MaxRecordBytes(), [&](const Cache::VolumeDifference& d) {
                if (shown++ < 5) std::printf("  %ls\n", d.Text().c_str());
            });
        cursor->Disconnect();
        std::printf("%s: verify: %llu folders, %llu files, %llu differences (verify took %.1f s)\n", label,
                    summary.folders, summary.files, summary.differences, Now() - t);
        return summary.differences;
    }

private:
    Cache::DriveIndexHost host_;
    System::SyncEvent changes_, stop_;
    std::unique_ptr<Monitor::ChangeMonitor> monitor_;
    std::unique_ptr<Monitor::FolderTimeCatchUp> catchUp_;
    Cache::IndexedVolume* volume_ = nullptr;
};

void MakeFile(const std::wstring& path, DWORD size = 100) {
    System::HandleHolder h(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.IsValid()) return;
    SetFilePointer(h.Get(), static_cast<LONG>(size), nullptr, FILE_BEGIN);
    SetEndOfFile(h.Get());
}

// The folders of the generated tree: "Top NNN\Folder NNNN".
std::wstring TreeFolder(wchar_t drive, int top, int folder) {
    wchar_t path[64];
    swprintf(path, 64, L"%lc:\\Top %03d\\Folder %04d", drive, top, folder);
    return path;
}

// The number of top folders of the generated tree.
int CountTops(wchar_t drive) {
    int tops = 0;
    WIN32_FIND_DATAW entry;
    System::FindHandle find(FindFirstFileW((std::wstring(1, drive) + L":\\Top *").c_str(), &entry));
    if (find.IsValid()) {
        do ++tops;
        while (FindNextFileW(find.Get(), &entry));
    }
    find.CloseNoThrow();
    return tops;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t drive = L'T';
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--drive" && i + 1 < argc) {
            drive = static_cast<wchar_t>(towupper(argv[++i][0]));
        } else {
            std::fprintf(stderr, "usage: catchupbench [--drive LETTER]\n");
            return 2;
        }
    }
    System::UpperCaseTable::Build();
    Monitor::BuildIgnoredPaths();
    const bool wine = Monitor::ReadDirChangesThread::UnderWine();
    const int tops = CountTops(drive);
    if (tops == 0) {
        std::fprintf(stderr, "catchupbench: no generated tree on %lc: (scripts/bench-catchup makes it)\n", drive);
        return 1;
    }
    std::printf("running under Wine: %s\n", wine ? "yes" : "no");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring data = std::wstring(temp) + L"catchupbench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(data.c_str(), nullptr);
    Cache::ScanStatistics& statistics = Cache::ScanStatistics::Process();
    int status = 0;

    // 1. Rebuild.
    double rebuild = 0;
    {
        BenchCache cache(data, drive, false);
        if (!cache.Volume()) {
            std::fprintf(stderr, "catchupbench: drive %lc: is not a fixed volume\n", drive);
            return 1;
        }
        const double t = Now();
        cache.Host().RefreshAll();
        rebuild = Now() - t;
        std::printf("rebuild: %ld items in %.1f s\n", statistics.lastItems, rebuild);
    }

    // 2. Catch-up with nothing changed.
    {
        BenchCache cache(data, drive, false);
        const double t = Now();
        cache.Host().RefreshAll();
        const double pass = Now() - t;
        std::printf("catch-up, nothing changed: %ld folders read, %ld listed again, %.1f s = %.1f %% of the "
                    "rebuild (goal at most 5 %%)\n",
                    statistics.lastItems, statistics.lastFoldersListed, pass, 100.0 * pass / rebuild);
    }

    // 3. 1,000 changes while closed, spread over 100 folders: in each, 4 files created, 3 deleted,
    //    2 renamed, 1 new folder with 3 files.
    std::vector<std::pair<std::wstring, std::wstring>> created;
    for (int k = 0; k < 100; ++k) {
        const std::wstring folder = TreeFolder(drive, k % tops, (k * 37) % 1000);
        for (int i = 0; i < 4; ++i) {
            const std::wstring name = L"created " + std::to_wstring(i) + L".txt";
            MakeFile(folder + L"\\" + name);
            created.emplace_back(folder, name);
        }
        WIN32_FIND_DATAW entry;
        std::vector<std::wstring> old;
        System::FindHandle find(FindFirstFileW((folder + L"\\File*").c_str(), &entry));
        if (find.IsValid()) {
            do old.push_back(entry.cFileName);
            while (FindNextFileW(find.Get(), &entry));
        }
        find.CloseNoThrow();
        for (size_t i = 0; i < old.size() && i < 3; ++i) DeleteFileW((folder + L"\\" + old[i]).c_str());
        for (size_t i = 3; i < old.size() && i < 5; ++i) {
            const std::wstring name = L"renamed " + old[i];
            MoveFileW((folder + L"\\" + old[i]).c_str(), (folder + L"\\" + name).c_str());
            created.emplace_back(folder, name);
        }
        const std::wstring fresh = folder + L"\\new folder";
        CreateDirectoryW(fresh.c_str(), nullptr);
        for (int i = 0; i < 3; ++i) {
            const std::wstring name = L"inside " + std::to_wstring(i) + L".txt";
            MakeFile(fresh + L"\\" + name);
            created.emplace_back(fresh, name);
        }
    }
    {
        const double t = Now();
        BenchCache cache(data, drive, true);
        cache.Host().RefreshAll();
        const double ready = Now() - t;
        size_t found = 0;
        for (const auto& [folder, name] : created) found += cache.IsIndexed(folder, name) ? 1 : 0;
        std::printf("1,000 changes made while closed: index current %.2f s after the start (goal at most 10 s), "
                    "%zu of %zu new names found; the pass read %ld folders and listed %ld again\n",
                    ready, found, created.size(), statistics.lastItems, statistics.lastFoldersListed);
        if (found != created.size() || cache.Verify("after the start") != 0) status = 1;

        // 4. An overflowing burst, once the watch is armed.
        const double armStart = Now();
        while (!cache.IsArmed() && Now() - armStart < 1200) cache.ApplyOnce(1000);
        std::printf("watch armed %.1f s after the start's pass\n", Now() - armStart);
        while (cache.ApplyOnce(3000)) {
        }
        const LONG overflows = Monitor::ReadDirChangesThread::Overflows();
        double burstEnd;
        {
            System::ScopedLock hold(cache.Volume()->lock);
            MakeFile(TreeFolder(drive, 0, 1) + L"\\first.txt");
            Sleep(500);
            for (int f = 0; f < 20; ++f) {
                const std::wstring folder = TreeFolder(drive, (50 + f) % tops, 500 + f);
                for (int i = 0; i < 1000; ++i) MakeFile(folder + L"\\burst file with a long name " + std::to_wstring(i) + L".txt");
            }
            burstEnd = Now();
        }
        double current = 0;
        while (Now() - burstEnd < 120) {
            cache.ApplyOnce(2000);
            if (Monitor::ReadDirChangesThread::Overflows() != overflows && !cache.CatchUpDue() &&
                cache.IsIndexed(TreeFolder(drive, 69 % tops, 519), L"burst file with a long name 999.txt")) {
                current = Now() - burstEnd;
                break;
            }
        }
        std::printf("overflowing burst of 20,000 files: %ld overflows; caught up %.2f s after the burst ended "
                    "(goal at most 10 s; 0 = not within 120 s)\n",
                    Monitor::ReadDirChangesThread::Overflows() - overflows, current);
        if (current == 0 || cache.Verify("after the burst") != 0) status = 1;
    }

    // 5. Under Wine: a file made during arming in a folder not yet opened.
    if (wine) {
        BenchCache cache(data, drive, true);
        cache.Host().RefreshAll();
        const std::wstring folder = TreeFolder(drive, tops - 1, 999);
        const bool armedBefore = cache.IsArmed();
        MakeFile(folder + L"\\made during arming.txt");
        const double t = Now();
        while (!cache.IsArmed() && Now() - t < 1200) cache.ApplyOnce(1000);
        const double armed = Now();
        double found = -1;
        while (Now() - armed < 60) {
            if (cache.IsIndexed(folder, L"made during arming.txt")) {
                found = Now() - armed;
                break;
            }
            cache.ApplyOnce(1000);
        }
        std::printf("arming: %ld folders opened in %.1f s%s; the file made during it found %.2f s after arming "
                    "ended (goal at most 10 s; -1 = not within 60 s)\n",
                    Monitor::ReadDirChangesThread::LastArmFolders(), armed - t,
                    armedBefore ? " (arming had ended already)" : "", found);
        if (found < 0) status = 1;
        DeleteFileW((folder + L"\\made during arming.txt").c_str());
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
