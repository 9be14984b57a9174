// The catch-up pass by folder times, for each of its triggers: a start on an index that missed
// the changes made while the program was closed, an overflow of the watch's buffer, and under
// Wine a folder changed before arming opened it. Each ends with the index equal to the disk.
#include "FolderTimeCatchUp.h"
#include "MonitorTestSupport.h"
#include "ReadDirChangesThread.h"
#include "VolumeWatch.h"

#include "IndexMoment.h"
#include "ScanStatistics.h"

#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace QOR40Lib::Monitor {
namespace {

using namespace Testing;

std::vector<std::wstring> Sorted(std::vector<std::wstring> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Applies batches (and the catch-up passes they run) as the refresh scheduler does until done()
// holds or the time is up; returns done().
template <class Done>
bool ApplyUntil(MonitoredHost& host, DWORD limitMs, Done done) {
    const DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < limitMs) host.Apply();
    return done();
}

class CatchUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestDriveMapped()) GTEST_SKIP() << "test drive T: is not mapped";
    }
};

TEST_F(CatchUpTest, StartOnAnOldIndexFindsWhatChangedWhileTheProgramWasClosed) {
    TestFolder folder;
    MakeFolder(folder / L"keep");
    MakeFile(folder / L"keep\\old.txt");
    MakeFolder(folder / L"gone");
    MakeFolder(folder / L"gone\\below");
    MakeFile(folder / L"gone\\below\\deep.txt", 5000);
    MakeFolder(folder / L"before");
    MakeFile(folder / L"before\\inside.txt");
    QOR40Lib::Testing::TempDir data;
    LONGLONG built = 0;
    {
        MonitoredHost first(data.Path());
        ASSERT_NO_FATAL_FAILURE(first.Start());
        built = Cache::FileTimeValue(first.Volume().lastIndexTime);
    }

    // While no program runs: creates, deletes, a rename, a folder gone with its subtree, and a
    // new folder with contents two levels deep.
    MakeFile(folder / L"keep\\new.txt", 3000);
    ASSERT_TRUE(DeleteFileW((folder / L"keep\\old.txt").c_str()));
    ASSERT_TRUE(MoveFileW((folder / L"before").c_str(), (folder / L"after").c_str()));
    QOR40Lib::Testing::TempDir::RemoveTree(folder / L"gone");
    MakeFolder(folder / L"fresh");
    MakeFolder(folder / L"fresh\\deeper");
    MakeFile(folder / L"fresh\\deeper\\found.txt", 2048);

    MonitoredHost second(data.Path());
    ASSERT_NO_FATAL_FAILURE(second.Start());
    ASSERT_EQ(built, Cache::FileTimeValue(second.Volume().lastIndexTime)) << "the index is caught up, not rebuilt";
    EXPECT_EQ(std::vector<std::wstring>{}, DifferencesFromDisk(second.Volume()));
    EXPECT_EQ(std::vector<std::wstring>{L"new.txt"}, second.FileNames(folder / L"keep"));
    EXPECT_EQ((std::vector<std::wstring>{L"after", L"fresh", L"keep"}), second.SubfolderNames(folder.Path()));
    EXPECT_EQ(std::vector<std::wstring>{L"found.txt"}, second.FileNames(folder / L"fresh\\deeper"));
    EXPECT_EQ(std::vector<std::wstring>{}, second.WrongFolderSizes());
    const std::vector<std::wstring> events = Sorted(second.Events().Take());
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), L"added " + (folder / L"keep\\new.txt")));
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), L"removed " + (folder / L"gone") + L" dir"));
}

// The moment stored at a clean stop is the stop itself: a later start reads every folder's time
// and lists none of them again when nothing changed meanwhile.
TEST_F(CatchUpTest, StartAfterACleanStopWithNothingChangedListsNoFolder) {
    TestFolder folder;
    MakeFolder(folder / L"a");
    QOR40Lib::Testing::TempDir data;
    {
        MonitoredHost first(data.Path());
        ASSERT_NO_FATAL_FAILURE(first.Start());
        // Folders changed within the slack before the stop are listed again: let it pass.
        Sleep(static_cast<DWORD>(Cache::DriveIndexHost::kCatchUpSlack / 10000) + 1000);
    }
    Cache::ScanStatistics& statistics = Cache::ScanStatistics::Process();
    statistics.Reset();
    MonitoredHost second(data.Path());
    ASSERT_NO_FATAL_FAILURE(second.Start());
    EXPECT_EQ(Cache::ScanStatistics::CatchUpPass, statistics.lastPassKind);
    EXPECT_GT(statistics.lastItems, 1);
    EXPECT_EQ(0, statistics.lastFoldersListed);
}

TEST_F(CatchUpTest, OverflowedBurstIsFoundOnceTheOverflowsStop) {
    TestFolder folder;
    MakeFolder(folder / L"quiet");
    MakeFolder(folder / L"burst");
    MonitoredHost host;
    ASSERT_NO_FATAL_FAILURE(host.Start());
    const LONG overflows = ReadDirChangesThread::Overflows();
    // About 300 bytes of notices per file: several times the buffer.
    constexpr int kBurst = 1500;
    {
        // The watcher's thread blocks on the volume's lock with the first notice while far more
        // records than its 128 KB buffer pile up in the system; a read then completes empty.
        System::ScopedLock hold(host.Volume().lock);
        MakeFile(folder / L"first.txt");
        Sleep(500);
        MakeFile(folder / L"quiet\\lost.txt");
        for (int i = 0; i < kBurst; ++i)
            MakeFile(folder / (L"burst\\a-rather-long-file-name-to-fill-the-buffer-" + std::to_wstring(i) + L".txt"));
    }
    EXPECT_TRUE(ApplyUntil(host, 30000, [&] {
        return host.FileNames(folder / L"quiet").size() == 1 && host.FileNames(folder / L"burst").size() == kBurst;
    }));
    EXPECT_EQ(std::vector<std::wstring>{}, DifferencesFromDisk(host.Volume()));
    EXPECT_GT(ReadDirChangesThread::Overflows(), overflows);
    EXPECT_EQ(std::vector<std::wstring>{L"lost.txt"}, host.FileNames(folder / L"quiet"));
    EXPECT_EQ(static_cast<size_t>(kBurst), host.FileNames(folder / L"burst").size());
    EXPECT_EQ(std::vector<std::wstring>{}, host.WrongFolderSizes());
}

// Wine reports changes in a folder only once something opened it below the armed watch; arming
// opens every indexed folder, which takes a while. A file made meanwhile in a folder not yet
// opened is found by the catch-up that follows the arming.
TEST_F(CatchUpTest, FileMadeDuringArmingInAFolderNotYetOpenedIsFound) {
    if (!ReadDirChangesThread::UnderWine()) GTEST_SKIP() << "arming opens folders under Wine only";
    TestFolder folder;
    MakeFolder(folder / L"many");
    for (int i = 0; i < 3000; ++i) MakeFolder(folder / (L"many\\f" + std::to_wstring(i)));
    // Arming opens folders parents first, in the index's order: "zz" comes after "many".
    MakeFolder(folder / L"zz");
    MakeFolder(folder / L"zz\\target");
    QOR40Lib::Testing::TempDir data;
    {
        MonitoredHost first(data.Path());
        ASSERT_NO_FATAL_FAILURE(first.Start());
    }
    MonitoredHost second(data.Path());
    ASSERT_NO_FATAL_FAILURE(second.Start(false));
    bool armedBefore;
    {
        System::ScopedLock lock(second.Volume().lock);
        armedBefore = static_cast<VolumeWatch&>(*second.Volume().watcher).IsArmed();
    }
    if (armedBefore) GTEST_SKIP() << "arming ended before the start's catch-up did";
    MakeFile(folder / L"zz\\target\\late.txt");
    ASSERT_TRUE(WaitUntilWatchArmed(second.Volume(), 120000));
    EXPECT_TRUE(ApplyUntil(second, 10000, [&] { return !second.FileNames(folder / L"zz\\target").empty(); }));
    EXPECT_EQ(std::vector<std::wstring>{L"late.txt"}, second.FileNames(folder / L"zz\\target"));
    EXPECT_EQ(std::vector<std::wstring>{}, DifferencesFromDisk(second.Volume()));
}

}  // namespace
}  // namespace QOR40Lib::Monitor
