/*
 * Checks each enabled fixed volume in the cache against its disk without starting the program's
 * subsystems. It opens a DriveIndexHost directly and takes a snapshot of the volumes. For each
 * volume it runs VerifyVolume through a read cursor, printing each difference and a per-volume
 * summary. The exit code is 0 only when at least one volume was checked with no differences and no
 * read failures.
 */
#include "VerifyCommand.h"

#include "ConsoleText.h"

#include "DriveIndexHost.h"
#include "VolumeVerifier.h"

#include "Exception.h"
#include "Sync.h"

namespace QOR40Lib::Tools {

const wchar_t* const kVerifyUsage =
    L"  verify           compare the indexed volumes with their disks: every folder and file, its kind,\n"
    L"                   its size and the folder sizes; print each difference and exit 1 when any\n";

int RunVerifyCommand(const ScanOptions& cache) {
    // The main database is checked by its file name in the data folder before the host is opened.
    const std::wstring mainDatabase = cache.dataFolder + L"\\qor40.db";
    if (GetFileAttributesW(mainDatabase.c_str()) == INVALID_FILE_ATTRIBUTES) {
        WriteError(L"zvfind: no search cache in \"" + cache.dataFolder + L"\"; run \"zvfind scan\" first\n");
        return 1;
    }
    // Both manual-reset events are created unsignaled and given to Open; nothing in this command
    // signals them.
    System::SyncEvent changesPending;
    System::SyncEvent stop;
    changesPending.CreateManualEvent(nullptr, false);
    stop.CreateManualEvent(nullptr, false);
    Cache::DriveIndexHost host(cache.dataFolder);
    try {
        host.Open(changesPending.Handle(), stop.Handle());
    } catch (const System::RootExceptionPtr& e) {
        WriteError(L"zvfind: cannot open the cache in \"" + cache.dataFolder + L"\": " + e.GetException()->Text() +
                   L"\n");
        return 1;
    }

    std::vector<Cache::IndexedVolume*> volumes;
    host.SnapshotVolumes(volumes);
    int verified = 0;
    ULONGLONG differences = 0;
    bool failed = false;
    for (Cache::IndexedVolume* volume : volumes) {
        System::ScopedLock lock(volume->lock);
        // Only enabled fixed volumes with an open database are checked.
        if (!volume->IsEnabled() || volume->type != Cache::VolumeFixed || !volume->database) continue;
        const std::wstring root = volume->rootPath;
        if (cache.chooseDrives && cache.driveLetters.find(root[0]) == std::wstring::npos) continue;
        System::ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessRead);
        cursor->Connect(volume->database.Get());
        try {
            // Each difference is printed as soon as it is found, before the volume's summary line.
            const Cache::VerifySummary summary =
                Cache::VerifyVolume(*cursor, root, host.MaxRecordBytes(),
                                    [](const Cache::VolumeDifference& d) { WriteOut(d.Text() + L"\n"); });
            WriteOut(System::Format(L"%ls: %llu folders, %llu files, %llu differences\n", root.c_str(), summary.folders,
                                    summary.files, summary.differences));
            differences += summary.differences;
            ++verified;
        } catch (const System::RootExceptionPtr& e) {
            WriteError(L"zvfind: the index of " + root + L" cannot be read: " + e.GetException()->Text() + L"\n");
            // A volume that cannot be read is reported, and the remaining volumes are still
            // checked.
            failed = true;
        }
        // The cursor is disconnected whether the check succeeded or threw.
        cursor->Disconnect();
    }
    host.Close();
    // Finding nothing to check is a failure too, unless a read failure has already been reported.
    if (verified == 0 && !failed) {
        WriteError(L"zvfind: no indexed volume to verify\n");
        return 1;
    }
    // Exit code 1 for any read failure or any difference, for example 3 differences on one volume;
    // 0 otherwise.
    return failed || differences != 0 ? 1 : 0;
}

}  // namespace QOR40Lib::Tools
