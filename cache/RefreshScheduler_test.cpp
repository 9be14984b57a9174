/*
 * Runs a real RefreshScheduler thread with one RecordingJob and checks the sequence of
 * CacheControl calls it makes. The job logs each call under a critical section and signals an
 * auto-reset event, which the tests poll through WaitFor. A RefreshAll can be made to block on a
 * manual-reset event, and this lets a test send requests while a pass is still running. Each test
 * starts the thread, waits for the calls it expects, stops it and compares the log.
 */
#include "RefreshScheduler.h"

#include "Sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QOR40Lib::Cache;
using QOR40Lib::System::CriticalSection;
using QOR40Lib::System::ScopedLock;

namespace {

// Records the operations the scheduler runs; a pass can be held open by the test.
class RecordingJob : public CacheControl {
public:
    RecordingJob() {
        called_.CreateAutoEvent(nullptr, false);
        // Created signalled, so passes run straight through unless HoldPasses resets it.
        release_.CreateManualEvent(nullptr, true);
    }

    void Open(HANDLE, HANDLE) override { Record("Open"); }
    void RefreshAll() override {
        Record("RefreshAll");
        // While the event is reset, this blocks the scheduler thread inside the pass.
        release_.Wait(INFINITE);
    }
    void ApplyChanges() override { Record("ApplyChanges"); }
    void ResetIndexes(LONG kind) override { Record("ResetIndexes " + std::to_string(kind)); }
    void Close() override { Record("Close"); }
    void RequestStop() override {}

    std::vector<std::string> Calls() {
        ScopedLock lock(lock_);
        return calls_;
    }
    int Count(const std::string& call) {
        int n = 0;
        for (const std::string& c : Calls()) n += c == call ? 1 : 0;
        return n;
    }
    // Waits up to 10 s until the call has been made n times.
    bool WaitFor(const std::string& call, int n) {
        // 200 waits of 50 ms give the 10 s. The count is checked again after each wait, because
        // the auto-reset event may have been consumed by a different call.
        for (int i = 0; i < 200 && Count(call) < n; ++i) called_.Wait(50);
        return Count(call) >= n;
    }
    void HoldPasses() { release_.ResetEvent(); }
    void ReleasePasses() { release_.SignalEvent(); }

private:
    void Record(const std::string& call) {
        {
            ScopedLock lock(lock_);
            calls_.push_back(call);
        }
        // The event is signalled after the lock is released, so a woken waiter can read the log at
        // once.
        called_.SignalEvent();
    }

    CriticalSection lock_;
    std::vector<std::string> calls_;
    QOR40Lib::System::SyncEvent called_;
    QOR40Lib::System::SyncEvent release_;
};

class SchedulerTest : public ::testing::Test {
protected:
    void Start() {
        // Jobs must be added before the thread runs, since Run reads jobs_ without a lock.
        scheduler_.AddJob(&job_);
        scheduler_.Create();
        scheduler_.Resume();
    }
    void Stop() {
        // A held pass must be released first, or the loop would never get back to seeing the stop
        // flag.
        job_.ReleasePasses();
        scheduler_.StopScheduler();
        ASSERT_TRUE(scheduler_.WaitForExit(10000));
    }

    RecordingJob job_;
    RefreshScheduler scheduler_;
};

TEST_F(SchedulerTest, FirstPassRunsRightAfterOpenAndStopCloses) {
    Start();
    ASSERT_TRUE(job_.WaitFor("RefreshAll", 1));
    EXPECT_TRUE(RefreshScheduler::IsRunning());
    Stop();
    EXPECT_EQ(job_.Calls(), (std::vector<std::string>{"Open", "RefreshAll", "Close"}));
}

TEST_F(SchedulerTest, ResetOfFixedVolumesIsFollowedByAPass) {
    // The reset is pending before the first wake-up. The immediate timer tick therefore runs
    // ResetIndexes 1 and then RefreshAll, and the leftover request-event wake finds nothing
    // pending.
    scheduler_.RequestReset(false);
    Start();
    ASSERT_TRUE(job_.WaitFor("RefreshAll", 1));
    Stop();
    EXPECT_EQ(job_.Calls(), (std::vector<std::string>{"Open", "ResetIndexes 1", "RefreshAll", "Close"}));
}

TEST_F(SchedulerTest, ResetOfOtherVolumesUsesKindTwo) {
    Start();
    ASSERT_TRUE(job_.WaitFor("RefreshAll", 1));
    scheduler_.RequestReset(true);
    ASSERT_TRUE(job_.WaitFor("RefreshAll", 2));
    Stop();
    EXPECT_EQ(job_.Count("ResetIndexes 2"), 1);
}

TEST_F(SchedulerTest, RefreshRequestedDuringAPassGetsOneMorePass) {
    job_.HoldPasses();
    Start();
    ASSERT_TRUE(job_.WaitFor("RefreshAll", 1));
    // Both requests arrive while the first pass is blocked. The counter reaches 2, but the
    // auto-reset event holds a single signal, so one exchange produces exactly one extra pass.
    scheduler_.RequestRefresh();
    scheduler_.RequestRefresh();
    job_.ReleasePasses();
    ASSERT_TRUE(job_.WaitFor("RefreshAll", 2));
    // Leaves time for a third pass to show up if the loop wrongly ran one.
    Sleep(300);
    Stop();
    EXPECT_EQ(job_.Count("RefreshAll"), 2);
}

TEST_F(SchedulerTest, ChangesAreAppliedAfterTheGatheringWait) {
    Start();
    ASSERT_TRUE(job_.WaitFor("RefreshAll", 1));
    // Sets the event directly, as the watchers do.
    SetEvent(scheduler_.ChangesEvent());
    ASSERT_TRUE(job_.WaitFor("ApplyChanges", 1));
    Stop();
    EXPECT_EQ(job_.Calls(), (std::vector<std::string>{"Open", "RefreshAll", "ApplyChanges", "Close"}));
}

TEST_F(SchedulerTest, StopDuringTheGatheringWaitSkipsApplyChanges) {
    Start();
    ASSERT_TRUE(job_.WaitFor("RefreshAll", 1));
    SetEvent(scheduler_.ChangesEvent());
    // 200 ms is well within the 900 ms gathering wait, so the stop event cuts that wait short and
    // ApplyChanges is not called.
    Sleep(200);
    Stop();
    EXPECT_EQ(job_.Calls(), (std::vector<std::string>{"Open", "RefreshAll", "Close"}));
}

}  // namespace
