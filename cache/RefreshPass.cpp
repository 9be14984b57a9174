// A refresh pass: match the drives, then rebuild every present volume whose index is due.
#include "DriveIndexHost.h"

#include "RebuildDue.h"
#include "ScanStatistics.h"
#include "VolumeScanner.h"
#include "VolumeTree.h"

#include "Exception.h"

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
    ScanStatistics& statistics = ScanStatistics::Process();
    statistics.BeginPass(GetTickCount());
    for (IndexedVolume* v : volumes) {
        LONG type;
        {
            ScopedLock volumeLock(v->lock);
            type = v->type;
        }
        if (type == VolumeFixed) ScanVolume(*v);
    }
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

void DriveIndexHost::ScanVolume(IndexedVolume& volume) {
    std::wstring key, root;
    DWORD listNode;
    {
        ScopedLock volumeLock(volume.lock);
        if (!WatchAndTestDue(volume)) return;
        key = volume.key;
        root = volume.rootPath;
        listNode = volume.listNode;
    }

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
    }

    ScopedLock hostLock(hostLock_);
    hostCursor_->Seek(listNode);
    hostCursor_->BeginUpdate();
    hostCursor_->SetFileTime(L"lv", rebuilt);
    hostCursor_->Commit();
    CommitMainDatabase();
}

}  // namespace QOR40Lib::Cache
