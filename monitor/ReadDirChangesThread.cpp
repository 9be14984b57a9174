/*
 * Watches one volume root with two overlapped ReadDirectoryChangesW requests, one for folder names
 * and one for file changes, whose completion routines run on this thread while it waits alertably.
 * A completion copies its buffer, re-arms its read and walks the records, passing each accepted
 * notice to the ChangeSink and signalling once per buffer; a completion with no bytes is held as
 * an overflow and handed on as LostChangesSince once overflows stop. Under Wine, stale paths are
 * translated, QuietReconcile decides which folders to list again, and every known folder is opened
 * once after arming. The pending_ and rearmAfterCancel_ masks let a cancelled read be re-armed
 * from its own aborted completion.
 */
#include "ReadDirChangesThread.h"

#include "Exception.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace QOR40Lib::Monitor {

namespace {

using System::ModuleWatcher;

// The folder read reports only directory-name changes and the file read file names, last writes
// and creation times; each has its own handle and buffer.
constexpr DWORD kFolderFilter = FILE_NOTIFY_CHANGE_DIR_NAME;
constexpr DWORD kFileFilter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
// ArmReads gives up after this many tries.
constexpr int kAttempts = 3;
// Folders opened under Wine between two checks for completed reads.
constexpr LONG kFoldersPerCompletionCheck = 256;

// Error-log locations of the watcher's failures.
constexpr int kLineIssueFolderRead = 272;
constexpr int kLineIssueFileRead = 319;
constexpr int kLineResultFolderRead = 282;
constexpr int kLineResultFileRead = 329;
constexpr int kLineWait = 392;

// Never returns: the error is wrapped in a Win32Exception and raised with its module and line.
[[noreturn]] void RaiseWin32(DWORD error, const wchar_t* context, WORD module, int line) {
    System::Raise(new System::Win32Exception(error, context), module, line);
}

}  // namespace

// Process-wide statistics shared by every watcher, written through Interlocked calls.
volatile LONG ReadDirChangesThread::overflows_ = 0;
volatile LONG ReadDirChangesThread::lastArmMs_ = 0;
volatile LONG ReadDirChangesThread::lastArmFolders_ = 0;
volatile LONG ReadDirChangesThread::lastCollectMs_ = 0;

bool ReadDirChangesThread::UnderWine() {
    // Computed once per process: Wine's ntdll exports wine_get_version, which Windows' ntdll does
    // not.
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

ReadDirChangesThread::ReadDirChangesThread(std::wstring_view rootPath, ChangeSink* sink,
                                           Cache::IndexedVolume* volume, KnownFolders* known)
    : sink_(sink),
      volume_(volume),
      known_(known),
      role_(RoleOfRoot(rootPath, GetIgnoredPaths())),
      folderBuffer_(new BYTE[kBufferSize]),
      fileBuffer_(new BYTE[kBufferSize]),
      copy_(new BYTE[kBufferSize]),
      stalePaths_(UnderWine() ? std::make_unique<StalePathTranslator>() : nullptr),
      reconcile_(UnderWine() ? std::make_unique<QuietReconcile>() : nullptr) {
    // At most MAX_PATH − 1 characters are copied, so a longer root is cut there.
    rootPath.copy(rootPath_, std::min<size_t>(rootPath.size(), MAX_PATH - 1));
}

std::wstring ReadDirChangesThread::Text() const {
    return System::Format(L"ReadDirChangesThread[%x] @ 0x%p\n", Id(), static_cast<const void*>(this));
}

void ReadDirChangesThread::OpenRoot() {
    // Both events exist before the handles are opened, so Run and WaitUntilReadsArmed have them to
    // use.
    stop_.CreateManualEvent(nullptr, false);
    readsArmed_.CreateManualEvent(nullptr, false);
    OpenHandles();
}

void ReadDirChangesThread::OpenHandles() {
    // Any earlier pair is closed first, which lets ArmReads call this again after
    // ERROR_FILE_INVALID.
    folderHandle_.CloseNoThrow();
    fileHandle_.CloseNoThrow();
    // Two separate handles on the same root, both overlapped and with backup semantics, which
    // CreateFileW needs to open a directory.
    for (System::HandleHolder* handle : {&folderHandle_, &fileHandle_}) {
        handle->Replace(CreateFileW(rootPath_, FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                                    nullptr));
        if (!handle->IsValid()) {
            // Taken before the closes so they cannot overwrite it; a failure of either open leaves
            // neither handle open.
            const DWORD error = GetLastError();
            folderHandle_.CloseNoThrow();
            fileHandle_.CloseNoThrow();
            RaiseWin32(error, L"获取列表根文件夹目录权限失败", System::ModuleNone, 0);
        }
    }
}

void ReadDirChangesThread::StopWatcher() {
    // The signal ends Run's wait; Run then cancels the reads and closes the handles.
    stop_.SignalEvent();
    InterlockedIncrement(&stopFlag_);
}

DWORD ReadDirChangesThread::Run() {
    System::ThrowIfFailed(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL), FALSE,
                          L"SetThreadPriority failed.");
    System::ThrowIfFailed(SetThreadPriorityBoost(GetCurrentThread(), TRUE), FALSE,
                          L"SetThreadPriorityBoost failed.");
    try {
        ArmReads(kFolderRead | kFileRead);
    } catch (const System::RootExceptionPtr& e) {
        // File systems that cannot report changes answer "not supported"; the watcher then
        // only waits to be stopped.
        if (e.GetException()->Status() != ERROR_NOT_SUPPORTED) throw;
        // Both reads are marked off, so AccountsForEveryChange stays false for this root.
        InterlockedExchange(&readsOff_, static_cast<LONG>(kFolderRead | kFileRead));
    }
    FILETIME readsArmedAt;
    // Read after arming, and passed to ArmingEnded once the known folders are open.
    GetSystemTimeAsFileTime(&readsArmedAt);
    // Signalled even when the reads are off, so WaitUntilReadsArmed returns true either way.
    readsArmed_.SignalEvent();
    if (known_ && UnderWine()) {
        // Under Wine opening a folder is what adds its watch, so the indexed folders are opened
        // here, after the reads are armed.
        OpenKnownFolders();
        if (!Stopping()) sink_->ArmingEnded(readsArmedAt);
    }
    // armed_ is set only after arming and the known-folder pass are over.
    InterlockedExchange(&armed_, 1);
    for (;;) {
        const DWORD now = GetTickCount();
        // The wait ends when reconciliation or a held overflow falls due; with neither pending
        // both sides are INFINITE.
        const DWORD timeout =
            Sooner(reconcile_ ? reconcile_->MillisecondsUntilDue(now) : INFINITE, MillisecondsUntilOverflowDue(now));
        // Alertable while not stopping, so the read completions run inside this wait; once
        // stopping, no more are run.
        const DWORD r = WaitForSingleObjectEx(stop_.Handle(), timeout, !Stopping());
        // A completion may have changed the due times, so they are computed again.
        if (r == WAIT_IO_COMPLETION) continue;
        if (r == WAIT_OBJECT_0) break;
        if (r == WAIT_TIMEOUT) {
            // Each hand-on checks for itself whether it is due, so a timeout meant for one does
            // not fire the other.
            if (reconcile_) HandOnReconcile();
            HandOnOverflow();
            continue;
        }
        System::RaiseLastError(L"WaitForMultipleObjects failed.", ModuleWatcher, kLineWait);
    }
    // Pending reads are cancelled before the handles are closed; a failing CancelIo raises.
    for (System::HandleHolder* handle : {&folderHandle_, &fileHandle_}) {
        if (handle->IsValid() && !CancelIo(handle->Get()))
            System::RaiseLastError(L"CancelIO failed.", System::ModuleNone, 0);
    }
    folderHandle_.CloseNoThrow();
    fileHandle_.CloseNoThrow();
    return 0;
}

bool ReadDirChangesThread::WaitUntilReadsArmed(DWORD timeoutMs) {
    const HANDLE handles[] = {readsArmed_.Handle(), Handle()};
    // True only when readsArmed_ is signalled: WAIT_OBJECT_0 is its index, and if the thread has
    // also ended the lower index wins; an ended thread alone or a timeout gives false.
    return WaitForMultipleObjects(2, handles, FALSE, timeoutMs) == WAIT_OBJECT_0;
}

void ReadDirChangesThread::OpenKnownFolders() {
    const DWORD started = GetTickCount();
    std::vector<std::wstring> folders;
    known_->CollectFolders(folders);
    // Time to collect the list, kept apart from the whole pass timed below.
    InterlockedExchange(&lastCollectMs_, static_cast<LONG>(GetTickCount() - started));
    LONG opened = 0;
    for (const std::wstring& folder : folders) {
        if (Stopping()) return;
        // Opening the directory is what makes Wine add its watch; the handle is not kept. A
        // folder gone since it was indexed is skipped (its parent's change reports it).
        const System::HandleHolder handle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        // Only successful opens count toward the statistics and the completion check.
        if (handle.IsValid()) ++opened;
        // Changes already reported are handed on while the rest is opened.
        if (opened % kFoldersPerCompletionCheck == 0) SleepEx(0, TRUE);
    }
    InterlockedExchange(&lastArmFolders_, opened);
    InterlockedExchange(&lastArmMs_, static_cast<LONG>(GetTickCount() - started));
}

bool ReadDirChangesThread::AccountsForEveryChange() const {
    // CompareExchange with 0 and 0 serves as an interlocked read; any held overflow or any read
    // switched off means changes may be missing.
    return IsArmed() && InterlockedCompareExchange(const_cast<volatile LONG*>(&overflowHeld_), 0, 0) == 0 &&
           InterlockedCompareExchange(const_cast<volatile LONG*>(&readsOff_), 0, 0) == 0;
}

DWORD ReadDirChangesThread::MillisecondsUntilOverflowDue(DWORD now) const {
    if (overflowHeld_ == 0) return INFINITE;
    // Unsigned differences, so a tick wrap is harmless; the overflow is due once none came for
    // kOverflowQuietMs, or the storm has lasted kOverflowLongestWaitMs.
    const DWORD quiet = now - lastOverflowTick_;
    const DWORD storm = now - firstOverflowTick_;
    if (quiet >= kOverflowQuietMs || storm >= kOverflowLongestWaitMs) return 0;
    return Sooner(kOverflowQuietMs - quiet, kOverflowLongestWaitMs - storm);
}

void ReadDirChangesThread::HandOnOverflow() {
    if (Stopping() || MillisecondsUntilOverflowDue(GetTickCount()) != 0) return;
    // Copied before the sink call; overflowHeld_ is cleared only after it, so the next overflow
    // starts a new storm with its own first tick and start time.
    const FILETIME since = overflowSince_;
    sink_->LostChangesSince(since);
    InterlockedExchange(&overflowHeld_, 0);
}

void ReadDirChangesThread::HandOnReconcile() {
    // TakeDue fills reconciled_, a member reused between hand-ons.
    if (Stopping() || !reconcile_->TakeDue(GetTickCount(), reconciled_)) return;
    for (const std::wstring& folder : reconciled_) sink_->ReconcileFolder(folder);
    // One SignalChanges after all the folders, and none when nothing was handed on.
    if (!reconciled_.empty()) sink_->SignalChanges(volume_);
}

bool ReadDirChangesThread::ArmReads(DWORD flags) {
    // kQuiet, used when re-arming from a completion, turns each failure into a false return
    // instead of a raise.
    const bool quiet = (flags & kQuiet) != 0;
    const DWORD reads = flags & (kFolderRead | kFileRead);
    for (int attempt = 1;; ++attempt) {
        // Before a retry the reads about to be issued again are cancelled, so no earlier request
        // of theirs is left pending.
        if (attempt > 1) {
            CancelReads(reads);
            Sleep(0);
        }
        DWORD failed = 0;
        for (DWORD read : {kFolderRead, kFileRead}) {
            if ((reads & read) && !IssueRead(read)) {
                failed = read;
                break;
            }
        }
        if (failed == 0) break;
        // Read at once, before CancelReads or Sleep can change it.
        const DWORD error = GetLastError();
        if (attempt == kAttempts) {
            if (quiet) return false;
            RaiseWin32(error, L"ReadDirectoryChangesW failed.", ModuleWatcher,
                       failed == kFolderRead ? kLineIssueFolderRead : kLineIssueFileRead);
        }
        // The handles are reopened before the next try; on the last try the error has already been
        // raised or returned.
        if (error == ERROR_FILE_INVALID) {
            // The volume changed enough to invalidate the handles: open the root again.
            Sleep(0);
            CancelReads(reads);
            try {
                OpenHandles();
            } catch (const System::RootExceptionPtr&) {
                if (quiet) return false;
                throw;
            }
        }
    }
    // A pending read reports ERROR_IO_INCOMPLETE here; any other failure means it failed after
    // being issued.
    for (DWORD read : {kFolderRead, kFileRead}) {
        if (!(reads & read)) continue;
        const bool folder = read == kFolderRead;
        DWORD transferred = 0;
        if (!GetOverlappedResult(folder ? folderHandle_.Get() : fileHandle_.Get(),
                                 folder ? &folderRead_.overlapped : &fileRead_.overlapped, &transferred,
                                 FALSE) &&
            GetLastError() != ERROR_IO_INCOMPLETE) {
            if (quiet) return false;
            System::RaiseLastError(L"GetOverlappedResult failed.", ModuleWatcher,
                                   folder ? kLineResultFolderRead : kLineResultFileRead);
        }
    }
    return true;
}

bool ReadDirChangesThread::IssueRead(DWORD read) {
    const bool folder = read == kFolderRead;
    ReadBlock& block = folder ? folderRead_ : fileRead_;
    BYTE* buffer = folder ? folderBuffer_.get() : fileBuffer_.get();
    // Block, buffer and timestamps are reset for each issue; owner lets the static completion
    // routine find this object.
    block.overlapped = OVERLAPPED{};
    block.isFolderRead = folder ? 1 : 0;
    block.owner = this;
    std::memset(buffer, 0, kBufferSize);
    const int index = folder ? 0 : 1;
    GetSystemTimeAsFileTime(&issuedAt_[index]);
    // coveredFrom_ takes the issue time only while it is still zero, that is for the first read of
    // this kind.
    if (coveredFrom_[index].dwLowDateTime == 0 && coveredFrom_[index].dwHighDateTime == 0)
        coveredFrom_[index] = issuedAt_[index];
    // Watches the whole subtree; the completion is queued to this thread and runs in its next
    // alertable wait.
    if (!ReadDirectoryChangesW(folder ? folderHandle_.Get() : fileHandle_.Get(), buffer, kBufferSize, TRUE,
                               folder ? kFolderFilter : kFileFilter, nullptr, &block.overlapped,
                               &ReadDirChangesThread::OnReadComplete)) {
        return false;
    }
    // The read is live again, so it no longer needs re-arming from a cancelled completion.
    pending_ |= read;
    rearmAfterCancel_ &= ~read;
    return true;
}

void ReadDirChangesThread::CancelReads(DWORD reissued) {
    // A cancelled request still completes (with 995) on this thread; a read that is not about
    // to be issued again is re-issued from that completion.
    rearmAfterCancel_ |= pending_ & ~reissued;
    pending_ &= ~reissued;
    // CancelIo cancels this thread's I/O on both handles whatever reissued says, which is why the
    // reads not reissued are recorded above.
    for (System::HandleHolder* handle : {&folderHandle_, &fileHandle_})
        if (handle->IsValid()) CancelIo(handle->Get());
}

void CALLBACK ReadDirChangesThread::OnReadComplete(DWORD error, DWORD bytes, OVERLAPPED* overlapped) {
    // The cast needs the OVERLAPPED to sit at the start of ReadBlock.
    ReadBlock* block = reinterpret_cast<ReadBlock*>(overlapped);
    block->owner->ReadCompleted(*block, error, bytes);
}

void ReadDirChangesThread::ReadCompleted(ReadBlock& block, DWORD error, DWORD bytes) {
    const DWORD read = block.isFolderRead ? kFolderRead : kFileRead;
    // Once stopping, completions do nothing, including the aborted ones from Run's CancelIo.
    if (Stopping()) return;
    if (error == ERROR_OPERATION_ABORTED) {
        // Only a read cancelled without being reissued is armed again; a quiet failure switches
        // that read off.
        if (rearmAfterCancel_ & read) {
            rearmAfterCancel_ &= ~read;
            if (!ArmReads(read | kQuiet)) InterlockedOr(&readsOff_, static_cast<LONG>(read));
        }
        return;
    }
    pending_ &= ~read;
    rearmAfterCancel_ &= ~read;
    const DWORD size = bytes <= kBufferSize ? bytes : kBufferSize;
    // Copied out first because re-arming zeroes the buffer and lets the system write into it
    // again.
    std::memcpy(copy_.get(), block.isFolderRead ? folderBuffer_.get() : fileBuffer_.get(), size);
    const int index = block.isFolderRead ? 0 : 1;
    // lostSince is when the previous read of this kind was issued; coverage then advances to this
    // read's issue time.
    const FILETIME lostSince = coveredFrom_[index];
    coveredFrom_[index] = issuedAt_[index];
    // Re-armed before the records are parsed, so changes made during parsing go to the new read.
    if (!ArmReads(read | kQuiet)) InterlockedOr(&readsOff_, static_cast<LONG>(read));
    // No bytes: the system's buffer overflowed and the details are lost. Windows and Wine 8
    // both complete such a read with ERROR_NOTIFY_ENUM_DIR (1022) and 0 bytes (observed on the
    // test drive with 4,000 files created while the watcher's thread was held). What changed
    // since the read before it was issued is handed on once the overflows stop
    // (HandOnOverflow): under Wine the request held back with the thread completes with what it
    // had, and the changes made until the thread issues the next one overflow that next one.
    if (size == 0) {
        InterlockedIncrement(&overflows_);
        const DWORD now = GetTickCount();
        // The earliest lost-since of a storm is kept, so the hand-on covers all of it.
        if (overflowHeld_ == 0 || CompareFileTime(&lostSince, &overflowSince_) < 0) overflowSince_ = lostSince;
        if (overflowHeld_ == 0) firstOverflowTick_ = now;
        lastOverflowTick_ = now;
        InterlockedExchange(&overflowHeld_, 1);
        return;
    }
    ProcessNotifications(block.isFolderRead != 0, copy_.get(), size);
}

void ReadDirChangesThread::ProcessNotifications(bool folderRead, const BYTE* buffer, DWORD bytes) {
    const DWORD header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
    int accepted = 0;
    DWORD offset = 0;
    // Each record needs its fixed header inside the buffer; the header is copied into a local
    // before use.
    while (!Stopping() && offset + header <= bytes) {
        FILE_NOTIFY_INFORMATION record;
        std::memcpy(&record, buffer + offset, header);
        // A name longer than what is left is skipped, but the walk still follows NextEntryOffset.
        if (record.FileNameLength <= bytes - offset - header) {
            const auto* name = reinterpret_cast<const wchar_t*>(buffer + offset + header);
            const std::wstring_view relative(name, record.FileNameLength / sizeof(wchar_t));
            if (stalePaths_) {
                const LONG action = static_cast<LONG>(record.Action);
                stalePaths_->Translate(action, folderRead, relative, translated_);
                // Stale when the translation gave anything but the same single notice, e.g. two
                // notices or a rewritten path.
                const bool stale = translated_.size() != 1 || translated_.front().action != action ||
                                   translated_.front().path != relative;
                const DWORD now = GetTickCount();
                for (const TranslatedNotice& n : translated_) {
                    // Paths whose notices are dropped (ignored folders) are never listed again.
                    if (Accept(n.action, n.path, folderRead) == 0) continue;
                    ++accepted;
                    // Only accepted notices feed the plan, all with the same now for the whole
                    // record.
                    reconcile_->Note(n.action, folderRead, n.path, stale, now);
                }
            } else {
                accepted += Accept(static_cast<LONG>(record.Action), relative, folderRead);
            }
        }
        // A zero offset ends the list; an offset past the buffer stops the walk.
        if (record.NextEntryOffset == 0 || record.NextEntryOffset > bytes - offset) break;
        offset += record.NextEntryOffset;
    }
    // One signal per completed buffer, and only if any notice reached the sink.
    if (accepted > 0) sink_->SignalChanges(volume_);
}

int ReadDirChangesThread::Accept(LONG action, std::wstring_view relative, bool folderRead) {
    // Ignored notices are dropped here and count 0; others reach the sink and count 1.
    if (IsIgnoredNotice(relative, static_cast<DWORD>(action), folderRead, role_, GetIgnoredPaths())) return 0;
    const ChangeNotice notice{action, relative.data(), static_cast<int>(relative.size()), volume_, rootPath_,
                              static_cast<BYTE>(folderRead ? 1 : 0)};
    sink_->OnChange(notice);
    return 1;
}

}  // namespace QOR40Lib::Monitor
