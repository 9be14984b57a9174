// What a volume owns of the change monitor: its watcher thread and the queue of notifications
// that the watcher produced and change application has not yet taken. Both live exactly as
// long as the volume has a watcher; the queue is guarded by the volume's lock.
#pragma once

#include "PendingChanges.h"
#include "ReadDirChangesThread.h"

#include "CacheInterfaces.h"

#include "Object.h"

namespace QOR40Lib::Monitor {

class VolumeWatch : public Cache::VolumeWatcher {
public:
    explicit VolumeWatch(System::ObjectPtr<ReadDirChangesThread> thread) : thread_(std::move(thread)) {}
    // Stops and waits for a thread that is still running, so it never outlives its object.
    ~VolumeWatch() override;

    void StopWatcher() override { thread_->StopWatcher(); }
    void WaitForEnd() override { thread_->WaitForExit(INFINITE); }

    VolumeChangeQueue& Queue() { return queue_; }

private:
    System::ObjectPtr<ReadDirChangesThread> thread_;
    VolumeChangeQueue queue_;
};

}  // namespace QOR40Lib::Monitor
