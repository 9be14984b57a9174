/*
 * Runs one search plan on a private search thread and blocks until its result set arrives. Run
 * raises the generation under lock_, clears the previous set and the delivered event, then hands
 * the request to the thread. The thread answers through DeliverResults, which keeps only a set of
 * the current generation and signals the event that Run waits on.
 */
#include "SearchOnce.h"

#include "SearchStart.h"

#include "Exception.h"

namespace QOR40Lib::Search {

OnceSearcher::OnceSearcher(Cache::CacheReader& reader, UserData::BlockedFolders& blocked, ClassFolders folders)
    : thread_(reader, blocked, std::move(folders), *this) {
    // Manual reset and unsignalled at first, so a wait only ends once a set of this searcher has
    // been stored.
    delivered_.CreateManualEvent(nullptr, false);
    thread_.Create();
    thread_.Resume();
}

OnceSearcher::~OnceSearcher() {
    thread_.StopSearchThread();
    try {
        thread_.WaitForExit(INFINITE);
    } catch (const System::RootExceptionPtr&) {
        // Logged by its raise; the thread ends on its stop flag.
    }
}

void OnceSearcher::DeliverResults(std::unique_ptr<ResultSet> set) {
    System::ScopedLock lock(lock_);
    // A set of an earlier, abandoned Run is dropped.
    if (set->generation != generation_) return;
    set_ = std::move(set);
    delivered_.SignalEvent();
}

std::unique_ptr<ResultSet> OnceSearcher::Run(const SearchPlan& plan, HANDLE stop) {
    PreparedSearch prepared(plan.mode, plan.text, plan.sort);
    prepared.SetPinyinInitials(plan.pinyin);
    prepared.SetFilters(plan.filters);
    DWORD generation = 0;
    {
        System::ScopedLock lock(lock_);
        // Raising the generation first makes DeliverResults drop any set still coming from an
        // earlier Run; the set and event are cleared under the same lock.
        generation = ++generation_;
        set_.reset();
        delivered_.ResetEvent();
    }
    thread_.StartSearch(prepared.Request(generation));
    HANDLE waits[2] = {delivered_.Handle(), stop};
    const DWORD count = stop ? 2 : 1;
    const DWORD which = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    if (which == WAIT_FAILED) QOR_RAISE_LAST_ERROR(System::ModuleSearchThread, L"WaitForMultipleObjects failed.");
    // Any index but 0, the delivered event, means the stop event won the wait.
    if (which != WAIT_OBJECT_0) return nullptr;
    System::ScopedLock lock(lock_);
    return std::move(set_);
}

std::unique_ptr<ResultSet> RunSearchOnce(Cache::CacheReader& reader, UserData::BlockedFolders& blocked,
                                         const ClassFolders& folders, const SearchPlan& plan, HANDLE stop) {
    OnceSearcher searcher(reader, blocked, folders);
    return searcher.Run(plan, stop);
}

}  // namespace QOR40Lib::Search
