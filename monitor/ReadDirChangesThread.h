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
// a watched one; a change in an existing folder that nothing opened since is not reported
// (observed on the test drive). Windows reports changes anywhere below the root.
//
// States: created -> opened [OpenRoot] -> running [Create, Resume: Run arms both reads] ->
// stopped [StopWatcher: Run cancels the reads, closes the handles, returns].
// A read that cannot be re-issued stays off; a volume that does not support notifications
// (system code 50) keeps a thread that only waits for the stop event.
#pragma once

#include "ChangeNotice.h"

#include "CacheInterfaces.h"
#include "IgnoredPaths.h"

#include "Handle.h"
#include "Object.h"
#include "Sync.h"
#include "Thread.h"

#include <memory>
#include <string>
#include <string_view>

namespace QOR40Lib::Monitor {

class ReadDirChangesThread : public System::Object, public System::Thread {
public:
    static constexpr DWORD kBufferSize = 131072;
    // ArmReads flags.
    static constexpr DWORD kFolderRead = 1;
    static constexpr DWORD kFileRead = 2;
    static constexpr DWORD kQuiet = 4;

    // sink and volume must outlive the watcher. The volume role is taken from the root and the
    // process-wide ignored paths (BuildIgnoredPaths must have run).
    ReadDirChangesThread(std::wstring_view rootPath, Cache::ChangeSink* sink, Cache::IndexedVolume* volume);
    ~ReadDirChangesThread() override = default;

    // Creates the stop event and opens the root twice. When an open fails, both handles are
    // closed and the Win32Exception "获取列表根文件夹目录权限失败" is raised (module 0).
    void OpenRoot();
    // Any thread: ends the alertable wait; pending reads are cancelled and their completion
    // routines return at once.
    void StopWatcher();

    DWORD Run() override;
    std::wstring Text() const override;

    Cache::IndexedVolume* Volume() const { return volume_; }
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
    bool Stopping() const { return stopFlag_ != 0; }

    System::SyncEvent stop_;
    volatile LONG stopFlag_ = 0;  // interlocked increment by StopWatcher, read plainly here
    wchar_t rootPath_[MAX_PATH] = {};
    Cache::ChangeSink* sink_;
    Cache::IndexedVolume* volume_;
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
    // Reads whose request a retry of the other read cancelled: their cancelled completion
    // re-issues them, so one read's retry never silences the other.
    DWORD rearmAfterCancel_ = 0;

    static volatile LONG overflows_;
};

}  // namespace QOR40Lib::Monitor
