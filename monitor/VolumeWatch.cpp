#include "VolumeWatch.h"

#include "VolumeTree.h"

#include "DbNodeCursor.h"
#include "Exception.h"
#include "PathUtil.h"
#include "UpperCase.h"

#include <string>
#include <vector>

namespace QOR40Lib::Monitor {

namespace {
constexpr std::wstring_view kDatabaseExtension = L".db";
// The longest wait for a new watcher's first reads (they are issued at once when it runs).
constexpr DWORD kArmWaitMs = 5000;
}  // namespace

VolumeWatch::VolumeWatch(Cache::DriveIndexHost& host, Cache::IndexedVolume& volume)
    : host_(host), volume_(volume), thread_(new ReadDirChangesThread(volume.rootPath, this, &volume, this)) {}

VolumeWatch::~VolumeWatch() {
    if (thread_->IsCreated()) {
        thread_->StopWatcher();
        WaitForSingleObject(thread_->Handle(), INFINITE);
    }
}

void VolumeWatch::Start() {
    thread_->OpenRoot();
    // Changes before the reads are armed are the catch-up pass's; the ones after are reported.
    GetSystemTimeAsFileTime(&lastTaken_);
    thread_->Create();
    thread_->Resume();
    // A rebuild that follows lists the folders only after the watch reports their changes
    // (under Wine, listing a folder is also what makes it watched).
    thread_->WaitUntilReadsArmed(kArmWaitMs);
}

bool VolumeWatch::IsVolumeDatabaseName(std::wstring_view name) const {
    if (name.size() <= kDatabaseExtension.size()) return false;
    const std::wstring_view base = name.substr(0, name.size() - kDatabaseExtension.size());
    if (!System::EqualNoCase(name.substr(base.size()), kDatabaseExtension)) return false;
    // Only a ".db" name costs the host lock: the volume list may grow while the program runs.
    std::vector<Cache::IndexedVolume*> volumes;
    host_.SnapshotVolumes(volumes);
    for (const Cache::IndexedVolume* v : volumes) {
        if (System::EqualNoCase(base, v->key)) return true;
    }
    return false;
}

void VolumeWatch::OnChange(const ChangeNotice& notice) {
    std::wstring path(notice.rootPath, 3);
    path.append(notice.path, static_cast<size_t>(notice.length));
    std::wstring folder, name;
    System::PathUtil::SplitPath(path, folder, name);
    // Taken before the volume's lock: the host lock comes first in the lock order.
    const bool ownDatabase = notice.action == FILE_ACTION_MODIFIED && IsVolumeDatabaseName(name);
    System::ScopedLock lock(volume_.lock);
    if (!volume_.IsEnabled()) return;
    queue_.Add(folder, name, notice.action, notice.isDirectory != 0, ownDatabase);
}

void VolumeWatch::SignalChanges(Cache::IndexedVolume*) { host_.SignalChanges(); }

void VolumeWatch::ReconcileFolder(std::wstring_view relativePath) {
    std::wstring path(volume_.rootPath, 3);
    path.append(relativePath);
    System::ScopedLock lock(volume_.lock);
    if (!volume_.IsEnabled()) return;
    queue_.AddReconcile(path);
}

void VolumeWatch::LostChangesSince(const FILETIME& since) { host_.RequestCatchUp(volume_, since); }

void VolumeWatch::ArmingEnded(const FILETIME& readsArmedAt) {
    // Without an index to open, a rebuild lists every folder after the reads were armed.
    if (!armedFromIndex_) return;
    {
        System::ScopedLock lock(volume_.lock);
        if (CompareFileTime(&volume_.lastIndexTime, &readsArmedAt) > 0) return;
    }
    host_.RequestCatchUp(volume_, readsArmedAt);
}

void VolumeWatch::CollectFolders(std::vector<std::wstring>& paths) {
    System::ScopedLock lock(volume_.lock);
    // Without an index the rebuild lists every folder after the watch was armed, which opens
    // them as well.
    if (!volume_.database) return;
    armedFromIndex_ = true;
    System::ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessRead);
    cursor->Connect(volume_.database.Get());
    try {
        Cache::VolumeTree::ForEachFolderPath(*cursor, volume_.rootPath,
                                             [&paths](const std::wstring& path) { paths.push_back(path); });
    } catch (const System::RootExceptionPtr&) {
        // A damaged index (logged when raised) is discarded by the next search or batch that
        // meets it; the folders found until then are still opened.
    }
    cursor->Disconnect();
}

}  // namespace QOR40Lib::Monitor
