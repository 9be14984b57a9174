// The whole road of a file change on the test drive T:, every part on its own thread as in
// the program: the refresh scheduler with the volume's watcher, change application, the
// change notifier with its filter (blocked folders of the search monitor list) and a listener.
#include "ChangeMonitor.h"
#include "ChangeNotifier.h"
#include "MonitorTestSupport.h"

#include "BlockedFolders.h"
#include "RefreshScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace QOR40Lib::Monitor {
namespace {

using namespace Testing;

// The host as the scheduler's only job; after the first pass it reports that the volume's watch
// is armed.
class TestDriveJob : public Cache::CacheControl {
public:
    explicit TestDriveJob(Cache::DriveIndexHost& host) : host_(host) { watching_.CreateManualEvent(nullptr, false); }

    void Open(HANDLE changesPending, HANDLE stop) override {
        host_.Open(changesPending, stop);
        volume_ = KeepOnlyTestVolume(host_);
    }
    void RefreshAll() override {
        host_.RefreshAll();
        if (WaitUntilWatchArmed(*volume_)) watching_.SignalEvent();
    }
    void ApplyChanges() override {
        InterlockedIncrement(&batches_);
        host_.ApplyChanges();
    }
    void ResetIndexes(LONG kind) override { host_.ResetIndexes(kind); }
    void Close() override { host_.Close(); }
    void RequestStop() override { host_.RequestStop(); }

    bool WaitUntilWatching() { return watching_.Wait(60000); }
    Cache::IndexedVolume& Volume() { return *volume_; }
    LONG Batches() const { return batches_; }

private:
    Cache::DriveIndexHost& host_;
    System::SyncEvent watching_;
    Cache::IndexedVolume* volume_ = nullptr;
    volatile LONG batches_ = 0;
};

class WatchedCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestDriveMapped()) GTEST_SKIP() << "test drive T: is not mapped";
        MakeFolder(folder_ / L"Blocked");
        blocked_.Block(folder_ / L"Blocked", UserData::BlockMonitorList, true);
        notifier_.SetListener(&listener_);
        notifier_.SetFilter(ChangeEventFilter(ChangeEventFilter::UserFolders(), &blocked_));
        host_.SetRefreshRequester(&scheduler_);
        scheduler_.AddJob(&job_);
        scheduler_.Create();
        scheduler_.Resume();
        notifier_.Create();
        notifier_.Resume();
        ASSERT_TRUE(job_.WaitUntilWatching());
        ASSERT_TRUE(job_.Volume().watcher);
    }

    void TearDown() override {
        if (scheduler_.IsCreated()) StopAll();
    }

    // The program's shutdown order: the scheduler (watchers, cache), then the notifier.
    void StopAll() {
        scheduler_.StopScheduler();
        scheduler_.WaitForExit(INFINITE);
        notifier_.StopNotifier();
        notifier_.WaitForExit(INFINITE);
    }

    bool IsIndexed(const std::wstring& folder, const std::wstring& name) {
        const std::vector<std::wstring> names = IndexedFileNames(job_.Volume(), folder);
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    TestFolder folder_;
    QOR40Lib::Testing::TempDir data_;
    UserData::BlockedFolders blocked_;
    RecordingListener listener_;
    ChangeNotifier notifier_;
    Cache::DriveIndexHost host_{data_.Path()};
    ChangeMonitor monitor_{host_, &notifier_};
    TestDriveJob job_{host_};
    Cache::RefreshScheduler scheduler_;
};

TEST_F(WatchedCacheTest, CreatedFileIsFoundInTheCacheAndDelivered) {
    MakeFile(folder_ / L"report.txt", 4096);
    const DWORD start = GetTickCount();
    while (!IsIndexed(folder_.Path(), L"report.txt") && GetTickCount() - start < 10000) Sleep(50);
    EXPECT_TRUE(IsIndexed(folder_.Path(), L"report.txt"));
    EXPECT_TRUE(listener_.WaitForLineEnding(L"\\report.txt report.txt", 10000));
    EXPECT_EQ(std::vector<std::wstring>{}, WrongFolderSizes(job_.Volume()));
}

TEST_F(WatchedCacheTest, FilteredItemsStayQuietButTheRemovalOfAHiddenFileIsDelivered) {
    const std::vector<std::wstring> quiet = {folder_ / L"draft.TMP", folder_ / L"Blocked\\b.txt"};
    for (const std::wstring& path : quiet) MakeFile(path);
    System::HandleHolder hidden(CreateFileW((folder_ / L"h.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_HIDDEN, nullptr));
    ASSERT_TRUE(hidden.IsValid());
    hidden.Close();
    MakeFile(folder_ / L"visible.txt");
    ASSERT_TRUE(listener_.WaitForLineEnding(L"\\visible.txt visible.txt", 10000));
    ASSERT_TRUE(IsIndexed(folder_.Path(), L"h.txt"));
    ASSERT_TRUE(IsIndexed(folder_ / L"Blocked", L"b.txt"));

    for (const std::wstring& path : quiet) ASSERT_TRUE(DeleteFileW(path.c_str()));
    SetFileAttributesW((folder_ / L"h.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(DeleteFileW((folder_ / L"h.txt").c_str()));
    ASSERT_TRUE(DeleteFileW((folder_ / L"visible.txt").c_str()));
    ASSERT_TRUE(listener_.WaitForLineEnding(L"\\visible.txt 0", 10000));
    // The notifier delivers in order; give the last events of the batch a moment.
    Sleep(500);
    std::vector<std::wstring> lines = listener_.Lines();
    std::sort(lines.begin(), lines.end());
    const std::vector<std::wstring> expected = {
        L"added " + (folder_ / L"visible.txt") + L" visible.txt",
        L"removed " + (folder_ / L"h.txt") + L" 0",
        L"removed " + (folder_ / L"visible.txt") + L" 0",
    };
    EXPECT_EQ(expected, lines);
    EXPECT_FALSE(IsIndexed(folder_.Path(), L"h.txt"));
}

TEST_F(WatchedCacheTest, StopDuringTheGatheringWaitSkipsTheBatch) {
    const LONG batches = job_.Batches();
    MakeFile(folder_ / L"late.txt");
    // The watcher signals at once; the scheduler then gathers for 900 ms.
    Sleep(300);
    const DWORD start = GetTickCount();
    StopAll();
    EXPECT_LT(GetTickCount() - start, 2000u);
    EXPECT_EQ(batches, job_.Batches());
    EXPECT_EQ(std::vector<std::wstring>{}, listener_.Lines());
}

}  // namespace
}  // namespace QOR40Lib::Monitor
