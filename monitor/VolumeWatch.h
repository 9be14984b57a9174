// What a volume owns of the change monitor: its watcher thread and the queue of notifications
// that the watcher produced and change application has not yet taken. Both live exactly as
// long as the volume has a watcher; the queue is guarded by the volume's lock.
//
// The watch is its watcher's sink: a notice goes straight into the volume's queue, under the
// volume's lock, without the host.
#pragma once

#include "ChangeNotice.h"
#include "PendingChanges.h"
#include "ReadDirChangesThread.h"

#include "CacheInterfaces.h"
#include "DriveIndexHost.h"
#include "IndexedVolume.h"

#include "Object.h"

#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Monitor {

class VolumeWatch : public Cache::VolumeWatcher, public ChangeSink, public KnownFolders {
public:
    // host and volume must outlive the watch.
    VolumeWatch(Cache::DriveIndexHost& host, Cache::IndexedVolume& volume);
    // Stops and waits for a thread that is still running, so it never outlives its object.
    ~VolumeWatch() override;
    VolumeWatch(const VolumeWatch&) = delete;
    VolumeWatch& operator=(const VolumeWatch&) = delete;

    // Opens the volume root (ReadDirChangesThread::OpenRoot raises when it cannot), creates
    // and resumes the thread and waits until its reads are armed. Called with the volume's
    // lock held.
    void Start();
    // The reads are armed and, under Wine, every indexed folder has been opened.
    bool IsArmed() const { return thread_->IsArmed(); }

    void StopWatcher() override { thread_->StopWatcher(); }
    void WaitForEnd() override { thread_->WaitForExit(INFINITE); }

    // ChangeSink, on the watcher's thread.
    void OnChange(const ChangeNotice& notice) override;
    void SignalChanges(Cache::IndexedVolume* volume) override;
    void ReconcileFolder(std::wstring_view relativePath) override;
    // Ask the host for a catch-up pass of the volume (an arming end does not when the volume
    // was rebuilt since the reads were armed: the rebuild listed every folder after that).
    void LostChangesSince(const FILETIME& since) override;
    void ArmingEnded(const FILETIME& readsArmedAt) override;
    // KnownFolders, on the watcher's thread: every folder of the volume's index, read from its
    // records under the volume's lock (no disk walk).
    void CollectFolders(std::vector<std::wstring>& paths) override;

    // Guarded by the volume's lock.
    VolumeChangeQueue& Queue() { return queue_; }
    // When change application last took the queue (UTC), or when the reads were armed before
    // it ever did: every change reported before it has been applied, or was dropped with a
    // batch that asked for a catch-up. Guarded by the volume's lock.
    FILETIME LastTaken() const { return lastTaken_; }
    void SetLastTaken(const FILETIME& when) { lastTaken_ = when; }
    // The thread has handed on every change since its reads were armed (ReadDirChangesThread).
    bool AccountsForEveryChange() const { return thread_->AccountsForEveryChange(); }

private:
    // Whether name is one of the cache's own volume database files (key + ".db").
    bool IsVolumeDatabaseName(std::wstring_view name) const;

    Cache::DriveIndexHost& host_;
    Cache::IndexedVolume& volume_;
    System::ObjectPtr<ReadDirChangesThread> thread_;
    VolumeChangeQueue queue_;
    FILETIME lastTaken_{};
    // Arming opened the folders of an index (watcher's thread; read by it only).
    bool armedFromIndex_ = false;
};

}  // namespace QOR40Lib::Monitor
