// The one thread on which the search cache is opened, refreshed, reset, updated from change
// notifications and closed: every CacheControl operation of its jobs runs here, one at a time,
// so a rebuild and change application never meet.
//
// Wake-ups: a 10-minute waitable timer whose first tick is due at once (the first pass runs
// right after Open), the request event (RequestRefresh, RequestReset, StopScheduler) and the
// changes event (set by the cache when watchers queued changes). Each wake-up becomes exactly
// one operation, checked in this order: stop -> Close and end; reset pending -> ResetIndexes,
// then RefreshAll; refresh pending -> RefreshAll; a request-event wake-up with nothing pending
// -> wait again; changes -> wait 900 ms for more (cut short by the stop event), ApplyChanges;
// timer -> RefreshAll. The thread waits at above-normal priority and works at below-normal.
//
// Requests arrive from other threads only through interlocked counters and events.
#pragma once

#include "CacheInterfaces.h"

#include "Sync.h"
#include "Thread.h"

#include <vector>

namespace QOR40Lib::Cache {

class RefreshScheduler : public System::Thread, public RefreshRequester {
public:
    static constexpr LONG kTimerPeriodMs = 600000;
    static constexpr DWORD kChangeGatheringMs = 900;

    // Creates the three events (request and changes auto-reset, stop manual-reset, none set).
    RefreshScheduler();

    // Before the thread starts.
    void AddJob(CacheControl* job) { jobs_.push_back(job); }
    // Any thread.
    void RequestRefresh() override;
    // Any thread: otherVolumes resets the volumes that are not fixed disks (kind 2), else
    // the fixed disks (kind 1).
    void RequestReset(bool otherVolumes);
    // Any thread: tells every job to stop and wakes the thread, which closes the jobs and
    // ends. The caller then waits for the thread.
    void StopScheduler();

    DWORD Run() override;

    // Given to the cache's Open: set by the watchers' SignalChanges, and the stop event.
    HANDLE ChangesEvent() const { return changes_.Handle(); }
    HANDLE StopEvent() const { return stop_.Handle(); }

    // The scheduler-running flag: set once the jobs are open and the loop starts; the user
    // interface reads it as "the cache is ready".
    static bool IsRunning() { return InterlockedCompareExchange(&running_, 0, 0) != 0; }

private:
    static void SetPriority(int priority);

    std::vector<CacheControl*> jobs_;  // fixed before the thread starts
    volatile LONG stopFlag_ = 0;
    volatile LONG resetKind_ = 0;
    volatile LONG refreshRequests_ = 0;
    System::SyncEvent stop_;
    System::SyncEvent request_;
    System::SyncEvent changes_;

    static volatile LONG running_;
};

}  // namespace QOR40Lib::Cache
