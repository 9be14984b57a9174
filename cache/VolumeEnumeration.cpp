// The search thread's walk over the volumes: a snapshot of the searchable ones, then one
// volume at a time under its lock.
#include "DriveIndexHost.h"

#include "Exception.h"

#include <cwchar>

namespace QOR40Lib::Cache {

using System::ObjectPtr;
using System::ScopedLock;

thread_local std::vector<DriveIndexHost::SnapshotItem> DriveIndexHost::snapshot_;
thread_local size_t DriveIndexHost::snapshotPosition_ = 0;

void DriveIndexHost::BeginEnumVolumes() {
    snapshot_.clear();
    snapshotPosition_ = 0;
    ScopedLock hostLock(hostLock_);
    for (auto& v : volumes_) {
        ScopedLock volumeLock(v->lock);
        if (!v->IsEnabled() || v->rootPath[0] == L'\0' || !v->database) continue;
        if (v->type == VolumeNotPresent || v->type == VolumeRemote) continue;
        SnapshotItem item{&v->database, &v->lock, {}};
        wmemcpy(item.rootPath, v->rootPath, 4);
        snapshot_.push_back(item);
    }
}

bool DriveIndexHost::NextVolume(DB::DbNodeCursor& cursor, std::wstring& rootPath, VolumeLockHolder& holder) {
    while (snapshotPosition_ < snapshot_.size()) {
        const SnapshotItem& item = snapshot_[snapshotPosition_++];
        holder.lock = item.lock;
        item.lock->Enter();
        holder.held = true;
        // The index may have been discarded since the snapshot was taken.
        if (!*item.database) {
            holder.Release();
            continue;
        }
        rootPath = item.rootPath;
        try {
            cursor.Connect(item.database->Get());
            cursor.MoveNext();
        } catch (const System::RootExceptionPtr&) {
            // A damaged database is discarded by the reader, which needs the lock free and no
            // cursor on the file.
            cursor.Disconnect();
            holder.Release();
            throw;
        }
        return true;
    }
    snapshot_.clear();
    snapshotPosition_ = 0;
    return false;
}

void DriveIndexHost::DiscardVolumeIndex(DB::QORDb2* database) {
    std::vector<IndexedVolume*> volumes;
    SnapshotVolumes(volumes);
    for (IndexedVolume* v : volumes) {
        ScopedLock volumeLock(v->lock);
        if (v->database.Get() != database) continue;
        const std::wstring path = database->Path();
        ObjectPtr<DB::QORDb2> held = std::move(v->database);
        try {
            held->Close();
        } catch (const System::RootExceptionPtr&) {
        }
        v->lastIndexTime = FILETIME{};
        DeleteFileW(path.c_str());
        if (refreshRequester_) refreshRequester_->RequestRefresh();
        return;
    }
}

}  // namespace QOR40Lib::Cache
