// The directory change watcher of one volume.
//
// Design: two overlapped ReadDirectoryChangesW reads on the volume root, each on its own
// directory handle with its own 128 KB buffer, watching the whole subtree: the folder read
// reports folder names only (so folder renames arrive without the flood of file writes), the
// file read reports file names, last-write and creation times. Both use completion routines,
// which the system runs on this thread while it waits alertably for its stop event; the two
// reads therefore complete one at a time and nothing here needs a lock. A completion re-issues
// its read first, then copies and filters the records and hands every surviving one to the
// ChangeSink (OnChange), then calls SignalChanges once per buffer that yielded any.
//
// Under Wine 8 the subtree is watched through one inotify watch per folder, added for folders
// created after the reads were armed and for existing folders when a program opens them below
// a watched one (server/change.c, dir_add_to_existing_notify); a change in an existing folder
// that nothing opened since is not reported (observed on the test drive). Windows reports
// changes anywhere below the root. So under Wine (ntdll exports wine_get_version), once the
// reads are armed, the thread opens every folder its KnownFolders lists (the index's folders,
// parents first) once, serving its completions every few hundred folders; on Windows it does
// nothing of the kind. Wine also keeps naming a folder by the path it had when Wine began to
// watch it, after renames; under Wine the thread therefore passes every notice through a
// StalePathTranslator, which gives the paths as they are now. And since under load Wine may
// leave changes in new and renamed folders unreported, the thread remembers those folders
// (QuietReconcile) and, once the volume has been quiet for a moment, waking from its wait by
// timeout, hands them to the sink to be listed with their subtrees.
//
// A read that completes with no data lost its changes to an overflow of the system's buffer. The
// thread remembers since when changes may have been lost (when the read before the empty one
// was issued) and, once the overflows have stopped
// for kOverflowQuietMs (or after kOverflowLongestWaitMs of a storm), hands that moment to the
// sink once (LostChangesSince), which has the folders changed since listed again: a storm of
// overflows costs one catch-up pass. Under Wine the end of arming is handed on as well
// (ArmingEnded), since a folder changed before arming opened it went unreported.
//
// States: created -> opened [OpenRoot] -> running [Create, Resume: Run arms both reads] ->
// stopped [StopWatcher: Run cancels the reads, closes the handles, returns].
// A read that cannot be re-issued stays off; a volume that does not support notifications
// (system code 50) keeps a thread that only waits for the stop event.
#pragma once

#include "ChangeNotice.h"
#include "QuietReconcile.h"
#include "StalePaths.h"

#include "CacheInterfaces.h"
#include "IgnoredPaths.h"

#include "Handle.h"
#include "Object.h"
#include "Sync.h"
#include "Thread.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Monitor {

// The folders of a volume that existed before its watch was armed, parents before children.
// Called once on the watcher's thread.
class KnownFolders {
public:
    virtual void CollectFolders(std::vector<std::wstring>& paths) = 0;

protected:
    ~KnownFolders() = default;
};

class ReadDirChangesThread : public System::Object, public System::Thread {
public:
    static constexpr DWORD kBufferSize = 131072;
    // ArmReads flags.
    static constexpr DWORD kFolderRead = 1;
    static constexpr DWORD kFileRead = 2;
    static constexpr DWORD kQuiet = 4;
    // Overflow hand-on: after this quiet time, or after this long a storm.
    static constexpr DWORD kOverflowQuietMs = 1000;
    static constexpr DWORD kOverflowLongestWaitMs = 30000;

    // sink and volume must outlive the watcher. The volume role is taken from the root and the
    // process-wide ignored paths (BuildIgnoredPaths must have run).
    // known (may be null) lists the folders to open under Wine; it must outlive the watcher.
    ReadDirChangesThread(std::wstring_view rootPath, ChangeSink* sink, Cache::IndexedVolume* volume,
                         KnownFolders* known = nullptr);
    ~ReadDirChangesThread() override = default;

    // Creates the stop event and opens the root twice. When an open fails, both handles are
    // closed and the Win32Exception "获取列表根文件夹目录权限失败" is raised (module 0).
    void OpenRoot();
    // Any thread: ends the alertable wait; pending reads are cancelled and their completion
    // routines return at once.
    void StopWatcher();
    // Any thread, after Resume: waits until the reads are armed or the thread has ended
    // (at most timeoutMs). Changes made after it returns are reported.
    bool WaitUntilReadsArmed(DWORD timeoutMs);
    // The reads are armed and, under Wine, every known folder has been opened.
    bool IsArmed() const { return InterlockedCompareExchange(const_cast<volatile LONG*>(&armed_), 0, 0) != 0; }
    // Whether every change since the reads were armed has been handed to the sink, or handed on
    // as lost (LostChangesSince): armed, both reads still issued, no overflow held back.
    bool AccountsForEveryChange() const;

    DWORD Run() override;
    std::wstring Text() const override;

    Cache::IndexedVolume* Volume() const { return volume_; }
    // Whether the program runs under Wine (ntdll exports wine_get_version).
    static bool UnderWine();
    // Milliseconds the last watcher took to open its known folders under Wine (0 elsewhere),
    // and how many it opened; for the benchmark.
    static LONG LastArmMilliseconds() { return InterlockedCompareExchange(&lastArmMs_, 0, 0); }
    static LONG LastArmFolders() { return InterlockedCompareExchange(&lastArmFolders_, 0, 0); }
    // Of LastArmMilliseconds, the part spent listing the known folders (KnownFolders).
    static LONG LastCollectMilliseconds() { return InterlockedCompareExchange(&lastCollectMs_, 0, 0); }
    // Reads of every watcher of the process that completed without data because the system's
    // buffer overflowed (their changes are lost until the next rebuild).
    static LONG Overflows() { return InterlockedCompareExchange(&overflows_, 0, 0); }

private:
    // The system's overlapped block extended with what the completion routine needs.
    struct ReadBlock {
        OVERLAPPED overlapped;
        BYTE isFolderRead;
        ReadDirChangesThread* owner;
    };

    static void CALLBACK OnReadComplete(DWORD error, DWORD bytes, OVERLAPPED* overlapped);
    void ReadCompleted(ReadBlock& block, DWORD error, DWORD bytes);
    // Issues the reads named by flags (kFolderRead, kFileRead) with up to three attempts; with
    // kQuiet a failure returns false, otherwise it raises.
    bool ArmReads(DWORD flags);
    bool IssueRead(DWORD read);
    void CancelReads(DWORD reissued);
    void OpenHandles();
    void ProcessNotifications(bool folderRead, const BYTE* buffer, DWORD bytes);
    // Filters one notice and hands it to the sink; returns 1 when it was handed on.
    int Accept(LONG action, std::wstring_view relative, bool folderRead);
    // Under Wine: opens each known folder once so that Wine watches it too.
    void OpenKnownFolders();
    // Under Wine, when the reconcile plan is due: hands its folders to the sink.
    void HandOnReconcile();
    // Milliseconds until the overflows held back are to be handed on; INFINITE without any.
    DWORD MillisecondsUntilOverflowDue(DWORD now) const;
    // Hands the overflows held back to the sink when they are due.
    void HandOnOverflow();
    static DWORD Sooner(DWORD a, DWORD b) { return a < b ? a : b; }
    bool Stopping() const { return stopFlag_ != 0; }

    System::SyncEvent stop_;
    System::SyncEvent readsArmed_;  // manual-reset, set once the reads were first issued
    volatile LONG armed_ = 0;       // interlocked
    volatile LONG stopFlag_ = 0;  // interlocked increment by StopWatcher, read plainly here
    wchar_t rootPath_[MAX_PATH] = {};
    ChangeSink* sink_;
    Cache::IndexedVolume* volume_;
    KnownFolders* known_;
    VolumeRole role_;
    ReadBlock folderRead_{};
    ReadBlock fileRead_{};
    System::HandleHolder folderHandle_;
    System::HandleHolder fileHandle_;
    std::unique_ptr<BYTE[]> folderBuffer_;
    std::unique_ptr<BYTE[]> fileBuffer_;
    // The completed buffer is copied here before its read is re-issued into the original.
    // Completion routines never nest (nothing in them waits alertably), so one copy suffices.
    std::unique_ptr<BYTE[]> copy_;
    // Reads with a request in the system (bits kFolderRead, kFileRead).
    DWORD pending_ = 0;
    // Per read (index 0 the folder read, 1 the file read), UTC: when its request now in the
    // system was issued, and when the one before it was. A read that completes empty lost
    // what its predecessor's data did not hold: the changes made since that one was issued
    // (the system queues changes while no request is outstanding and drops the queue when it
    // outgrows the next request's buffer).
    FILETIME issuedAt_[2] = {};
    FILETIME coveredFrom_[2] = {};
    // Overflows not yet handed on: 1 while held back (interlocked, read by other threads), the
    // earliest issue time they lost changes from, the ticks of the first and the last.
    volatile LONG overflowHeld_ = 0;
    FILETIME overflowSince_{};
    DWORD firstOverflowTick_ = 0;
    DWORD lastOverflowTick_ = 0;
    // Reads that could not be issued again (bits kFolderRead, kFileRead; interlocked).
    volatile LONG readsOff_ = 0;
    // Reads whose request a retry of the other read cancelled: their cancelled completion
    // re-issues them, so one read's retry never silences the other.
    DWORD rearmAfterCancel_ = 0;
    // Under Wine only: notices inside renamed folders carry stale paths (StalePaths.h).
    std::unique_ptr<StalePathTranslator> stalePaths_;
    std::vector<TranslatedNotice> translated_;
    // Under Wine only: the folders to list again once the volume is quiet.
    std::unique_ptr<QuietReconcile> reconcile_;
    std::vector<std::wstring> reconciled_;

    static volatile LONG overflows_;
    static volatile LONG lastArmMs_;
    static volatile LONG lastArmFolders_;
    static volatile LONG lastCollectMs_;
};

}  // namespace QOR40Lib::Monitor
