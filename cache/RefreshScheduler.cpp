/*
 * Runs the scheduler thread's loop. The constructor creates the events, and the request methods
 * change an interlocked field before they signal the request event, so the loop always finds the
 * field already set when it wakes. Run opens every job with the changes and stop handles, then
 * arms a periodic timer. From then on it turns each wake-up into a single call on every job, in
 * the order the jobs were added.
 */
#include "RefreshScheduler.h"

#include "ScanStatistics.h"

#include "Exception.h"
#include "Handle.h"

namespace QOR40Lib::Cache {

using System::ModuleNone;

namespace {
// The failed wait reports the line of the original scheduler code.
constexpr int kWaitErrorLine = 282;

// Each value is the position of its handle in the array passed to WaitForMultipleObjects below, so
// reordering that array would send wake-ups down the wrong branch.
enum WakeUp : DWORD { WakeTimer = WAIT_OBJECT_0, WakeRequest = WAIT_OBJECT_0 + 1, WakeChanges = WAIT_OBJECT_0 + 2 };
}  // namespace

// Static, so it is shared by every scheduler instance; in this file only Run writes it, setting it
// to 1.
volatile LONG RefreshScheduler::running_ = 0;

RefreshScheduler::RefreshScheduler() {
    request_.CreateAutoEvent(nullptr, false);
    changes_.CreateAutoEvent(nullptr, false);
    stop_.CreateManualEvent(nullptr, false);
}

void RefreshScheduler::RequestRefresh() {
    // A counter rather than a flag: any number of requests made between two wake-ups are taken
    // together by one exchange to 0 in Run and yield one pass.
    InterlockedIncrement(&refreshRequests_);
    request_.SignalEvent();
}

void RefreshScheduler::RequestReset(bool otherVolumes) {
    // A later reset overwrites the kind of an earlier one that has not been handled yet.
    InterlockedExchange(&resetKind_, otherVolumes ? 2 : 1);
    request_.SignalEvent();
}

void RefreshScheduler::StopScheduler() {
    // The jobs are told first so that a pass already running can end early. The stop event also
    // ends the change-gathering wait, and the jobs received its handle in Open.
    for (CacheControl* job : jobs_) job->RequestStop();
    InterlockedIncrement(&stopFlag_);
    request_.SignalEvent();
    stop_.SignalEvent();
}

void RefreshScheduler::SetPriority(int priority) {
    if (!SetThreadPriority(GetCurrentThread(), priority)) QOR_RAISE_LAST_ERROR(ModuleNone, L"SetThreadPriority failed.");
}

DWORD RefreshScheduler::Run() {
    if (!SetThreadPriorityBoost(GetCurrentThread(), TRUE)) {
        QOR_RAISE_LAST_ERROR(ModuleNone, L"SetThreadPriorityBoost failed.");
    }
    SetPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    for (CacheControl* job : jobs_) job->Open(changes_.Handle(), stop_.Handle());

    System::HandleHolder timer(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    if (!timer.IsValid()) QOR_RAISE_LAST_ERROR(ModuleNone, L"CreateWaitableTimer failed");
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER due;
    due.LowPart = now.dwLowDateTime;
    due.HighPart = static_cast<LONG>(now.dwHighDateTime);
    // A positive due time is an absolute UTC FILETIME; giving the current time makes the first
    // tick fire at once, and the timer repeats every kTimerPeriodMs.
    if (!SetWaitableTimer(timer.Get(), &due, kTimerPeriodMs, nullptr, nullptr, FALSE)) {
        QOR_RAISE_LAST_ERROR(ModuleNone, L"SetWaitableTimer failed");
    }

    InterlockedExchange(&ScanStatistics::Process().itemsScanned, 0);
    InterlockedExchange(&running_, 1);
    SetPriority(THREAD_PRIORITY_ABOVE_NORMAL);

    const HANDLE handles[3] = {timer.Get(), request_.Handle(), changes_.Handle()};
    for (;;) {
        // With bWaitAll FALSE, the lowest signalled index is returned, so the timer wins over a
        // request that became signalled at the same moment.
        const DWORD wake = WaitForMultipleObjects(3, handles, FALSE, INFINITE);
        if (wake == WAIT_FAILED) {
            System::Raise(new System::Win32Exception(GetLastError(), L"WaitForMultipleObjects failed."),
                          System::ModuleScheduler, kWaitErrorLine);
        }
        // Stop is tested before anything else, so a reset or refresh that is still pending at stop
        // is dropped.
        if (InterlockedCompareExchange(&stopFlag_, 0, 0) != 0) {
            for (CacheControl* job : jobs_) job->Close();
            timer.CloseNoThrow();
            return 0;
        }
        const LONG resetKind = InterlockedCompareExchange(&resetKind_, 0, 0);
        if (resetKind != 0) {
            for (CacheControl* job : jobs_) job->ResetIndexes(resetKind);
            InterlockedExchange(&resetKind_, 0);
        } else if (InterlockedExchange(&refreshRequests_, 0) == 0 && wake == WakeRequest) {
            continue;
        }

        SetPriority(THREAD_PRIORITY_BELOW_NORMAL);
        if (wake == WakeChanges) {
            // Wait returns true only when the stop event fires. Changes signalled during the 900
            // ms leave the auto-reset event set, which causes one more wake-up later.
            if (!stop_.Wait(kChangeGatheringMs)) {
                for (CacheControl* job : jobs_) job->ApplyChanges();
            }
        } else {
            for (CacheControl* job : jobs_) job->RefreshAll();
        }
        SetPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    }
}

}  // namespace QOR40Lib::Cache
