#include "ChangeMonitor.h"

#include "BatchApplier.h"
#include "ReadDirChangesThread.h"
#include "VolumeWatch.h"

#include "IndexedVolume.h"

#include "DbException.h"
#include "Exception.h"
#include "PathUtil.h"

#include <memory>
#include <string>

namespace QOR40Lib::Monitor {

using Cache::IndexedVolume;
using System::ObjectPtr;
using System::ScopedLock;

namespace {

constexpr std::wstring_view kDatabaseExtension = L".db";

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

// The queue of a volume whose watcher this monitor started; null otherwise. Volume lock held.
VolumeChangeQueue* QueueOf(IndexedVolume& volume) {
    auto* watch = dynamic_cast<VolumeWatch*>(volume.watcher.get());
    return watch ? &watch->Queue() : nullptr;
}

}  // namespace

ChangeMonitor::ChangeMonitor(Cache::DriveIndexHost& host, ChangeEventPoster* events) : host_(host), events_(events) {
    host_.SetWatcherStarter(this);
    host_.SetChangeApplier(this);
}

void ChangeMonitor::StartWatcher(IndexedVolume& volume) {
    if (volume.watcher || volume.watchFailed || volume.type != Cache::VolumeFixed) return;
    ObjectPtr<ReadDirChangesThread> thread = new ReadDirChangesThread(volume.rootPath, &host_, &volume);
    try {
        thread->OpenRoot();
    } catch (const System::RootExceptionPtr&) {
        // Logged when raised; the volume is still rebuilt on schedule, only not watched.
        volume.watchFailed = true;
        return;
    }
    thread->Create();
    volume.watcher = std::make_unique<VolumeWatch>(thread);
    thread->Resume();
}

bool ChangeMonitor::IsVolumeDatabaseName(std::wstring_view name, const std::vector<IndexedVolume*>& volumes) {
    if (name.size() <= kDatabaseExtension.size()) return false;
    const std::wstring_view base = name.substr(0, name.size() - kDatabaseExtension.size());
    if (!EqualNoCase(name.substr(base.size()), kDatabaseExtension)) return false;
    for (const IndexedVolume* v : volumes) {
        if (EqualNoCase(base, v->key)) return true;
    }
    return false;
}

void ChangeMonitor::OnChange(const ChangeNotice& notice) {
    std::vector<IndexedVolume*> volumes;
    host_.SnapshotVolumes(volumes);
    IndexedVolume& volume = *notice.volume;
    ScopedLock lock(volume.lock);
    if (!volume.IsEnabled()) return;
    VolumeChangeQueue* queue = QueueOf(volume);
    if (!queue) return;

    std::wstring path(notice.rootPath, 3);
    path.append(notice.path, static_cast<size_t>(notice.length));
    std::wstring folder, name;
    System::PathUtil::SplitPath(path, folder, name);
    const bool ownDatabase = notice.action == FILE_ACTION_MODIFIED && IsVolumeDatabaseName(name, volumes);
    queue->Add(folder, name, notice.action, notice.isDirectory != 0, ownDatabase);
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

        ScopedLock holder(volume->lock);
        ObjectPtr<DB::QORDb2> database = volume->database;
        bool aborted = false;
        bool damaged = false;
        if (database) {
            BatchApplier applier(host_, events_, *volume, holder, *database);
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
