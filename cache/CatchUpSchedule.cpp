// When a volume's index catches up with its disk by folder times, and the moment since which
// it is known to be current.
//
// A moment M is one before which every change of the disk is in the index. Once true it stays
// true: change application only ever brings folders in line with the disk. A catch-up pass
// from M lists again every folder whose last-write time is later than M (less kCatchUpSlack),
// since a folder's time moves with every name added to it, removed from it or renamed in it;
// so after a complete pass from the volume's own moment, the moment at which the pass began is
// one too. The moment advances by a rebuild (its walk's start), by such a pass (its start),
// and at Close when the watch vouches for every change up to its stop.
//
// Passes are asked for (RequestCatchUp, MarkCatchUpDue) by the start (every loaded index), by
// the watchers (a buffer overflow, the end of arming under Wine), by a dropped batch and by a
// volume excluded for a while; they run on the scheduler's thread, in RefreshAll for the
// volumes not rebuilt and after each batch of changes (RunDueCatchUps).
#include "DriveIndexHost.h"

#include "IndexMoment.h"
#include "ScanStatistics.h"

#include "Exception.h"

namespace QOR40Lib::Cache {

using System::ScopedLock;

void DriveIndexHost::MarkCatchUpDue(IndexedVolume& volume, const FILETIME& since) {
    if (!volume.catchUpDue || FileTimeValue(since) < FileTimeValue(volume.catchUpSince)) volume.catchUpSince = since;
    volume.catchUpDue = true;
    ++volume.catchUpRequests;
}

void DriveIndexHost::RequestCatchUp(IndexedVolume& volume, const FILETIME& since) {
    {
        ScopedLock volumeLock(volume.lock);
        MarkCatchUpDue(volume, since);
    }
    SignalChanges();
}

void DriveIndexHost::RunDueCatchUps() {
    std::vector<IndexedVolume*> volumes;
    SnapshotVolumes(volumes);
    for (IndexedVolume* v : volumes) CatchUpVolume(*v);
}

void DriveIndexHost::CatchUpVolume(IndexedVolume& volume) {
    if (!folderCatchUp_) return;
    FILETIME since, indexTime;
    bool fromOwnMoment;
    std::wstring key;
    {
        ScopedLock volumeLock(volume.lock);
        if (!volume.catchUpDue || IsStopRequested() || !volume.IsEnabled() || !volume.database ||
            volume.type != VolumeFixed)
            return;
        if (PauseRequests() != 0) {
            // A search is running: the pass follows the next batch, at most a second away.
            SignalChanges();
            return;
        }
        since = volume.catchUpSince;
        volume.catchUpDue = false;
        indexTime = volume.lastIndexTime;
        fromOwnMoment = FileTimeValue(since) <= FileTimeValue(volume.currentSince);
        key = volume.key;
    }

    const FILETIME started = clock_->NowUtc();
    ScanStatistics& statistics = ScanStatistics::Process();
    statistics.BeginCatchUp(GetTickCount());
    const bool complete = folderCatchUp_->CatchUp(volume, MakeFileTime(FileTimeValue(since) - kCatchUpSlack));
    statistics.EndCatchUp(GetTickCount());
    if (!complete) {
        // Stopped (Close then keeps the stored moment) or held off by a long search: the pass is
        // due again, after the next batch.
        RequestCatchUp(volume, since);
        return;
    }
    bool store = false;
    {
        ScopedLock volumeLock(volume.lock);
        if (fromOwnMoment && FileTimeValue(volume.lastIndexTime) == FileTimeValue(indexTime) &&
            FileTimeValue(started) > FileTimeValue(volume.currentSince)) {
            volume.currentSince = started;
            store = true;
        }
    }
    if (store) StoreIndexMoment(key, indexTime, started);
}

void DriveIndexHost::StoreIndexMoment(const std::wstring& key, const FILETIME& indexTime, const FILETIME& moment) {
    try {
        WriteIndexMoment(IndexMomentPath(dataFolder_, key), indexTime, moment);
    } catch (const System::RootExceptionPtr&) {
    }
}

}  // namespace QOR40Lib::Cache
