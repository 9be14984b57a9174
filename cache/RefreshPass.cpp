// A refresh pass: match the drives, catch up the present volumes whose index is not due (their
// watchers armed first), then rebuild every present volume whose index is due.
#include "DriveIndexHost.h"

#include "IndexMoment.h"
#include "RebuildDue.h"
#include "ScanStatistics.h"
#include "VolumeScanner.h"
#include "VolumeTree.h"

#include "Exception.h"

#include <algorithm>

namespace QOR40Lib::Cache {

using DB::QORDb2;
using System::ObjectPtr;
using System::ScopedLock;

namespace {
// The failed final rename reports the line of the original cache code.
constexpr int kIndexSwapErrorLine = 1195;

// Opens the volume's previous database again after a failed swap; a volume whose index cannot
// be opened any more is left without one, to be rebuilt.
void ReattachDatabase(IndexedVolume& volume, const std::wstring& path) {
    try {
        ObjectPtr<QORDb2> database = new QORDb2();
        database->Open(path.c_str());
        volume.database = database;
    } catch (const System::RootExceptionPtr&) {
        volume.lastIndexTime = FILETIME{};
    }
}
}  // namespace

void DriveIndexHost::RefreshAll() {
    EnumerateDrives();
    std::vector<IndexedVolume*> volumes;
    SnapshotVolumes(volumes);
    std::vector<IndexedVolume*> due;
    for (IndexedVolume* v : volumes) {
        ScopedLock volumeLock(v->lock);
        if (v->type != VolumeFixed) continue;
        // Changes made while a volume is excluded are never applied: once it is included again,
        // a catch-up pass brings its index back.
        if (!v->IsEnabled()) MarkCatchUpDue(*v, v->currentSince);
        if (WatchAndTestDue(*v) && !catchUpOnly_) due.push_back(v);
    }
    // A rebuild that is due replaces the catch-up; the others catch up first, since a pass over
    // the folder times costs a small part of a rebuild.
    for (IndexedVolume* v : volumes) {
        if (std::find(due.begin(), due.end(), v) == due.end()) CatchUpVolume(*v);
    }
    ScanStatistics& statistics = ScanStatistics::Process();
    statistics.BeginPass(GetTickCount());
    for (IndexedVolume* v : due) RebuildVolume(*v);
    statistics.EndPass(GetTickCount());
}

bool DriveIndexHost::WatchAndTestDue(IndexedVolume& volume) {
    if (IsStopRequested() || !volume.IsEnabled()) return false;
    if (watcherStarter_) watcherStarter_->StartWatcher(volume);
    LONG fixedDisk, netDrive;
    SYSTEMTIME preferred;
    GetRefreshSchedule(fixedDisk, netDrive, preferred);
    const LONG interval = volume.type == VolumeFixed ? fixedDisk : netDrive;
    return IsRebuildDue(volume.lastIndexTime, interval, preferred, volume.scheduledSlot, *clock_);
}

void DriveIndexHost::RebuildVolume(IndexedVolume& volume) {
    std::wstring key, root;
    DWORD listNode;
    LONG requestsBefore;
    {
        ScopedLock volumeLock(volume.lock);
        if (IsStopRequested() || !volume.IsEnabled()) return;
        key = volume.key;
        root = volume.rootPath;
        listNode = volume.listNode;
        requestsBefore = volume.catchUpRequests;
    }

    // The watcher was armed by the due test: every change made after the walk starts is either
    // listed by the walk or reported, so the new index is current since this moment.
    const FILETIME walkStart = clock_->NowUtc();
    VolumeScanner scanner(dataFolder_, stopFlag_, volume, ScanStatistics::Process(), maxRecordBytes_);
    if (!scanner.Walk(root)) return;
    VolumeTree::ComputeFolderSizes(scanner.RecordCursor(), false);

    const std::wstring path = VolumeDatabasePath(key);
    FILETIME rebuilt;
    {
        ScopedLock volumeLock(volume.lock);
        // A volume that vanished during the walk (unplugged, asleep, another volume now at its
        // letter) keeps its old index and time; the scanner deletes the new one.
        if (!scanner.RootListed() || !KeysEqual(MountedVolumeKey(root.c_str()), key)) return;
        scanner.CloseDatabase();
        ObjectPtr<QORDb2> old = std::move(volume.database);
        if (old) old->Close();
        // Replacing in one step keeps the old index whenever the new one cannot take its place.
        if (!MoveFileExW(scanner.TemporaryPath().c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            const DWORD error = GetLastError();
            if (old) ReattachDatabase(volume, path);
            System::Raise(new System::Win32Exception(error, L"索引复位失败。"), System::ModuleCacheMain,
                          kIndexSwapErrorLine);
        }
        scanner.MarkRenamed();
        volume.lastIndexTime = FILETIME{};
        ObjectPtr<QORDb2> database = new QORDb2();
        database->Open(path.c_str());
        volume.database = database;
        rebuilt = clock_->NowUtc();
        volume.lastIndexTime = rebuilt;
        volume.currentSince = walkStart;
        // Catch-ups asked for before the walk are covered by it; a buffer overflow reported
        // during the walk may have lost changes in folders already listed, and still counts.
        if (volume.catchUpRequests == requestsBefore) volume.catchUpDue = false;
    }

    ScopedLock hostLock(hostLock_);
    hostCursor_->Seek(listNode);
    hostCursor_->BeginUpdate();
    hostCursor_->SetFileTime(L"lv", rebuilt);
    hostCursor_->Commit();
    CommitMainDatabase();
    hostLock.Unlock();
    StoreIndexMoment(key, rebuilt, walkStart);
}

}  // namespace QOR40Lib::Cache
