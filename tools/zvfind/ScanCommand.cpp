#include "ScanCommand.h"

#include "ConsoleText.h"
#include "DriveChoice.h"

#include "DriveIndexHost.h"
#include "RefreshScheduler.h"
#include "ScanStatistics.h"

#include "Exception.h"
#include "Sync.h"

#include <psapi.h>


namespace QOR40Lib::Tools {

using Cache::CacheControl;
using Cache::DriveIndexHost;
using Cache::IndexedVolume;
using Cache::RefreshScheduler;
using Cache::ScanStatistics;
using System::ObjectPtr;
using System::ScopedLock;

namespace {

constexpr DWORD kProgressIntervalMs = 500;

// Runs the host on the scheduler's thread, applies the drive choice right after Open, and
// reports the end of the first pass. Failures are kept for the main thread to report instead
// of ending the process.
class ScanJob : public CacheControl {
public:
    ScanJob(DriveIndexHost& host, const ScanOptions& options) : host_(host), options_(options) {
        done_.CreateManualEvent(nullptr, false);
    }

    void Open(HANDLE changesPending, HANDLE stop) override {
        try {
            host_.Open(changesPending, stop);
            opened_ = true;
            if (options_.chooseDrives) Cache::ApplyDriveChoice(host_, options_.driveLetters);
            ready_ = true;
        } catch (const System::RootExceptionPtr& e) {
            Fail(e);
        }
    }
    void RefreshAll() override {
        if (!ready_) return;
        try {
            host_.RefreshAll();
        } catch (const System::RootExceptionPtr& e) {
            Fail(e);
        }
        done_.SignalEvent();
    }
    void ApplyChanges() override {
        if (ready_) host_.ApplyChanges();
    }
    void ResetIndexes(LONG kind) override {
        if (ready_) host_.ResetIndexes(kind);
    }
    void Close() override {
        if (opened_) host_.Close();
    }
    void RequestStop() override { host_.RequestStop(); }

    HANDLE Done() const { return done_.Handle(); }
    // Read after the scheduler's thread has ended.
    bool Opened() const { return opened_; }
    System::Exception* Failure() const { return failure_.Get(); }

private:
    void Fail(const System::RootExceptionPtr& e) {
        failure_ = e.GetException();
        done_.SignalEvent();
    }

    DriveIndexHost& host_;
    const ScanOptions& options_;
    System::SyncEvent done_;
    bool opened_ = false;
    // Open and the drive choice succeeded: passes may run.
    bool ready_ = false;
    ObjectPtr<System::Exception> failure_;
};

RefreshScheduler* g_scheduler = nullptr;

BOOL WINAPI OnConsoleBreak(DWORD) {
    if (g_scheduler) g_scheduler->StopScheduler();
    return TRUE;
}

bool IsLockedByAnotherProcess(const std::wstring& mainDatabase) {
    HANDLE h = CreateFileW(mainDatabase.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// The data folder exists (created when missing) and takes a new file.
bool CheckDataFolder(const std::wstring& folder, std::wstring& problem) {
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        problem = System::Win32Exception::ComposeMessage(GetLastError(), L"");
        return false;
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        problem = L"not a folder";
        return false;
    }
    wchar_t probe[MAX_PATH];
    if (!GetTempFileNameW(folder.c_str(), L"zvf", 0, probe)) {
        problem = System::Win32Exception::ComposeMessage(GetLastError(), L"");
        return false;
    }
    DeleteFileW(probe);
    return true;
}

std::wstring Megabytes(SIZE_T bytes) { return System::Format(L"%.1f MB", static_cast<double>(bytes) / 1048576.0); }

// Returns whether a progress line was shown.
bool PrintProgress(const ScanStatistics& stats) {
    const LONG items = stats.itemsScanned;
    if (items == 0) return false;
    const DWORD elapsed = GetTickCount() - static_cast<DWORD>(stats.passStart);
    WriteError(System::Format(L"\rscanning: %ld items, %llu KB, %.1f s   ", items, stats.KbScanned(),
                              elapsed / 1000.0));
    return true;
}

void PrintVolumes(DriveIndexHost& host) {
    std::vector<IndexedVolume*> volumes;
    host.SnapshotVolumes(volumes);
    for (IndexedVolume* v : volumes) {
        ScopedLock lock(v->lock);
        if (v->type == Cache::VolumeNotPresent) continue;
        std::wstring indexed = L"never";
        SYSTEMTIME t;
        if (Cache::FileTimeValue(v->lastIndexTime) != 0 && FileTimeToSystemTime(&v->lastIndexTime, &t)) {
            indexed = System::Format(L"%04u-%02u-%02u %02u:%02u:%02u UTC", t.wYear, t.wMonth, t.wDay, t.wHour,
                                     t.wMinute, t.wSecond);
        }
        WriteOut(System::Format(L"%ls  %ls  %ls  %ls  indexed %ls\n", v->rootPath, v->key.c_str(),
                                v->fileSystem.c_str(), v->IsEnabled() ? L"enabled " : L"excluded", indexed.c_str()));
    }
}

}  // namespace

int RunScan(const ScanOptions& options) {
    std::wstring problem;
    if (!CheckDataFolder(options.dataFolder, problem)) {
        WriteError(L"zvfind: cannot use the data folder \"" + options.dataFolder + L"\": " + problem + L"\n");
        return 1;
    }

    ScanStatistics& stats = ScanStatistics::Process();
    stats.Reset();
    DriveIndexHost host(options.dataFolder);
    ScanJob job(host, options);
    RefreshScheduler scheduler;
    host.SetRefreshRequester(&scheduler);
    scheduler.AddJob(&job);
    if (options.reset) scheduler.RequestReset(false);
    g_scheduler = &scheduler;
    SetConsoleCtrlHandler(OnConsoleBreak, TRUE);

    scheduler.Create();
    scheduler.Resume();
    bool progressShown = false;
    while (!System::Sync::WaitForSingleObject(job.Done(), kProgressIntervalMs)) {
        progressShown = PrintProgress(stats) || progressShown;
    }
    const bool stopped = host.IsStopRequested();
    scheduler.StopScheduler();
    scheduler.WaitForExit(INFINITE);
    SetConsoleCtrlHandler(OnConsoleBreak, FALSE);
    g_scheduler = nullptr;
    if (progressShown) WriteError(L"\n");

    if (!job.Opened()) {
        const std::wstring mainDatabase = options.dataFolder + L"\\qor40.db";
        if (IsLockedByAnotherProcess(mainDatabase)) {
            WriteError(L"zvfind: the cache in \"" + options.dataFolder + L"\" is locked by another process\n");
        } else {
            WriteError(L"zvfind: cannot open the cache in \"" + options.dataFolder + L"\": " +
                       (job.Failure() ? job.Failure()->Text() : std::wstring()) + L"\n");
        }
        return 1;
    }
    if (job.Failure()) {
        WriteError(L"zvfind: the refresh pass failed: " + job.Failure()->Text() + L"\n");
        return 1;
    }
    if (stopped) {
        WriteError(L"zvfind: stopped; the previous indexes are unchanged\n");
        return 1;
    }

    PrintVolumes(host);
    const LONG items = stats.TakeLastItems();
    if (items == 0) {
        WriteOut(L"nothing was due\n");
    } else {
        WriteOut(System::Format(L"scanned %ld items, %llu KB in %.2f s\n", items, stats.LastKb(),
                                static_cast<DWORD>(stats.lastElapsed) / 1000.0));
    }
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory))) {
        WriteOut(L"peak memory: " + Megabytes(memory.PeakWorkingSetSize) + L" (working set)\n");
    }
    return 0;
}

}  // namespace QOR40Lib::Tools
