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
        {
            ScopedLock lock(volume->lock);
            VolumeChangeQueue* queue = QueueOf(*volume);
            if (!queue || !volume->IsEnabled() || queue->IsEmpty()) continue;
            batch = std::make_unique<PendingBatch>(queue->Heap(), volume->lock);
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
            // The batch's writes left the read-only mapping that searches read through. Mapping
            // it again and touching its pages here takes the cost of faulting the database in
            // off the next search's path; a search that asks for the volume meanwhile stops
            // the touching and faults the rest in itself. A mapping that fails here (already in
            // the error log) is left to the next search, which maps for itself and reports.
            if (!damaged && !aborted && !database->IsMapped()) {
                try {
                    database->MapForReaders([&] { return host_.PauseRequests() != 0 || host_.IsStopRequested(); });
                } catch (const System::RootExceptionPtr&) {
                }
            }
        }
        holder.Unlock();
        batch.reset();
        if (damaged) host_.DiscardVolumeIndex(database.Get());
        if (aborted) return;
    }
}

}  // namespace QOR40Lib::Monitor
