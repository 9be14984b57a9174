// The one thread that runs every search.
//
// The main window hands over a request (StartSearch) and goes on at once; the thread takes the
// latest request, raises the cache's pause requests so that change application yields its
// volume locks, walks the cache under the blocked-folder lock, sorts the set and delivers it.
// A newer request (the pending count) or the stop flag ends a running walk at the next folder:
// an outdated set is still delivered, unsorted (the window refuses it by its generation); after
// a stop nothing is delivered.
//
//   idle --StartSearch--> pending --wake--> walking --delivered--> idle (PauseReset when no
//   request is pending)
//
// Thread safety: StartSearch and StopSearchThread may be called from any thread; the request
// hand-over is guarded by requestLock_; the pending count and the stop flag are interlocked.
#pragma once

#include "BlockedFolders.h"
#include "CacheInterfaces.h"
#include "FolderClass.h"
#include "ResultSink.h"
#include "SearchRequest.h"

#include "Sync.h"
#include "Thread.h"

namespace QOR40Lib::Search {

class SearchThread : public System::Thread {
public:
    // The references must outlive the thread. The thread is created suspended by Create().
    SearchThread(Cache::CacheReader& reader, UserData::BlockedFolders& blocked, ClassFolders folders,
                 ResultSink& sink);

    // Copies the request (texts by value) for the thread and wakes it. Never blocks longer than
    // the request lock is held.
    void StartSearch(const SearchRequest& request);
    // Asks the thread to end; the caller then waits for it (WaitForExit).
    void StopSearchThread();

    // Raises "WaitForMultipleObjects failed." (module 4) when its wait fails.
    DWORD Run() override;

private:
    void RunCurrent();

    Cache::CacheReader& reader_;
    UserData::BlockedFolders& blocked_;
    const ClassFolders folders_;
    ResultSink& sink_;

    volatile LONG stopFlag_ = 0;      // interlocked
    volatile LONG pendingCount_ = 0;  // interlocked
    System::SyncEvent wake_;          // auto-reset
    System::CriticalSection requestLock_;
    RequestCopy pending_;  // guarded by requestLock_
    RequestCopy current_;  // search thread only
};

}  // namespace QOR40Lib::Search
