#include "ChangeMonitor.h"

#include "BatchApplier.h"
#include "VolumeWatch.h"

#include "IndexedVolume.h"

#include "DbException.h"
#include "Exception.h"

#include <algorithm>
#include <memory>

namespace QOR40Lib::Monitor {

using Cache::IndexedVolume;
using System::ObjectPtr;
using System::ScopedLock;

namespace {

// The queue of a volume's watcher; null without one. Every watcher of the host is a
// VolumeWatch: this monitor is the host's one watcher starter. Volume lock held.
VolumeChangeQueue* QueueOf(IndexedVolume& volume) {
    return volume.watcher ? &static_cast<VolumeWatch&>(*volume.watcher).Queue() : nullptr;
}

}  // namespace

ChangeMonitor::ChangeMonitor(Cache::DriveIndexHost& host, ChangeEventPoster* events) : host_(host), events_(events) {
    host_.SetWatcherStarter(this);
    host_.SetChangeApplier(this);
}

void ChangeMonitor::StartWatcher(IndexedVolume& volume) {
    if (volume.watcher || volume.watchFailed || volume.type != Cache::VolumeFixed) return;
    auto watch = std::make_unique<VolumeWatch>(host_, volume);
    try {
        watch->Start();
    } catch (const System::RootExceptionPtr&) {
        // Logged when raised; the volume is still rebuilt on schedule, only not watched.
        volume.watchFailed = true;
        return;
    }
    volume.watcher = std::move(watch);
}

void ChangeMonitor::ApplyChanges() {
    std::vector<IndexedVolume*> volumes;
    host_.SnapshotVolumes(volumes);
    for (IndexedVolume* volume : volumes) {
        std::unique_ptr<PendingBatch> batch;
        FILETIME takenBefore;
        {
            ScopedLock lock(volume->lock);
            VolumeChangeQueue* queue = QueueOf(*volume);
            if (!queue || !volume->IsEnabled() || queue->IsEmpty()) continue;
            batch = std::make_unique<PendingBatch>(queue->Heap(), volume->lock);
            VolumeWatch& watch = static_cast<VolumeWatch&>(*volume->watcher);
            takenBefore = watch.LastTaken();
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            watch.SetLastTaken(now);
            queue->TakeInto(*batch);
        }
        PairRenames(batch->changes);
        // Folders to list with their subtrees go last: a folder renamed since it was handed on
        // then keeps its node through the rename's fast path, and its listing finds the index
        // as the rest of the batch left it.
        std::stable_partition(batch->changes.begin(), batch->changes.end(),
                              [](const PendingChange& change) { return change.kind != PendingReconcile; });

        ScopedLock holder(volume->lock);
        ObjectPtr<DB::QORDb2> database = volume->database;
        bool aborted = false;
        bool damaged = false;
        if (database) {
            BatchApplier applier(host_, events_, *volume, holder, *database, ReadDirChangesThread::UnderWine());
            try {
                for (const PendingChange& change : batch->changes) {
                    if (host_.IsStopRequested() || !applier.WaitWhilePaused(true)) break;
                    applier.Apply(change);
                    if (applier.Aborted()) break;
                }
            } catch (const ObjectPtr<DB::DbException>&) {
                damaged = true;
            }
            aborted = applier.Aborted() || host_.IsStopRequested();
            if (!damaged && !aborted) BatchApplier::MapForSearches(host_, *database);
        }
        holder.Unlock();
        batch.reset();
        if (damaged) host_.DiscardVolumeIndex(database.Get());
        if (aborted) {
            // The rest of the batch is lost for the index: whatever it named changed after the
            // batch before it was taken.
            host_.RequestCatchUp(*volume, takenBefore);
            return;
        }
    }
}

bool ChangeMonitor::WatchedThrough(IndexedVolume& volume, const FILETIME& stopped, FILETIME& moment) {
    if (!volume.watcher || !volume.IsEnabled()) return false;
    VolumeWatch& watch = static_cast<VolumeWatch&>(*volume.watcher);
    if (!watch.AccountsForEveryChange()) return false;
    moment = watch.Queue().IsEmpty() ? stopped : watch.LastTaken();
    return true;
}

}  // namespace QOR40Lib::Monitor
