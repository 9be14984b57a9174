// The faces of the search cache (DriveIndexHost), each for one kind of caller, and the hooks
// through which the cache reaches the change watchers and the refresh scheduler.
#pragma once

#include "Sync.h"

#include <windows.h>

#include <string>

namespace QOR40Lib::DB {
class DbNodeCursor;
class QORDb2;
}  // namespace QOR40Lib::DB

namespace QOR40Lib::Cache {

class IndexedVolume;

// Called only on the refresh scheduler's thread (RequestStop: on any thread).
class CacheControl {
public:
    // Opens the main database, loads the volume list and enumerates the drives. The events
    // are not owned: changesPending is set by SignalChanges, stop cuts waits short.
    virtual void Open(HANDLE changesPending, HANDLE stop) = 0;
    // Enumerates the drives and rebuilds every due volume.
    virtual void RefreshAll() = 0;
    // Applies the queued change notifications.
    virtual void ApplyChanges() = 0;
    // kind 1: volumes whose key begins with "3" (fixed disks); kind 2: all others. Their
    // indexes become overdue.
    virtual void ResetIndexes(LONG kind) = 0;
    // Stops the watchers, drops queued changes, closes every database.
    virtual void Close() = 0;
    // Any thread: rebuilds and change application give up at their next check.
    virtual void RequestStop() = 0;

protected:
    ~CacheControl() = default;
};

// A volume lock that a reader holds between NextVolume calls; the reader releases it after
// each volume. The holder owns the lock from the moment it is entered: a holder that goes out
// of scope, also while an exception unwinds, releases it.
struct VolumeLockHolder {
    VolumeLockHolder() = default;
    VolumeLockHolder(const VolumeLockHolder&) = delete;
    VolumeLockHolder& operator=(const VolumeLockHolder&) = delete;
    ~VolumeLockHolder() { Release(); }

    System::CriticalSection* lock = nullptr;
    bool held = false;

    void Release() {
        if (held) {
            held = false;
            lock->Leave();
        }
    }
};

// Called on the search thread.
class CacheReader {
public:
    // Asks change application to yield its volume lock (counted).
    virtual void PauseBegin() = 0;
    virtual void PauseReset() = 0;
    // Snapshots the searchable volumes: enabled, present (type neither 0 nor 4), with a root
    // path and a database.
    virtual void BeginEnumVolumes() = 0;
    // Locks the next snapshot volume (recorded in holder, which must not hold a lock), copies
    // its root path, connects the cursor to its database and moves it onto the root folder's
    // node. False at the end. A damaged database raises DbException with the cursor
    // disconnected and the lock released. The caller releases the holder and disconnects the cursor after
    // each volume: a connected cursor keeps the database file open and blocks its rebuild.
    virtual bool NextVolume(DB::DbNodeCursor& cursor, std::wstring& rootPath, VolumeLockHolder& holder) = 0;
    // Deletes a volume database found damaged and asks for a refresh. The caller must not
    // hold the volume's lock nor keep a cursor connected to the database.
    virtual void DiscardVolumeIndex(DB::QORDb2* database) = 0;

protected:
    ~CacheReader() = default;
};

// Implemented by the refresh scheduler.
class RefreshRequester {
public:
    virtual void RequestRefresh() = 0;

protected:
    ~RefreshRequester() = default;
};

// A volume's change watcher, owned by the volume.
class VolumeWatcher {
public:
    virtual ~VolumeWatcher() = default;
    // Asks the watcher's thread to end; does not wait.
    virtual void StopWatcher() = 0;
    // Waits without time limit for the thread to end.
    virtual void WaitForEnd() = 0;
};

// Starts watchers; called with the volume's lock held, during the due test of a refresh.
class WatcherStarter {
public:
    // Starts the volume's watcher when it has none, has never failed to start one, and has
    // type 3; on failure marks the volume's watchFailed.
    virtual void StartWatcher(IndexedVolume& volume) = 0;

protected:
    ~WatcherStarter() = default;
};

// Applies the queued change notifications for the host (the change monitor, whose watchers
// queue them per volume); set before Open.
class ChangeApplier {
public:
    // On the refresh scheduler's thread (CacheControl::ApplyChanges).
    virtual void ApplyChanges() = 0;
    // At Close, with the volume's lock held, after the watchers were told to stop at stopped:
    // the moment before which the volume's watch has put every change into the index (stopped
    // itself, or the last batch it took when notices were still queued). False when the watch
    // cannot vouch for it: none, not yet armed, a buffer overflow or a dropped batch not yet
    // caught up, or a read that stopped.
    virtual bool WatchedThrough(IndexedVolume& volume, const FILETIME& stopped, FILETIME& moment) = 0;

protected:
    ~ChangeApplier() = default;
};

// Brings a volume's index up to date with its disk by the folders' last-write times (the change
// monitor, which lists folders again through its change application); set before Open. On the
// refresh scheduler's thread.
class FolderCatchUp {
public:
    // Reads the last-write time of every folder of the volume's index on the disk (one
    // attribute query each, no listing) and lists again each folder changed after since or
    // whose time cannot be read, merging the listing into the index: a vanished folder leaves
    // with its subtree, a new subfolder is listed with its subtree. The volume's lock is taken
    // in short pieces. Counts the folders read and listed in ScanStatistics. Returns whether
    // every folder was read and every changed one listed (false: stopped, a search held the
    // volume too long, or the index was discarded meanwhile).
    virtual bool CatchUp(IndexedVolume& volume, const FILETIME& since) = 0;

protected:
    ~FolderCatchUp() = default;
};

}  // namespace QOR40Lib::Cache
