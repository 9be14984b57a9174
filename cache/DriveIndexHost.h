// The search cache: one main database that lists the volumes and one volume database per
// volume with a DirectoryRecord per folder, owned by one object per process.
//
// Files, in the data folder:
//   "qor40.db"       main database. Its top-level list holds one __sysroot record,
//                    RootNodeId "vil", RootPtd = the volume list head: a standalone node
//                    holding an empty volume record; the volume records follow it, linked, in
//                    the order of addition. Volume record, schema "索引列表" (id 2):
//                      "lv" FILETIME  UTC of the last complete rebuild; 0 = never or reset
//                      "x"  Int32     bit 0 = excluded by the user
//                      "in" String    the volume key (at most 128 characters)
//                    It gets its checksum after every change (a tiny file), so that the user's
//                    exclusions and index times survive a crash; it is closed first.
//   key + ".db"      volume database: schema "db2_i" (id 2) with the one field "d" (String,
//                    at most 5,242,880 code units). The root folder's node is the first node
//                    after the root node; every other folder's node is standalone, reached
//                    through the node id in its parent's SubfolderEntry. An empty "d" is a
//                    folder whose listing failed.
//   "qor" XXXX ".tmp" a volume database being rebuilt; it takes the key's name only by the
//                    final rename, so a half-built database never does. Open deletes any
//                    left by a rebuild that never finished.
//
// Locks, in the order in which they may be nested (an outer lock may be held while an inner
// one is taken, never the reverse):
//   1. the blocked-folder list's lock (user data)
//   2. hostLock_: the volume list, the main database and the host cursor
//   3. one IndexedVolume::lock: that volume's members and its database's content
// A thread that holds a volume lock never takes the host lock, and never holds two volume
// locks. The database engine takes no lock of its own.
//
// Threads: the refresh scheduler's thread runs every CacheControl operation but RequestStop,
// and with them the scanner and change application; the watcher threads call SignalChanges; the
// search threads (the window's and the query server's, at the same time) call CacheReader; the
// user interface calls SnapshotVolumes, SaveVolumeEnabled and the schedule. Flags and counters
// shared between threads are 32-bit
// values changed with interlocked operations.
#pragma once

#include "VolumeSchema.h"
#include "CacheInterfaces.h"
#include "Clock.h"
#include "IndexedVolume.h"
#include "PathChain.h"
#include "RefreshSchedule.h"

#include "DbNodeCursor.h"
#include "QORDb2.h"

#include "Object.h"
#include "Sync.h"

#include <memory>
#include <string>
#include <vector>

namespace QOR40Lib::Cache {

class DriveIndexHost : public CacheControl, public CacheReader, public RefreshScheduleTarget {
public:
    static constexpr LONG kDefaultFixedDiskInterval = 345600;  // 4 days
    static constexpr LONG kDefaultNetDriveInterval = 86400;    // 1 day
    static constexpr WORD kDefaultPreferredHour = 4;
    static constexpr BYTE kVolumeSchemaId = 2;
    static constexpr BYTE kFolderSchemaId = Cache::kFolderSchemaId;

    // dataFolder: without a trailing backslash. The schedule starts at its defaults.
    explicit DriveIndexHost(std::wstring dataFolder);
    ~DriveIndexHost();
    DriveIndexHost(const DriveIndexHost&) = delete;
    DriveIndexHost& operator=(const DriveIndexHost&) = delete;

    // CacheControl. Open raises Exception "打开主数据库失败" when the main database can be
    // neither opened nor reset (for example while another process holds it).
    void Open(HANDLE changesPending, HANDLE stop) override;
    void RefreshAll() override;
    // Change application belongs to the change monitor (SetChangeApplier); without it this
    // does nothing.
    void ApplyChanges() override;
    void ResetIndexes(LONG kind) override;
    void Close() override;
    void RequestStop() override;

    // Any thread (the watchers, once per buffer of queued notices): sets the changes-pending
    // event that wakes the refresh scheduler.
    void SignalChanges();

    // ---- Catch-up passes (CatchUpSchedule.cpp) ----
    // The slack below every moment a catch-up pass compares folder times with: a notice still
    // on its way when a moment was taken, and file systems that keep times in 2-second steps.
    static constexpr LONGLONG kCatchUpSlack = 10LL * 10000000LL;  // 10 s in 100-ns units
    // Any thread, the volume's lock not held: asks for a catch-up pass of the volume for the
    // folders changed after since (a pass already asked for keeps the earlier moment), and
    // wakes the scheduler, which runs it after the next batch of changes.
    void RequestCatchUp(IndexedVolume& volume, const FILETIME& since);
    // Scheduler thread: runs the catch-up pass of every volume that asked for one.
    void RunDueCatchUps();
    // Before Open: refresh passes rebuild nothing and only catch up ("zvfind catchup").
    void SetCatchUpOnly(bool on) { catchUpOnly_ = on; }

    // CacheReader.
    void PauseBegin() override;
    void PauseReset() override;
    void BeginEnumVolumes() override;
    bool NextVolume(DB::DbNodeCursor& cursor, std::wstring& rootPath, VolumeLockHolder& holder) override;
    void DiscardVolumeIndex(DB::QORDb2* database) override;

    // RefreshScheduleTarget: intervals in seconds, preferred time of day (hour and minute).
    void SetRefreshSchedule(LONG fixedDiskSeconds, LONG netDriveSeconds, const SYSTEMTIME& preferred) override;
    void GetRefreshSchedule(LONG& fixedDiskSeconds, LONG& netDriveSeconds, SYSTEMTIME& preferred) const override;

    // Every volume, in list order. Volumes are never removed, so the pointers stay valid.
    void SnapshotVolumes(std::vector<IndexedVolume*>& volumes);
    // Stores the volume's enabled flag as "x" (0 enabled, 1 excluded). Host lock.
    void SaveVolumeEnabled(IndexedVolume& volume);
    // The volume of that key (case ignored); a new one gets a volume record. Host lock.
    IndexedVolume& FindOrCreateVolume(const std::wstring& key);
    // Matches the fixed drives to volumes by GUID: type 3 and root path for those seen, type 0
    // for the others. Never raises for a drive: drives that cannot be read are skipped.
    void EnumerateDrives();

    // Hooks, set before Open.
    void SetClock(const Clock& clock) { clock_ = &clock; }
    void SetWatcherStarter(WatcherStarter* starter) { watcherStarter_ = starter; }
    void SetChangeApplier(ChangeApplier* applier) { changeApplier_ = applier; }
    void SetFolderCatchUp(FolderCatchUp* catchUp) { folderCatchUp_ = catchUp; }
    void SetRefreshRequester(RefreshRequester* requester) { refreshRequester_ = requester; }
    // The largest record the scanner and change application write; the field's maximum unless lowered (by tests).
    void SetMaxRecordBytes(DWORD bytes) { maxRecordBytes_ = bytes; }
    DWORD MaxRecordBytes() const { return maxRecordBytes_; }

    const std::wstring& DataFolder() const { return dataFolder_; }
    // "qor40.db" in the data folder.
    std::wstring MainDatabasePath() const { return dataFolder_ + L"\\qor40.db"; }
    std::wstring VolumeDatabasePath(const std::wstring& key) const { return dataFolder_ + L"\\" + key + L".db"; }
    bool IsStopRequested() const { return Read(stopFlag_) != 0; }
    LONG PauseRequests() const { return Read(pauseRequests_); }
    HANDLE StopEvent() const { return stop_; }
    LONG Generation() const { return generation_; }

private:
    struct SnapshotItem {
        System::ObjectPtr<DB::QORDb2>* database;
        System::CriticalSection* lock;
        wchar_t rootPath[4];
    };

    static LONG Read(const volatile LONG& v) { return InterlockedCompareExchange(const_cast<volatile LONG*>(&v), 0, 0); }

    static bool KeysEqual(const std::wstring& a, const std::wstring& b);
    // The key of the volume mounted at root ("C:\"), or empty when it has none.
    static std::wstring MountedVolumeKey(const wchar_t* root);

    void RemoveTemporaryDatabases();
    void OpenMainDatabase();
    // Writes the main database's checksum after a change, so that the user's choices and the
    // index times survive a crash. Host lock.
    void CommitMainDatabase();
    void CreateVolumeList();
    void LoadVolumeList();
    System::ObjectPtr<DB::QORDb2> OpenVolumeDatabase(const std::wstring& key);
    // Walk and swap: rebuilds the volume (found due by its due test).
    void RebuildVolume(IndexedVolume& volume);
    // Runs the volume's catch-up pass when one is due and the volume is present, enabled and
    // indexed; advances and stores the volume's moment when the pass covered it.
    void CatchUpVolume(IndexedVolume& volume);
    // Writes the volume's moment file; a failure is logged when raised and leaves the old file
    // (the next start then relists more folders).
    void StoreIndexMoment(const std::wstring& key, const FILETIME& indexTime, const FILETIME& moment);
    // Merges a catch-up request into the volume's. Volume lock held.
    static void MarkCatchUpDue(IndexedVolume& volume, const FILETIME& since);
    // Starts the volume's watcher when it has none (WatcherStarter), then tells whether its
    // index is due for a rebuild. Volume lock held.
    bool WatchAndTestDue(IndexedVolume& volume);

    const std::wstring dataFolder_;
    const Clock* clock_ = &Clock::System();
    WatcherStarter* watcherStarter_ = nullptr;
    ChangeApplier* changeApplier_ = nullptr;
    FolderCatchUp* folderCatchUp_ = nullptr;
    bool catchUpOnly_ = false;
    RefreshRequester* refreshRequester_ = nullptr;
    DWORD maxRecordBytes_ = kMaxRecordBytes;

    System::CriticalSection hostLock_;
    std::vector<std::unique_ptr<IndexedVolume>> volumes_;  // guarded by hostLock_
    System::ObjectPtr<DB::QORDb2> mainDb_;                 // guarded by hostLock_
    System::ObjectPtr<DB::DbNodeCursor> hostCursor_;       // guarded by hostLock_
    DWORD volumeListHead_ = 0;                             // guarded by hostLock_

    HANDLE changesPending_ = nullptr;  // not owned; set by Open
    HANDLE stop_ = nullptr;            // not owned; set by Open
    LONG generation_ = 0;              // scheduler thread only

    volatile LONG pauseRequests_ = 0;  // interlocked
    volatile LONG stopFlag_ = 0;       // interlocked
    volatile LONG64 stoppedAt_ = 0;    // interlocked: FILETIME value of the first RequestStop
    volatile LONG fixedDiskInterval_ = kDefaultFixedDiskInterval;  // interlocked
    volatile LONG netDriveInterval_ = kDefaultNetDriveInterval;    // interlocked
    mutable System::CriticalSection scheduleLock_;  // a leaf lock: guards preferredTime_ only
    SYSTEMTIME preferredTime_{};

    // Each searching thread walks its own snapshot: the window's search thread and the query
    // server's searches run at the same time. A thread enumerates one host at a time.
    static thread_local std::vector<SnapshotItem> snapshot_;
    static thread_local size_t snapshotPosition_;
};

}  // namespace QOR40Lib::Cache
