#include "SearchThread.h"

#include "SearchWalk.h"
#include "SortResultSet.h"

#include "DbException.h"
#include "Exception.h"
#include "QORDb2.h"

namespace QOR40Lib::Search {

using System::ObjectPtr;
using System::ScopedLock;

namespace {

// The location of the wait failure in the error log.
constexpr int kWaitFailedLine = 429;

}  // namespace

SearchThread::SearchThread(Cache::CacheReader& reader, UserData::BlockedFolders& blocked, ClassFolders folders,
                           ResultSink& sink)
    : reader_(reader), blocked_(blocked), folders_(std::move(folders)), sink_(sink) {
    wake_.CreateAutoEvent(nullptr, false);
}

void SearchThread::StartSearch(const SearchRequest& request) {
    {
        // The pause request and the pending count are raised under the lock: the thread, going
        // idle under the same lock, then either sees this request or has reset the pause before
        // it was raised, never in between.
        ScopedLock lock(requestLock_);
        pending_.Assign(request);
        reader_.PauseBegin();
        InterlockedIncrement(&pendingCount_);
    }
    wake_.SignalEvent();
}

void SearchThread::StopSearchThread() {
    InterlockedIncrement(&stopFlag_);
    wake_.SignalEvent();
}

DWORD SearchThread::Run() {
    for (;;) {
        if (WaitForSingleObject(wake_.Handle(), INFINITE) == WAIT_FAILED)
            System::RaiseLastError(L"WaitForMultipleObjects failed.", System::ModuleSearchThread, kWaitFailedLine);
        if (stopFlag_ != 0) return 0;
        const int previousPriority = GetThreadPriority(GetCurrentThread());
        {
            ScopedLock lock(requestLock_);
            if (InterlockedExchange(&pendingCount_, 0) == 0) continue;
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
            current_ = pending_;
        }
        RunCurrent();
        {
            ScopedLock lock(requestLock_);
            if (pendingCount_ == 0) reader_.PauseReset();
        }
        SetThreadPriority(GetCurrentThread(), previousPriority);
    }
}

void SearchThread::RunCurrent() {
    auto set = std::make_unique<ResultSet>();
    set->kind = current_.mode;
    set->sortOrder = current_.sortOrder;
    const DWORD started = GetTickCount();
    bool aborted = false;
    if (current_.mode != ModeCancel) {
        set->text = current_.displayText;
        ObjectPtr<DB::QORDb2> damaged;
        {
            ScopedLock blockedLock(blocked_.Lock());
            const WalkEnvironment environment{&reader_, &blocked_, &folders_, &stopFlag_, &pendingCount_};
            try {
                aborted = !RunSearchWalk(current_, environment, *set);
            } catch (const ObjectPtr<DB::DbException>& e) {
                damaged = dynamic_cast<DB::QORDb2*>(e->Database());
            } catch (const System::RootExceptionPtr&) {
                // Any other failure (already in the error log) ends this search only; the items
                // found so far are delivered.
            }
        }
        if (damaged) reader_.DiscardVolumeIndex(damaged.Get());
    }
    if (aborted && stopFlag_ != 0) return;
    if (!aborted && current_.mode != ModeCancel && current_.sortOrder != SortLocation)
        SortResultSet(*set, current_.sortOrder, &pendingCount_);
    set->ReleaseSpareArray();
    if (current_.mode != ModeCancel) set->elapsed = GetTickCount() - started;
    set->generation = current_.generation;
    set->flags = current_.flags;
    sink_.DeliverResults(std::move(set));
}

}  // namespace QOR40Lib::Search
