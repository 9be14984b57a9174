// Change application end to end on the test drive T:: the watcher reports what Wine's
// directory notifications deliver, ApplyChanges runs on the test thread as the refresh
// scheduler would run it, and the volume database and the posted events are checked.
#include "ChangeMonitor.h"

#include "BatchApplier.h"
#include "FolderRecordIo.h"
#include "MonitorTestSupport.h"
#include "ReadDirChangesThread.h"

#include "VolumeTree.h"

#include "Exception.h"
#include "TestLinuxPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

namespace QOR40Lib::Monitor {
namespace {

using namespace Testing;

class ChangeMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestDriveMapped()) GTEST_SKIP() << "test drive T: is not mapped";
        folder_ = std::make_unique<TestFolder>();
        host_ = std::make_unique<MonitoredHost>();
    }

    void TearDown() override {
        host_.reset();
        folder_.reset();
    }

    // Indexes T: with what the test has prepared and starts watching.
    void Start() { ASSERT_NO_FATAL_FAILURE(host_->Start()); }
    std::wstring At(const std::wstring& relative) const { return *folder_ / relative; }
    // Applies batches until one listed a folder handed on by the watcher's quiet-time
    // reconcile (it comes a second after the last notice); false when none came.
    bool ApplyUntilReconciled() {
        const LONG before = BatchApplier::ReconciledFolders();
        for (int i = 0; i < 5 && BatchApplier::ReconciledFolders() == before; ++i) host_->Apply();
        return BatchApplier::ReconciledFolders() != before;
    }
    static std::vector<std::wstring> Sorted(std::vector<std::wstring> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    std::unique_ptr<TestFolder> folder_;
    std::unique_ptr<MonitoredHost> host_;
};

TEST_F(ChangeMonitorTest, NewFileIsIndexedAndPostedOnce) {
    Start();
    MakeFile(At(L"new.txt"), 3000);
    host_->Apply();
    EXPECT_EQ(std::vector<std::wstring>{L"new.txt"}, host_->FileNames(folder_->Path()));
    EXPECT_EQ(std::vector<std::wstring>{L"added " + At(L"new.txt")}, host_->Events().Take());
    EXPECT_EQ(std::vector<std::wstring>{}, host_->WrongFolderSizes());
}

// "|" separates the names in a record: a name holding it (listed, or given by a rename) stays
// out of the index, and the rest of the folder is kept current.
TEST_F(ChangeMonitorTest, NamesHoldingTheSeparatorStayOutOfTheIndex) {
    using QOR40Lib::Testing::LinuxFormOf;
    MakeFolder(At(L"bars"));
    MakeFolder(At(L"bars\\sub"));
    MakeFolder(At(L"bars\\kept"));
    Start();
    MakeFile(At(L"bars\\a.txt"));
    QOR40Lib::Testing::MakeThroughLinux(At(L"bars\\pipe|name.txt"), false);
    QOR40Lib::Testing::MakeThroughLinux(At(L"bars\\dir|x"), true);
    host_->Apply();
    EXPECT_EQ(host_->FileNames(At(L"bars")), std::vector<std::wstring>{L"a.txt"});
    EXPECT_EQ(host_->SubfolderNames(At(L"bars")), (std::vector<std::wstring>{L"kept", L"sub"}));

    ASSERT_TRUE(MoveFileW(LinuxFormOf(At(L"bars\\sub")).c_str(), LinuxFormOf(At(L"bars\\sub|y")).c_str()))
        << GetLastError();
    host_->Apply();
    EXPECT_EQ(host_->SubfolderNames(At(L"bars")), std::vector<std::wstring>{L"kept"});
    EXPECT_EQ(host_->FileNames(At(L"bars")), std::vector<std::wstring>{L"a.txt"});
    EXPECT_EQ(std::vector<std::wstring>{}, host_->WrongFolderSizes());
}

// A folder link that appears while the watcher runs and leads back onto its own path is
// recorded but never entered; one that leads elsewhere is entered as today.
TEST_F(ChangeMonitorTest, NewFolderLinkOntoItsOwnPathIsNotEntered) {
    MakeFolder(At(L"elsewhere"));
    MakeFile(At(L"elsewhere\\e.txt"));
    Start();
    MakeFolder(At(L"loop"));
    MakeFile(At(L"loop\\f.txt"));
    ASSERT_NO_FATAL_FAILURE(QOR40Lib::Testing::LinkThroughLinux(At(L"loop\\self"), At(L"loop")));
    ASSERT_NO_FATAL_FAILURE(QOR40Lib::Testing::LinkThroughLinux(At(L"loop\\other"), At(L"elsewhere")));
    host_->Apply();
    EXPECT_EQ(host_->SubfolderNames(At(L"loop")), (std::vector<std::wstring>{L"other", L"self"}));
    EXPECT_EQ(host_->FileNames(At(L"loop")), std::vector<std::wstring>{L"f.txt"});
    const Cache::PathChain self = host_->Resolve(At(L"loop\\self"));
    EXPECT_NE(self.depth, 0);
    EXPECT_FALSE(self.hasRecord);
    EXPECT_EQ(host_->FileNames(At(L"loop\\other")), std::vector<std::wstring>{L"e.txt"});
}

// The batch's writes leave the read-only mapping; change application maps the database again
// so that the next search does not pay for it.
TEST_F(ChangeMonitorTest, AppliedBatchLeavesTheDatabaseMappedForSearches) {
    Start();
    MakeFile(At(L"mapped.txt"));
    host_->Apply();
    {
        System::ScopedLock lock(host_->Volume().lock);
        ASSERT_TRUE(host_->Volume().database);
        EXPECT_TRUE(host_->Volume().database->IsMapped());
    }
    EXPECT_EQ(std::vector<std::wstring>{L"mapped.txt"}, host_->FileNames(folder_->Path()));
}

TEST_F(ChangeMonitorTest, WritingInPlaceUpdatesOnlyTheFileEntry) {
    MakeFolder(At(L"docs"));
    MakeFile(At(L"docs\\data.txt"), 10);
    MakeFile(At(L"docs\\untouched.txt"), 10);
    Start();
    // An index that lags behind shows whether the folder was listed again: a listing would
    // bring untouched.txt back.
    host_->ForgetFile(At(L"docs"), L"untouched.txt");
    RewriteFile(At(L"docs\\data.txt"), 5 * 1024);
    host_->Apply();
    EXPECT_EQ(std::vector<std::wstring>{L"modified " + At(L"docs\\data.txt")}, host_->Events().Take());
    const Cache::PathChain chain = host_->Resolve(At(L"docs"));
    ASSERT_EQ(1, chain.Record().FileCount());
    EXPECT_EQ(5u, chain.Record().File(0).sizeKb);
    EXPECT_EQ(std::vector<std::wstring>{}, host_->WrongFolderSizes());
}

TEST_F(ChangeMonitorTest, ModifiedNoticeOfASubfolderListsNothing) {
    MakeFolder(At(L"Sub"));
    MakeFile(At(L"other.txt"));
    Start();
    host_->ForgetFile(folder_->Path(), L"other.txt");
    // What Windows reports for a folder whose content changed (Wine reports nothing).
    host_->Notify(FILE_ACTION_MODIFIED, At(L"Sub"), false);
    host_->Apply();
    EXPECT_EQ(std::vector<std::wstring>{}, host_->Events().Take());
    EXPECT_EQ(std::vector<std::wstring>{}, host_->FileNames(folder_->Path()));
}

TEST_F(ChangeMonitorTest, ModifiedFileMissingFromTheIndexListsItsFolder) {
    MakeFile(At(L"late.txt"));
    Start();
    host_->ForgetFile(folder_->Path(), L"late.txt");
    RewriteFile(At(L"late.txt"), 3000);
    host_->Apply();
    EXPECT_EQ(std::vector<std::wstring>{L"added " + At(L"late.txt")}, host_->Events().Take());
    EXPECT_EQ(std::vector<std::wstring>{L"late.txt"}, host_->FileNames(folder_->Path()));
}

TEST_F(ChangeMonitorTest, FileCreatedAndDeletedWithinOneBatchLeavesNoTrace) {
    MakeFile(At(L"keep.txt"));
    Start();
    MakeFile(At(L"brief.txt"));
    ASSERT_TRUE(DeleteFileW(At(L"brief.txt").c_str()));
    host_->Apply();
    EXPECT_EQ(std::vector<std::wstring>{}, host_->Events().Take());
    EXPECT_EQ(std::vector<std::wstring>{L"keep.txt"}, host_->FileNames(folder_->Path()));
}

TEST_F(ChangeMonitorTest, RenamedFolderKeepsItsNodeAndSubtree) {
    constexpr int kFiles = 10000;
    MakeFolder(At(L"Big"));
    MakeFolder(At(L"Big\\Inner"));
    MakeFile(At(L"Big\\Inner\\deep.txt"), 2048);
    for (int i = 0; i < kFiles; ++i) MakeFile(At(L"Big\\file" + std::to_wstring(i) + L".txt"));
    Start();
    // Forgetting a file in the renamed folder shows whether it was listed again.
    host_->ForgetFile(At(L"Big"), L"file0.txt");
    const Cache::PathChain before = host_->Resolve(At(L"Big"));
    const Cache::PathChain innerBefore = host_->Resolve(At(L"Big\\Inner"));
    ASSERT_EQ(kFiles - 1, before.Record().FileCount());

    const LONG reconciledBefore = BatchApplier::ReconciledFolders();
    ASSERT_TRUE(MoveFileW(At(L"Big").c_str(), At(L"Renamed").c_str()));
    host_->Apply();

    // Under Wine the renamed folder is listed again with its subtree once the volume has been
    // quiet for a second; on a loaded machine that listing can fall into this same batch and
    // bring the forgotten file back. The rename itself never lists the folder: then or not, the
    // node and the subtree are kept.
    const bool relistedWhenQuiet = BatchApplier::ReconciledFolders() != reconciledBefore;
    std::vector<std::wstring> expectedEvents{L"renamed " + At(L"Big") + L" -> " + At(L"Renamed")};
    if (relistedWhenQuiet) expectedEvents.push_back(L"added " + At(L"Renamed\\file0.txt"));
    EXPECT_EQ(expectedEvents, host_->Events().Take());
    EXPECT_EQ(std::vector<std::wstring>{L"Renamed"}, host_->SubfolderNames(folder_->Path()));
    const Cache::PathChain after = host_->Resolve(At(L"Renamed"));
    ASSERT_EQ(before.depth, after.depth);
    EXPECT_EQ(before.nodes[before.depth - 1], after.nodes[after.depth - 1]);
    if (relistedWhenQuiet) {
        EXPECT_EQ(kFiles, after.Record().FileCount());
    } else {
        EXPECT_EQ(before.recordText, after.recordText);
    }
    EXPECT_EQ(innerBefore.nodes[innerBefore.depth - 1], host_->Resolve(At(L"Renamed\\Inner")).nodes[innerBefore.depth - 1]);
    EXPECT_EQ(std::vector<std::wstring>{}, host_->WrongFolderSizes());
}

TEST_F(ChangeMonitorTest, RenameToADifferentCaseKeepsTheNode) {
    // Wine 8 cannot rename a folder to a name that differs only in case: MoveFileW returns
    // TRUE and the name on disk stays as it was (observed on the test drive). The watcher's two
    // notices are therefore handed to the host directly; the listing that follows the rename
    // then finds the disk's "docs" again under the same node.
    MakeFolder(At(L"docs"));
    MakeFile(At(L"docs\\a.txt"));
    Start();
    const Cache::PathChain before = host_->Resolve(At(L"docs"));
    host_->Notify(FILE_ACTION_RENAMED_OLD_NAME, At(L"docs"), true);
    host_->Notify(FILE_ACTION_RENAMED_NEW_NAME, At(L"Docs"), true);
    host_->Apply();
    EXPECT_EQ(std::vector<std::wstring>{L"renamed " + At(L"docs") + L" -> " + At(L"Docs")}, host_->Events().Take());
    EXPECT_EQ(std::vector<std::wstring>{L"docs"}, host_->SubfolderNames(folder_->Path()));
    EXPECT_EQ(before.nodes[before.depth - 1], host_->Resolve(At(L"docs")).nodes[before.depth - 1]);
    EXPECT_EQ(std::vector<std::wstring>{L"a.txt"}, host_->FileNames(At(L"docs")));
}

TEST_F(ChangeMonitorTest, RenameOntoAStaleNameDropsTheStaleSubtree) {
    MakeFolder(At(L"B"));
    MakeFile(At(L"B\\b.txt"), 4096);
    Start();
    // The index still knows a folder "a" that is gone from the disk, with 100 KB below it.
    host_->AddStaleSubfolder(folder_->Path(), L"a", 100);
    ASSERT_EQ((std::vector<std::wstring>{L"a", L"B"}), host_->SubfolderNames(folder_->Path()));
    const Cache::PathChain b = host_->Resolve(At(L"B"));
    ASSERT_TRUE(MoveFileW(At(L"B").c_str(), At(L"A").c_str()));
    host_->Apply();
    EXPECT_EQ(std::vector<std::wstring>{L"renamed " + At(L"B") + L" -> " + At(L"A")}, host_->Events().Take());
    EXPECT_EQ(std::vector<std::wstring>{L"A"}, host_->SubfolderNames(folder_->Path()));
    EXPECT_EQ(b.nodes[b.depth - 1], host_->Resolve(At(L"A")).nodes[b.depth - 1]);
    EXPECT_EQ(std::vector<std::wstring>{L"b.txt"}, host_->FileNames(At(L"A")));
    EXPECT_EQ(std::vector<std::wstring>{}, host_->WrongFolderSizes());
}

TEST_F(ChangeMonitorTest, CopiedTreeIsListedCompletelyAndEveryItemPosted) {
    QOR40Lib::Testing::TempDir source;
    const std::vector<std::wstring> folders = {L"Tree", L"Tree\\One", L"Tree\\One\\Deep", L"Tree\\Two"};
    const std::vector<std::wstring> files = {L"Tree\\root.txt", L"Tree\\One\\a.txt", L"Tree\\One\\Deep\\b.txt",
                                             L"Tree\\One\\Deep\\c.txt", L"Tree\\Two\\d.txt"};
    for (const std::wstring& f : folders) MakeFolder(source.File(f.c_str()));
    for (const std::wstring& f : files) MakeFile(source.File(f.c_str()), 1500);
    Start();
    std::set<std::wstring> expected;
    for (const std::wstring& f : folders) {
        ASSERT_TRUE(CreateDirectoryW(At(f).c_str(), nullptr));
        expected.insert(L"added " + At(f) + L" dir");
    }
    for (const std::wstring& f : files) {
        ASSERT_TRUE(CopyFileW(source.File(f.c_str()).c_str(), At(f).c_str(), TRUE));
        expected.insert(L"added " + At(f));
    }
    host_->Apply();
    const std::vector<std::wstring> events = host_->Events().Take();
    EXPECT_EQ(expected, std::set<std::wstring>(events.begin(), events.end()));
    EXPECT_EQ(expected.size(), events.size());
    EXPECT_EQ((std::vector<std::wstring>{L"b.txt", L"c.txt"}), host_->FileNames(At(L"Tree\\One\\Deep")));
    EXPECT_EQ((std::vector<std::wstring>{L"One", L"Two"}), host_->SubfolderNames(At(L"Tree")));
    EXPECT_EQ(std::vector<std::wstring>{}, host_->WrongFolderSizes());
}

TEST_F(ChangeMonitorTest, RemovedFolderTakesItsSubtreeAndPostsOneEvent) {
    MakeFolder(At(L"Old"));
    MakeFile(At(L"Old\\x.txt"), 2048);
    MakeFile(At(L"stay.txt"));
    Start();
    ASSERT_TRUE(DeleteFileW(At(L"Old\\x.txt").c_str()));
    ASSERT_TRUE(RemoveDirectoryW(At(L"Old").c_str()));
    host_->Apply();
    const std::vector<std::wstring> events = host_->Events().Take();
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), L"removed " + At(L"Old") + L" dir"));
    EXPECT_EQ(std::vector<std::wstring>{}, host_->SubfolderNames(folder_->Path()));
    EXPECT_EQ(std::vector<std::wstring>{}, host_->WrongFolderSizes());
}

// Under Wine the watch names changes inside a renamed folder by its old path, also in folders
// created there since and in folders that existed before the watch; the index still ends equal
// to the disk, and the renames keep their nodes.
TEST_F(ChangeMonitorTest, ChangesInsideRenamedFoldersReachTheirCurrentFolders) {
    MakeFolder(At(L"pre"));
    MakeFolder(At(L"pre\\deep"));
    Start();
    MakeFolder(At(L"A"));
    MakeFile(At(L"A\\a1"), 1500);
    host_->Apply();
    const Cache::PathChain a = host_->Resolve(At(L"A"));
    ASSERT_GT(a.depth, 0);

    ASSERT_TRUE(MoveFileW(At(L"A").c_str(), At(L"B").c_str()));
    MakeFile(At(L"B\\x"), 100);
    MakeFolder(At(L"B\\C"));
    MakeFile(At(L"B\\C\\y"), 3000);
    host_->Apply();
    EXPECT_EQ(a.nodes[a.depth - 1], host_->Resolve(At(L"B")).nodes[a.depth - 1]) << "the rename keeps the node";

    ASSERT_TRUE(MoveFileW(At(L"B\\C").c_str(), At(L"B\\D").c_str()));
    MakeFile(At(L"B\\D\\z"), 5000);
    RewriteFile(At(L"B\\x"), 9000);
    ASSERT_TRUE(MoveFileW(At(L"B\\x").c_str(), At(L"B\\x2").c_str()));
    MakeFile(At(L"pre\\p1"), 2048);
    MakeFile(At(L"pre\\deep\\p2"), 4096);
    host_->Apply();

    ASSERT_TRUE(MoveFileW(At(L"pre").c_str(), At(L"pre2").c_str()));
    MakeFile(At(L"pre2\\deep\\p3"), 1024);
    ASSERT_TRUE(MoveFileW(At(L"B\\D").c_str(), At(L"pre2\\D").c_str()));
    MakeFile(At(L"pre2\\D\\w"), 1024);
    host_->Apply();

    EXPECT_EQ(std::vector<std::wstring>{}, DifferencesFromDisk(host_->Volume()));
    EXPECT_EQ((std::vector<std::wstring>{L"w", L"y", L"z"}), host_->FileNames(At(L"pre2\\D")));
}

// A notice that names a folder no longer on the disk (Wine reports changes of a folder renamed
// or removed since under its old path) lists the nearest folder above it, once per batch.
TEST_F(ChangeMonitorTest, NoticeForAFolderNotOnTheDiskListsTheNearestFolderAbove) {
    if (!ReadDirChangesThread::UnderWine()) GTEST_SKIP() << "stale paths are trusted only under Wine";
    MakeFile(At(L"kept.txt"), 2048);
    Start();
    host_->ForgetFile(folder_->Path(), L"kept.txt");
    host_->Notify(FILE_ACTION_ADDED, At(L"gone\\deeper\\f.txt"), false);
    host_->Notify(FILE_ACTION_MODIFIED, At(L"gone\\g.txt"), false);
    host_->Apply();
    EXPECT_EQ(std::vector<std::wstring>{L"added " + At(L"kept.txt")}, host_->Events().Take());
    EXPECT_EQ(std::vector<std::wstring>{}, DifferencesFromDisk(host_->Volume()));
}

// Under load Wine may leave changes inside a folder created or renamed during the churn
// unreported (measured with seeded churn); the index lags behind the disk there (here: a file
// taken out of the index and a subfolder that is not on the disk stand for what it missed).
// Once the volume is quiet, the watcher has the renamed folder listed with its whole subtree.
TEST_F(ChangeMonitorTest, WhatWineLeftUnreportedInARenamedFolderIsFoundOnceTheVolumeIsQuiet) {
    if (!ReadDirChangesThread::UnderWine()) GTEST_SKIP() << "Windows reports every change; nothing is listed again";
    Start();
    MakeFolder(At(L"A"));
    MakeFolder(At(L"A\\sub"));
    MakeFile(At(L"A\\sub\\f1"), 3000);
    ASSERT_TRUE(ApplyUntilReconciled());
    EXPECT_EQ(std::vector<std::wstring>{}, DifferencesFromDisk(host_->Volume()));
    host_->Events().Take();

    host_->ForgetFile(At(L"A\\sub"), L"f1");
    host_->AddStaleSubfolder(At(L"A\\sub"), L"ghost", 7);
    const LONG listings = BatchApplier::ReconcileListings();
    ASSERT_TRUE(MoveFileW(At(L"A").c_str(), At(L"B").c_str()));
    ASSERT_TRUE(ApplyUntilReconciled());

    EXPECT_EQ(std::vector<std::wstring>{}, DifferencesFromDisk(host_->Volume()));
    EXPECT_EQ(std::vector<std::wstring>{}, host_->WrongFolderSizes());
    EXPECT_EQ(Sorted({L"renamed " + At(L"A") + L" -> " + At(L"B"), L"added " + At(L"B\\sub\\f1"),
                      L"removed " + At(L"B\\sub\\ghost") + L" dir"}),
              Sorted(host_->Events().Take()));
    // B and B\sub: the churned subtree, not the volume.
    EXPECT_EQ(2, BatchApplier::ReconcileListings() - listings);
}

// A folder handed on for a listing just before it was renamed: the batch applies the rename
// first, so the folder keeps its node and subtree, and the listing finds nothing to change.
TEST_F(ChangeMonitorTest, AFolderRenamedAfterItWasHandedOnKeepsItsNode) {
    if (!ReadDirChangesThread::UnderWine()) GTEST_SKIP() << "Windows reports every change; nothing is listed again";
    Start();
    MakeFolder(At(L"A"));
    MakeFile(At(L"A\\a1"), 1500);
    ASSERT_TRUE(ApplyUntilReconciled());
    const Cache::PathChain a = host_->Resolve(At(L"A"));
    ASSERT_GT(a.depth, 0);
    host_->Events().Take();

    host_->Reconcile(At(L"A"));
    ASSERT_TRUE(MoveFileW(At(L"A").c_str(), At(L"B").c_str()));
    host_->Apply();
    EXPECT_EQ(a.nodes[a.depth - 1], host_->Resolve(At(L"B")).nodes[a.depth - 1]);
    EXPECT_EQ(std::vector<std::wstring>{L"renamed " + At(L"A") + L" -> " + At(L"B")}, host_->Events().Take());
    EXPECT_EQ(std::vector<std::wstring>{}, DifferencesFromDisk(host_->Volume()));
}

TEST_F(ChangeMonitorTest, LongSearchPauseDropsTheBatch) {
    Start();
    host_->Host().PauseBegin();
    MakeFile(At(L"late.txt"));
    const DWORD start = GetTickCount();
    host_->Apply();
    const DWORD elapsed = GetTickCount() - start;
    host_->Host().PauseReset();
    EXPECT_GE(elapsed, 24000u);
    EXPECT_EQ(std::vector<std::wstring>{}, host_->Events().Take());
    EXPECT_EQ(std::vector<std::wstring>{}, host_->FileNames(folder_->Path()));
    // The lock was given back: another thread can take it at once.
    bool locked = false;
    std::thread other([&] {
        System::ScopedLock lock(host_->Volume().lock);
        locked = true;
    });
    other.join();
    EXPECT_TRUE(locked);
}

TEST_F(ChangeMonitorTest, StopCutsAPauseShort) {
    Start();
    host_->Host().PauseBegin();
    MakeFile(At(L"late.txt"));
    host_->Settle();
    std::thread apply([&] { host_->Host().ApplyChanges(); });
    Sleep(1000);
    const DWORD start = GetTickCount();
    host_->Host().RequestStop();
    SetEvent(host_->StopEvent());
    apply.join();
    EXPECT_LT(GetTickCount() - start, 2000u);
    EXPECT_EQ(std::vector<std::wstring>{}, host_->Events().Take());
}

TEST_F(ChangeMonitorTest, DamagedRecordDiscardsTheVolumeIndex) {
    MakeFolder(At(L"docs"));
    Start();
    const Cache::PathChain docs = host_->Resolve(At(L"docs"));
    {
        System::ScopedLock lock(host_->Volume().lock);
        ConnectedCursor cursor(*host_->Volume().database);
        Cache::VolumeTree::WriteFolderRecord(*cursor, docs.nodes[docs.depth - 1], std::vector<wchar_t>(7, L'?'));
    }
    MakeFile(At(L"docs\\new.txt"));
    host_->Apply();
    System::ScopedLock lock(host_->Volume().lock);
    EXPECT_FALSE(host_->Volume().database);
    EXPECT_EQ(0u, host_->Volume().lastIndexTime.dwLowDateTime | host_->Volume().lastIndexTime.dwHighDateTime);
}

struct OversizeChange {
    const char* name;
    bool rename;               // rename subfolder d005 to a longer name; else add a file
    size_t keptFiles;          // of f000... after the change
};

class OversizeChangeTest : public ChangeMonitorTest, public ::testing::WithParamInterface<OversizeChange> {};

// Records are limited to 4096 bytes here: 10 subfolders (20 bytes each) and 41 of 60 files
// (94 bytes each) fit. A change in the folder keeps the index and stores the prefix that fits.
TEST_P(OversizeChangeTest, ChangeInAFolderTooLargeForOneRecordKeepsTheIndexAndThePrefix) {
    const OversizeChange& c = GetParam();
    host_->Host().SetMaxRecordBytes(4096);
    MakeFolder(At(L"huge"));
    std::vector<std::wstring> folders, files;
    wchar_t number[16];
    for (int i = 0; i < 10; ++i) {
        swprintf(number, 16, L"d%03d", i);
        folders.push_back(number);
        MakeFolder(At(L"huge\\" + folders.back()));
    }
    for (int i = 0; i < 60; ++i) {
        swprintf(number, 16, L"f%03d", i);
        files.push_back(number + std::wstring(36, L'n'));
        MakeFile(At(L"huge\\" + files.back()));
    }
    Start();
    ASSERT_EQ(41u, host_->FileNames(At(L"huge")).size());

    if (c.rename) {
        const std::wstring longer = L"d005" + std::wstring(40, L'r');
        ASSERT_TRUE(MoveFileW(At(L"huge\\d005").c_str(), At(L"huge\\" + longer).c_str()));
        folders[5] = longer;
        std::sort(folders.begin(), folders.end());
    } else {
        MakeFile(At(L"huge\\a-new.txt"));
        files.insert(files.begin(), L"a-new.txt");
    }
    host_->Apply();
    ASSERT_TRUE(host_->Volume().database) << "the volume's index is kept";
    EXPECT_EQ(folders, host_->SubfolderNames(At(L"huge")));
    EXPECT_EQ(std::vector<std::wstring>(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(c.keptFiles)),
              host_->FileNames(At(L"huge")));
    EXPECT_EQ(std::vector<std::wstring>{}, host_->WrongFolderSizes());
}

INSTANTIATE_TEST_SUITE_P(Changes, OversizeChangeTest,
                         ::testing::Values(OversizeChange{"NewFile", false, 41},
                                           OversizeChange{"LongerSubfolderName", true, 40}),
                         [](const ::testing::TestParamInfo<OversizeChange>& p) { return std::string(p.param.name); });

// A program started on an index built earlier: the folders exist before its watch, and nothing
// opens them (Wine reports changes in such a folder only once it was opened below the watch).
TEST(RestartedWatchTest, FileInAFolderSixLevelsDeepThatExistedBeforeTheWatchIsIndexed) {
    if (!TestDriveMapped()) GTEST_SKIP() << "test drive T: is not mapped";
    TestFolder folder;
    const std::wstring deep = folder / L"a\\b\\c\\d\\e";
    std::wstring path = folder.Path();
    for (const wchar_t* name : {L"a", L"b", L"c", L"d", L"e"}) MakeFolder(path += std::wstring(L"\\") + name);
    QOR40Lib::Testing::TempDir data;
    LONGLONG built = 0;
    {
        MonitoredHost first(data.Path());
        ASSERT_NO_FATAL_FAILURE(first.Start());
        built = Cache::FileTimeValue(first.Volume().lastIndexTime);
    }
    MonitoredHost second(data.Path());
    ASSERT_NO_FATAL_FAILURE(second.Start());
    ASSERT_EQ(built, Cache::FileTimeValue(second.Volume().lastIndexTime)) << "the index is used, not rebuilt";

    MakeFile(deep + L"\\late.txt");
    second.Apply();
    EXPECT_EQ(std::vector<std::wstring>{L"late.txt"}, second.FileNames(deep));
    EXPECT_EQ(std::vector<std::wstring>{L"added " + deep + L"\\late.txt"}, second.Events().Take());
}

TEST(OwnDatabaseTest, WritesToTheCacheFilesMakeNoNamedRecord) {
    if (!TestDriveMapped()) GTEST_SKIP() << "test drive T: is not mapped";
    TestFolder folder;
    MakeFolder(folder / L"data");
    std::vector<std::wstring> queued;
    {
        MonitoredHost host(folder / L"data");
        ASSERT_NO_FATAL_FAILURE(host.Start());
        MakeFile(folder / L"new.txt");
        // The batch rewrites the volume database, which lies on the watched volume itself; the
        // watcher reports those writes, and they must not become records.
        host.Apply();
        EXPECT_TRUE(host.Settle());
        queued = host.QueuedRecords();
    }
    for (const std::wstring& record : queued) EXPECT_EQ(std::wstring::npos, record.find(L".db")) << record;
}

}  // namespace
}  // namespace QOR40Lib::Monitor
