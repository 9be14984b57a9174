/*
 * Runs one headless refresh pass for the scan and catchup commands. The data folder is first
 * checked to be writable. The program's Subsystems are then started with the scan options, and the
 * command waits for the pass to end while it prints progress to standard error every half second.
 * A console break asks the running Subsystems to stop through the global g_running, which is set
 * only while the pass runs. Afterwards it reports cache or pass failures, or prints each present
 * volume and the pass statistics on standard output.
 */
#include "ScanCommand.h"

#include "ConsoleText.h"

#include "DriveIndexHost.h"
#include "ScanStatistics.h"

#include "Exception.h"
#include "Sync.h"

#include <psapi.h>

namespace QOR40Lib::Tools {

using Cache::DriveIndexHost;
using Cache::IndexedVolume;
using Cache::ScanStatistics;
using System::ScopedLock;

namespace {

constexpr DWORD kProgressIntervalMs = 500;

// Set by RunScan only while the pass runs, so the console break handler finds something to stop
// only then.
App::Subsystems* g_running = nullptr;

// Returning TRUE marks Ctrl+C or Ctrl+Break as handled, so the process is not ended at once; the
// pass winds down through RequestStop instead.
BOOL WINAPI OnConsoleBreak(DWORD) {
    if (g_running) g_running->RequestStop();
    return TRUE;
}

// The data folder exists (created when missing) and takes a new file.
bool CheckDataFolder(const std::wstring& folder, std::wstring& problem) {
    // An already existing folder is accepted; any other creation failure is reported with the
    // system's message for the error code.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        problem = System::Win32Exception::ComposeMessage(GetLastError(), L"");
        return false;
    }
    // This catches a path that exists as a file and not as a folder.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        problem = L"not a folder";
        return false;
    }
    wchar_t probe[MAX_PATH];
    // With a unique value of 0, GetTempFileNameW creates an empty file, which proves the folder
    // can take a new file; the file is deleted at once.
    if (!GetTempFileNameW(folder.c_str(), L"zvf", 0, probe)) {
        problem = System::Win32Exception::ComposeMessage(GetLastError(), L"");
        return false;
    }
    DeleteFileW(probe);
    return true;
}

// For example, 5,242,880 bytes gives 5242880 / 1048576 = 5.0, shown as "5.0 MB".
std::wstring Megabytes(SIZE_T bytes) { return System::Format(L"%.1f MB", static_cast<double>(bytes) / 1048576.0); }

// Returns whether a progress line was shown.
bool PrintProgress(const ScanStatistics& stats) {
    const LONG items = stats.itemsScanned;
    if (items == 0) return false;
    // Unsigned DWORD subtraction keeps elapsed correct across a GetTickCount wrap.
    const DWORD elapsed = GetTickCount() - static_cast<DWORD>(stats.passStart);
    if (stats.CatchingUp()) {
        WriteError(System::Format(L"\rcatching up: %ld folders checked, %ld listed again, %.1f s   ", items,
                                  InterlockedCompareExchange(const_cast<volatile LONG*>(&stats.foldersListed), 0, 0),
                                  elapsed / 1000.0));
    } else {
        // The leading \r redraws the same line, and the trailing spaces blank out characters left
        // over from a longer earlier line.
        WriteError(System::Format(L"\rscanning: %ld items, %llu KB, %.1f s   ", items, stats.KbScanned(),
                                  elapsed / 1000.0));
    }
    return true;
}

void PrintVolumes(DriveIndexHost& host) {
    std::vector<IndexedVolume*> volumes;
    host.SnapshotVolumes(volumes);
    for (IndexedVolume* v : volumes) {
        ScopedLock lock(v->lock);
        // Each volume is read under its own lock; volumes that are not present are skipped.
        if (v->type == Cache::VolumeNotPresent) continue;
        std::wstring indexed = L"never";
        SYSTEMTIME t;
        // A zero last-index time prints "never", as does a time that cannot be converted.
        if (Cache::FileTimeValue(v->lastIndexTime) != 0 && FileTimeToSystemTime(&v->lastIndexTime, &t)) {
            indexed = System::Format(L"%04u-%02u-%02u %02u:%02u:%02u UTC", t.wYear, t.wMonth, t.wDay, t.wHour,
                                     t.wMinute, t.wSecond);
        }
        WriteOut(System::Format(L"%ls  %ls  %ls  %ls  indexed %ls\n", v->rootPath, v->key.c_str(),
                                v->fileSystem.c_str(), v->IsEnabled() ? L"enabled " : L"excluded", indexed.c_str()));
    }
}

}  // namespace

App::SubsystemOptions HeadlessOptions(const ScanOptions& options) {
    App::SubsystemOptions headless;
    headless.dataFolder = options.dataFolder;
    // Without chooseDrives the letters stay at their default, so the stored drive choice is kept.
    if (options.chooseDrives) headless.driveLetters = options.driveLetters;
    headless.warn = [](const wchar_t* text) { WriteError(L"zvfind: " + std::wstring(text) + L"\n"); };
    return headless;
}

int RunScan(const ScanOptions& options) {
    std::wstring problem;
    // The folder is checked before any subsystem is built, so an unusable folder fails with a
    // single clear message.
    if (!CheckDataFolder(options.dataFolder, problem)) {
        WriteError(L"zvfind: cannot use the data folder \"" + options.dataFolder + L"\": " + problem + L"\n");
        return 1;
    }

    App::Subsystems subsystems(HeadlessOptions(options));
    subsystems.LoadUserData();
    subsystems.PreparePaths();
    App::HeadlessWorkers workers;
    workers.resetFixedVolumes = options.reset;
    workers.catchUpOnly = options.catchUpOnly;
    // g_running is set before the handler is installed, so a break always finds the subsystems to
    // stop.
    g_running = &subsystems;
    SetConsoleCtrlHandler(OnConsoleBreak, TRUE);
    subsystems.StartHeadless(workers);

    ScanStatistics& stats = ScanStatistics::Process();
    bool progressShown = false;
    // The loop waits for the pass-ended event in 500 ms steps and prints progress after each step
    // that times out.
    while (!System::Sync::WaitForSingleObject(subsystems.PassEnded(), kProgressIntervalMs)) {
        // PrintProgress comes first so the || never skips it; progressShown stays true once any
        // line has been drawn.
        progressShown = PrintProgress(stats) || progressShown;
    }
    const bool stopped = subsystems.Host().IsStopRequested();
    subsystems.StopWorkers();
    // The handler is removed before g_running is cleared, so a late break cannot reach subsystems
    // that are going away.
    SetConsoleCtrlHandler(OnConsoleBreak, FALSE);
    g_running = nullptr;
    // Ends the \r progress line so that later messages start on a fresh line.
    if (progressShown) WriteError(L"\n");

    // Checked in this order: cache not opened (locked by another process or failed), then pass
    // failure, then a stop; each gives exit code 1.
    if (!subsystems.CacheOpened()) {
        if (subsystems.CacheHeldElsewhere()) {
            WriteError(L"zvfind: the cache in \"" + options.dataFolder + L"\" is locked by another process\n");
        } else {
            WriteError(L"zvfind: cannot open the cache in \"" + options.dataFolder + L"\": " +
                       (subsystems.CacheFailure() ? subsystems.CacheFailure()->Text() : std::wstring()) + L"\n");
        }
        return 1;
    }
    if (subsystems.CacheFailure()) {
        WriteError(L"zvfind: the refresh pass failed: " + subsystems.CacheFailure()->Text() + L"\n");
        return 1;
    }
    if (stopped) {
        WriteError(L"zvfind: stopped; the previous indexes are unchanged\n");
        return 1;
    }

    PrintVolumes(subsystems.Host());
    // The kind of the last pass picks the summary: folders checked for a catch-up, items and KB
    // for a scan.
    const bool caughtUp = InterlockedCompareExchange(&stats.lastPassKind, 0, 0) == ScanStatistics::CatchUpPass;
    const LONG items = stats.TakeLastItems();
    if (items == 0) {
        WriteOut(L"nothing was due\n");
    } else if (caughtUp) {
        WriteOut(System::Format(L"caught up: %ld folders checked, %ld listed again in %.2f s\n", items,
                                InterlockedCompareExchange(&stats.lastFoldersListed, 0, 0),
                                static_cast<DWORD>(stats.lastElapsed) / 1000.0));
    } else {
        WriteOut(System::Format(L"scanned %ld items, %llu KB in %.2f s\n", items, stats.LastKb(),
                                static_cast<DWORD>(stats.lastElapsed) / 1000.0));
    }
    // cb must hold the structure's size before GetProcessMemoryInfo fills it.
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory))) {
        WriteOut(L"peak memory: " + Megabytes(memory.PeakWorkingSetSize) + L" (working set)\n");
    }
    return 0;
}

}  // namespace QOR40Lib::Tools
