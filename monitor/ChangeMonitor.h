// The search monitor's side of the search cache: starts one directory watcher per indexed
// fixed volume, each of which queues its notifications in its volume's queue (VolumeWatch, on
// the watcher threads), and applies the queues in batches to the volume databases
// (ApplyChanges, on the refresh scheduler's thread), posting every item found added, modified,
// removed or renamed.
//
// Applying never trusts a notification beyond naming a folder: a changed folder is listed
// again and the listing merged into its stored record, keeping the node ids of subfolders
// that still exist, so their subtrees are not listed again. Two fast paths avoid a listing:
// a modified file is refreshed in place, a renamed subfolder is renamed in place with its
// whole subtree. Folder sizes are then recomputed along the changed path. Under Wine the
// watcher also hands on, once the volume is quiet, the folders created or renamed during the
// activity, and each is listed with its whole subtree (QuietReconcile.h).
//
// Locks: a watcher queues under its volume's lock. ApplyChanges holds one volume's lock while it edits that volume's database and gives it up
// whenever the search thread raises the pause requests (at most 24 seconds per pause; a
// longer pause, or a stop, drops the rest of the batch; the next rebuild repairs the index).
#pragma once

#include "ChangeEventPoster.h"

#include "CacheInterfaces.h"
#include "DriveIndexHost.h"

namespace QOR40Lib::Monitor {

class ChangeMonitor : public Cache::WatcherStarter, public Cache::ChangeApplier {
public:
    // Registers itself with the host as its watcher starter and change applier. events may be
    // null (nothing is posted); both must outlive the monitor's use by the host.
    ChangeMonitor(Cache::DriveIndexHost& host, ChangeEventPoster* events);

    // WatcherStarter: under the volume's lock, during a refresh pass. A root that cannot be
    // opened is logged once and marks the volume (no new attempt until the program restarts).
    void StartWatcher(Cache::IndexedVolume& volume) override;

    // ChangeApplier. A batch dropped by a stop or a long search asks for a catch-up pass from
    // the moment the batch before it was taken.
    void ApplyChanges() override;
    bool WatchedThrough(Cache::IndexedVolume& volume, const FILETIME& stopped, FILETIME& moment) override;

private:
    Cache::DriveIndexHost& host_;
    ChangeEventPoster* events_;
};

}  // namespace QOR40Lib::Monitor
