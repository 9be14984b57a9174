// monitorbench: how fast file changes reach the search cache with the watchers running.
//
//   monitorbench [--drive LETTER] [--files N] [--folders N] [--burst N]
//
// Indexes one drive (default T:, the test drive) into a temporary data folder and runs the
// refresh scheduler with its watcher, change application and a search thread, as the program
// does. Then:
//   1. creates N files (default 1,000) spread over F new folders (default 10) as fast as it can,
//      and searches the cache every 200 ms until all of them are found: prints, per file, the
//      time from its creation to the first search that found it (largest and median), and the
//      time of every change batch with the changes it applied;
//   2. creates N more files the same way without searching, for the batch times alone;
//   3. holds the volume's lock (as a long search does) while it creates a burst of B files
//      (default 20,000, in folders of 1,000), far more notifications than the watcher's 128 KB
//      buffer holds, then lets go and prints how many buffers overflowed, how many of the files
//      the cache holds once the batches are done, and whether a file created after the burst is
//      still found.
#include "ChangeEventPoster.h"
#include "ChangeMonitor.h"
#include "IgnoredPaths.h"
#include "ReadDirChangesThread.h"

#include "BlockedFolders.h"

#include "DriveIndexHost.h"
#include "RefreshScheduler.h"

#include "FolderClass.h"
#include "ResultSink.h"
#include "SearchStart.h"
#include "SearchThread.h"

#include "Exception.h"
#include "Handle.h"
#include "Sync.h"
#include "UpperCase.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

using namespace QOR40Lib;

namespace {

// Pause between two searches while waiting for the files: each search raises the cache's pause
// requests, which make change application yield, as a user's searches do.
constexpr DWORD kPollMs = 200;
// Files per folder of the burst (Wine creates files in large folders slowly).
constexpr int kBurstFolderFiles = 1000;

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

bool IsSameOrBelow(const wchar_t* path, const std::wstring& folder) {
    return wcsncmp(path, folder.c_str(), folder.size()) == 0 && (path[folder.size()] == 0 || path[folder.size()] == L'\\');
}

// Counts the items posted as added; the batch timing reads and clears the count.
class CountingPoster : public Monitor::ChangeEventPoster {
public:
    void PostAdded(std::wstring_view, std::wstring_view, LONG) override { InterlockedIncrement(&count_); }
    void PostModified(std::wstring_view, LONG) override { InterlockedIncrement(&count_); }
    void PostRemoved(std::wstring_view, LONG) override { InterlockedIncrement(&count_); }
    void PostRenamed(std::wstring_view, std::wstring_view, LONG) override { InterlockedIncrement(&count_); }
    LONG Take() { return InterlockedExchange(&count_, 0); }

private:
    volatile LONG count_ = 0;
};

struct Batch {
    double seconds;
    LONG events;
};

// The host as the scheduler's job: only the chosen drive is indexed; every ApplyChanges is
// timed.
class BenchJob : public Cache::CacheControl {
public:
    BenchJob(Cache::DriveIndexHost& host, CountingPoster& events, wchar_t drive)
        : host_(host), events_(events), drive_(drive) {
        watching_.CreateManualEvent(nullptr, false);
    }

    void Open(HANDLE changesPending, HANDLE stop) override {
        host_.Open(changesPending, stop);
        std::vector<Cache::IndexedVolume*> volumes;
        host_.SnapshotVolumes(volumes);
        for (Cache::IndexedVolume* v : volumes) {
            System::ScopedLock lock(v->lock);
            if (towupper(v->rootPath[0]) == drive_) {
                volume_ = v;
            } else {
                v->SetEnabled(false);
            }
        }
    }
    void RefreshAll() override {
        host_.RefreshAll();
        watching_.SignalEvent();
    }
    void ApplyChanges() override {
        events_.Take();
        const double start = Now();
        host_.ApplyChanges();
        const Batch batch{Now() - start, events_.Take()};
        System::ScopedLock lock(lock_);
        batches_.push_back(batch);
    }
    void ResetIndexes(LONG kind) override { host_.ResetIndexes(kind); }
    void Close() override { host_.Close(); }
    void RequestStop() override { host_.RequestStop(); }

    HANDLE Watching() const { return watching_.Handle(); }
    Cache::IndexedVolume* Volume() const { return volume_; }
    std::vector<Batch> TakeBatches() {
        System::ScopedLock lock(lock_);
        return std::exchange(batches_, {});
    }

private:
    Cache::DriveIndexHost& host_;
    CountingPoster& events_;
    const wchar_t drive_;
    System::SyncEvent watching_;
    Cache::IndexedVolume* volume_ = nullptr;
    System::CriticalSection lock_;
    std::vector<Batch> batches_;
};

class WaitingSink : public Search::ResultSink {
public:
    WaitingSink() { delivered_.CreateAutoEvent(nullptr, false); }
    void DeliverResults(std::unique_ptr<Search::ResultSet> set) override {
        {
            System::ScopedLock lock(lock_);
            set_ = std::move(set);
        }
        delivered_.SignalEvent();
    }
    std::unique_ptr<Search::ResultSet> Wait() {
        delivered_.Wait(INFINITE);
        System::ScopedLock lock(lock_);
        return std::move(set_);
    }

private:
    System::CriticalSection lock_;
    System::SyncEvent delivered_;
    std::unique_ptr<Search::ResultSet> set_;
};

// Searches as the search box would, for the name part every bench file shares.
class Searcher {
public:
    Searcher(Cache::CacheReader& reader, UserData::BlockedFolders& blocked)
        : thread_(reader, blocked, Search::ClassFolders::FromSystem(Search::TemporaryFilesFolder()), sink_) {
        thread_.Create();
        thread_.Resume();
    }
    ~Searcher() {
        thread_.StopSearchThread();
        thread_.WaitForExit(INFINITE);
    }

    // The names found in folder or below it by a search for text.
    std::vector<std::wstring> Find(const std::wstring& text, const std::wstring& folder) {
        const Search::PreparedSearch prepared(Search::ModeCustom, text, Search::DefaultSortOrder(Search::ModeCustom));
        thread_.StartSearch(prepared.Request(++generation_));
        const std::unique_ptr<Search::ResultSet> set = sink_.Wait();
        std::vector<std::wstring> names;
        for (size_t i = 0; set && i < set->Count(); ++i) {
            const Search::ResultItem* item = set->At(i);
            if (IsSameOrBelow(item->folder, folder)) names.emplace_back(item->name);
        }
        return names;
    }

private:
    WaitingSink sink_;
    Search::SearchThread thread_;
    DWORD generation_ = 0;
};

bool MakeFile(const std::wstring& path) {
    System::HandleHolder h(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return h.IsValid() && WriteFile(h.Get(), "zorvex", 6, &written, nullptr);
}

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    System::FindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (find.IsValid()) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find.Get(), &data));
    }
    find.CloseNoThrow();
    RemoveDirectoryW(folder.c_str());
}

std::wstring FileName(int index) { return L"zvbenchfile" + std::to_wstring(100000 + index).substr(1) + L".txt"; }

void PrintBatches(const std::vector<Batch>& batches) {
    for (const Batch& b : batches) std::printf("  batch: %ld changes applied in %.3f s\n", b.events, b.seconds);
}

bool ParseNumber(const wchar_t* text, int& value) {
    wchar_t* end = nullptr;
    const long v = wcstol(text, &end, 10);
    if (!end || *end != 0 || v <= 0 || v > 1000000) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t drive = L'T';
    int files = 1000;
    int folders = 10;
    int burst = 20000;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == L"--drive" && hasValue) {
            drive = static_cast<wchar_t>(towupper(argv[++i][0]));
        } else if (a == L"--files" && hasValue && ParseNumber(argv[i + 1], files)) {
            ++i;
        } else if (a == L"--folders" && hasValue && ParseNumber(argv[i + 1], folders)) {
            ++i;
        } else if (a == L"--burst" && hasValue && ParseNumber(argv[i + 1], burst)) {
            ++i;
        } else {
            std::fprintf(stderr, "usage: monitorbench [--drive LETTER] [--files N] [--folders N] [--burst N]\n");
            return 2;
        }
    }
    System::UpperCaseTable::Build();
    Monitor::BuildIgnoredPaths();

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring data = std::wstring(temp) + L"monitorbench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(data.c_str(), nullptr);
    const std::wstring root = std::wstring(1, drive) + L":\\zvbench-" + std::to_wstring(GetCurrentProcessId());

    int status = 0;
    {
        CountingPoster events;
        Cache::DriveIndexHost host(data);
        Monitor::ChangeMonitor monitor(host, &events);
        BenchJob job(host, events, drive);
        Cache::RefreshScheduler scheduler;
        host.SetRefreshRequester(&scheduler);
        scheduler.AddJob(&job);
        UserData::BlockedFolders blocked;
        scheduler.Create();
        scheduler.Resume();
        System::Sync::WaitForSingleObject(job.Watching(), INFINITE);
        Cache::IndexedVolume* volume = job.Volume();
        if (!volume || !volume->watcher) {
            std::fprintf(stderr, "monitorbench: drive %lc: is not watched\n", drive);
            status = 1;
        } else {
            Searcher searcher(host, blocked);
            CreateDirectoryW(root.c_str(), nullptr);
            for (int f = 0; f < folders; ++f) CreateDirectoryW((root + L"\\d" + std::to_wstring(f)).c_str(), nullptr);
            Sleep(2500);
            job.TakeBatches();

            // 1. Files spread over the folders, created as fast as possible.
            std::vector<double> created(static_cast<size_t>(files));
            const double start = Now();
            for (int i = 0; i < files; ++i) {
                created[static_cast<size_t>(i)] = Now();
                MakeFile(root + L"\\d" + std::to_wstring(i % folders) + L"\\" + FileName(i));
            }
            const double createdAll = Now();
            std::vector<double> found(static_cast<size_t>(files), -1);
            int foundCount = 0;
            while (foundCount < files && Now() - createdAll < 60) {
                const std::vector<std::wstring> names = searcher.Find(L"zvbenchfile", root);
                const double when = Now();
                for (const std::wstring& name : names) {
                    const int index = _wtoi(name.c_str() + 11);
                    if (index >= 0 && index < files && found[static_cast<size_t>(index)] < 0) {
                        found[static_cast<size_t>(index)] = when;
                        ++foundCount;
                    }
                }
                if (foundCount < files) Sleep(kPollMs);
            }
            std::vector<double> latency;
            for (int i = 0; i < files; ++i) {
                if (found[static_cast<size_t>(i)] >= 0)
                    latency.push_back(found[static_cast<size_t>(i)] - created[static_cast<size_t>(i)]);
            }
            std::sort(latency.begin(), latency.end());
            std::printf("files: %d in %d folders created in %.3f s\n", files, folders, createdAll - start);
            std::printf("found by a search: %d of %d\n", foundCount, files);
            if (!latency.empty()) {
                std::printf("creation to found: largest %.3f s, median %.3f s\n", latency.back(),
                            latency[latency.size() / 2]);
            }
            Sleep(3000);
            PrintBatches(job.TakeBatches());

            // 2. The same again without searches, for the time of applying the changes alone.
            const double secondStart = Now();
            for (int i = 0; i < files; ++i)
                MakeFile(root + L"\\d" + std::to_wstring(i % folders) + L"\\second-" + FileName(i));
            std::printf("files: %d more created in %.3f s, no search running\n", files, Now() - secondStart);
            Sleep(5000);
            PrintBatches(job.TakeBatches());

            // 3. A burst while the volume is locked: the watcher's thread waits for the lock in
            // its first notification while the system's records pile up far beyond 128 KB.
            const std::wstring burstRoot = root + L"\\burst";
            CreateDirectoryW(burstRoot.c_str(), nullptr);
            Sleep(3000);
            job.TakeBatches();
            const LONG overflowsBefore = Monitor::ReadDirChangesThread::Overflows();
            const double burstStart = Now();
            {
                System::ScopedLock hold(volume->lock);
                for (int i = 0; i < burst; ++i) {
                    const std::wstring folder = burstRoot + L"\\b" + std::to_wstring(i / kBurstFolderFiles);
                    if (i % kBurstFolderFiles == 0) CreateDirectoryW(folder.c_str(), nullptr);
                    MakeFile(folder + L"\\" + FileName(i));
                }
            }
            const double burstCreated = Now();
            Sleep(3000);
            MakeFile(root + L"\\after-burst.txt");
            int burstFound = 0;
            bool afterFound = false;
            while (Now() - burstCreated < 120) {
                burstFound = static_cast<int>(searcher.Find(L"zvbenchfile", burstRoot).size());
                afterFound = !searcher.Find(L"after-burst", root).empty();
                if (burstFound == burst && afterFound) break;
                Sleep(500);
            }
            std::printf("burst: %d files in %d folders created in %.3f s with the volume locked\n", burst,
                        (burst + kBurstFolderFiles - 1) / kBurstFolderFiles, burstCreated - burstStart);
            std::printf("burst: %ld notification buffers overflowed\n",
                        Monitor::ReadDirChangesThread::Overflows() - overflowsBefore);
            std::printf("burst: %d of %d in the cache afterwards; a file created after the burst %s\n", burstFound,
                        burst, afterFound ? "was found" : "was NOT found");
            PrintBatches(job.TakeBatches());
        }
        scheduler.StopScheduler();
        scheduler.WaitForExit(INFINITE);
    }
    RemoveTree(root);
    RemoveTree(data);
    return status;
}
