// Searches run outside the window: on a search thread of their own, so that the window's
// search thread, its generations and its status text are never involved.
#pragma once

#include "BlockedFolders.h"
#include "CacheInterfaces.h"
#include "FolderClass.h"
#include "QueryProtocol.h"
#include "ResultSet.h"
#include "ResultSink.h"
#include "SearchThread.h"

#include "Sync.h"

#include <windows.h>

#include <memory>
#include <string>

namespace QOR40Lib::Search {

// A search thread kept for searches run one after the other, each waited for: a thread is
// started once rather than per search (under Wine a thread's start costs several
// milliseconds in a process with the window's DLLs).
//
// Run is called by one thread at a time (the owner hands the searcher to one caller at a
// time); the set is handed from the search thread to the caller under lock_.
class OnceSearcher : private ResultSink {
public:
    // Creates and starts the search thread; raises what its creation raises. The references
    // must outlive the searcher.
    OnceSearcher(Cache::CacheReader& reader, UserData::BlockedFolders& blocked, ClassFolders folders);
    OnceSearcher(const OnceSearcher&) = delete;
    OnceSearcher& operator=(const OnceSearcher&) = delete;
    // Stops the search thread and waits for it. Never throws.
    ~OnceSearcher();

    // Runs the plan (plan.run must be true) and waits for its set. Returns nullptr when stop (a
    // manual-reset event, may be null) is signalled first; the search still running then ends
    // at the next request or with the searcher, and its set is never returned. Raises
    // "WaitForMultipleObjects failed." (module 4) when the wait fails.
    std::unique_ptr<ResultSet> Run(const SearchPlan& plan, HANDLE stop);

private:
    void DeliverResults(std::unique_ptr<ResultSet> set) override;

    System::CriticalSection lock_;
    DWORD generation_ = 0;             // guarded by lock_: the generation Run waits for
    std::unique_ptr<ResultSet> set_;   // guarded by lock_
    System::SyncEvent delivered_;      // manual reset
    SearchThread thread_;
};

// One search on a thread started for it: an OnceSearcher's Run with the searcher around it.
std::unique_ptr<ResultSet> RunSearchOnce(Cache::CacheReader& reader, UserData::BlockedFolders& blocked,
                                         const ClassFolders& folders, const SearchPlan& plan, HANDLE stop);

}  // namespace QOR40Lib::Search
