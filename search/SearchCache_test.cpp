// The search thread over the real search cache of the test volume T:, scanned for the test.
#include "SearchStart.h"
#include "SearchThread.h"

#include "Checksum.h"
#include "DriveIndexHost.h"

#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace QOR40Lib::Search {
namespace {

// The tests need T: to be a fixed drive; kFolder is rebuilt under it by each test and removed at
// its end.
constexpr wchar_t kRoot[] = L"T:\\";
constexpr wchar_t kFolder[] = L"T:\\zvsearch";

// Hands the test each ResultSet the search thread delivers: the auto-reset event wakes one Wait
// per delivery, and Wait moves the set out, so the holder is empty for the next run. A Wait that
// times out after 20 s records a failure and returns whatever is held, possibly null.
class OneSetSink : public ResultSink {
public:
    OneSetSink() { delivered_.CreateAutoEvent(nullptr, false); }
    void DeliverResults(std::unique_ptr<ResultSet> set) override {
        set_ = std::move(set);
        delivered_.SignalEvent();
    }
    std::unique_ptr<ResultSet> Wait() {
        EXPECT_TRUE(delivered_.Wait(20000));
        return std::move(set_);
    }

private:
    System::SyncEvent delivered_;
    std::unique_ptr<ResultSet> set_;
};

// Writes the 6 bytes "zorvex" so each file has content; a 6-byte file is stored as 1 KB.
void MakeFile(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
    DWORD written = 0;
    WriteFile(h, "zorvex", 6, &written, nullptr);
    CloseHandle(h);
}

// Removes any tree left from before, then builds kFolder with a Tunes subfolder holding the mp3
// and a text file beside it, so exactly two names start with "zvsearch-".
void MakeTestTree() {
    QOR40Lib::Testing::TempDir::RemoveTree(kFolder);
    ASSERT_TRUE(CreateDirectoryW(kFolder, nullptr));
    ASSERT_TRUE(CreateDirectoryW((std::wstring(kFolder) + L"\\Tunes").c_str(), nullptr));
    MakeFile(std::wstring(kFolder) + L"\\Tunes\\zvsearch-song.mp3");
    MakeFile(std::wstring(kFolder) + L"\\zvsearch-notes.txt");
}

// Opens the host and leaves only the test volume enabled; returns that volume.
Cache::IndexedVolume* OpenWithTestVolumeOnly(Cache::DriveIndexHost& host) {
    host.Open(nullptr, nullptr);
    std::vector<Cache::IndexedVolume*> volumes;
    host.SnapshotVolumes(volumes);
    Cache::IndexedVolume* test = nullptr;
    for (Cache::IndexedVolume* v : volumes) {
        bool enable;
        {
            // rootPath is read under the volume's own lock; the enabled state is then saved so the
            // host scans only T:.
            System::ScopedLock lock(v->lock);
            enable = std::wstring(v->rootPath) == kRoot;
        }
        if (enable) test = v;
        v->SetEnabled(enable);
        host.SaveVolumeEnabled(*v);
    }
    return test;
}

TEST(SearchOverCache, FindsBrowsesAndBlocksOnTheScannedTestVolume) {
    if (GetDriveTypeW(kRoot) != DRIVE_FIXED) GTEST_SKIP() << "test drive T: is not mapped";
    ASSERT_NO_FATAL_FAILURE(MakeTestTree());

    QOR40Lib::Testing::TempDir data;
    Cache::DriveIndexHost host(data.Path());
    OpenWithTestVolumeOnly(host);
    // RefreshAll scans the enabled volume before the search thread starts, so the cache holds the
    // tree built above.
    host.RefreshAll();

    UserData::BlockedFolders blocked;
    OneSetSink sink;
    SearchThread thread(host, blocked, ClassFolders{}, sink);
    thread.Create();
    thread.Resume();
    // Starts one search and blocks until its set arrives; the sink holds a single set, so runs
    // must not overlap.
    auto run = [&](SearchMode mode, const wchar_t* text, int16_t order) {
        thread.StartSearch(PreparedSearch(mode, text, order).Request(1));
        return sink.Wait();
    };

    // By name, "zvsearch-notes.txt" sorts before "zvsearch-song.mp3" though they lie in different
    // folders.
    std::unique_ptr<ResultSet> set = run(ModeCustom, L"zvsearch-", SortName);
    ASSERT_EQ(2u, set->Count());
    EXPECT_STREQ(L"zvsearch-notes.txt", set->At(0)->name);
    EXPECT_STREQ(L"T:\\zvsearch", set->At(0)->folder);
    EXPECT_STREQ(L"zvsearch-song.mp3", set->At(1)->name);
    EXPECT_STREQ(L"T:\\zvsearch\\Tunes", set->At(1)->folder);
    EXPECT_EQ(1u, set->At(1)->size) << "6 bytes count 1 KB";

    // The browse path is given in other case, and the set's text comes back in the stored
    // spelling, so the folder lookup ignores case.
    set = run(ModeFolderBrowse, L"t:\\ZVSEARCH", SortName);
    EXPECT_TRUE(set->folderFound);
    EXPECT_EQ(L"T:\\zvsearch", set->text);
    ASSERT_EQ(2u, set->Count());
    EXPECT_STREQ(L"Tunes", set->At(0)->name);

    auto findsSong = [&] {
        set = run(ModeMusic, L"", SortRank);
        for (size_t i = 0; i < set->Count(); ++i)
            if (std::wstring(set->At(i)->name) == L"zvsearch-song.mp3") return true;
        return false;
    };
    EXPECT_TRUE(findsSong());
    // Blocking kFolder for music with the flag true must hide the song in its Tunes subfolder too.
    blocked.Block(kFolder, UserData::BlockMusic, true);
    EXPECT_FALSE(findsSong()) << "blocked with its subfolders for music";

    // The thread is stopped and joined before the host closes, so no search still uses the
    // volumes.
    thread.StopSearchThread();
    EXPECT_TRUE(thread.WaitForExit(20000));
    host.Close();
    QOR40Lib::Testing::TempDir::RemoveTree(kFolder);
}

// Gives the root folder's node a wrong back link (the first thing a cursor checks when it moves
// onto it) and seals the file with a matching checksum, so the database opens and the damage
// is found only by the search.
void DamageRootFolderNode(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::vector<BYTE> bytes(GetFileSize(h, nullptr));
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
    DWORD rootFolder = 0;
    std::memcpy(&rootFolder, bytes.data() + DB::QORDb2::kRootNode, 4);
    // The root node's offset, read from the header, must lie past kNewFileSize; the node's own
    // offset is then written into its back-link field four bytes in.
    ASSERT_GE(rootFolder, DB::QORDb2::kNewFileSize);
    std::memcpy(bytes.data() + rootFolder + 4, &rootFolder, 4);
    // The checksum covers everything after the header, so it is recomputed over the damaged bytes
    // and stored at kChecksumOffset before the whole file is written back from its start.
    const uint32_t sum = DB::Checksum(bytes.data() + DB::QORDb2::kHeaderSize, bytes.size() - DB::QORDb2::kHeaderSize);
    std::memcpy(bytes.data() + DB::QORDb2::kChecksumOffset, &sum, 4);
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
    CloseHandle(h);
}

// Runs step on another thread; a step still blocked after 20 s (a volume lock that is never
// released) fails the test program at once instead of hanging it.
template <typename F>
void WithinTimeLimit(const char* what, F step) {
    System::SyncEvent done;
    done.CreateAutoEvent(nullptr, false);
    std::thread worker([&] {
        step();
        done.SignalEvent();
    });
    // A thread still waiting on a lock could not be joined, so the process is ended at once
    // instead of reaching join.
    if (!done.Wait(20000)) {
        std::fprintf(stderr, "%s did not end: a volume lock is still held\n", what);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 1);
    }
    worker.join();
}

TEST(SearchOverCache, DamagedVolumeIsDiscardedWithItsLockReleasedAndRebuilt) {
    if (GetDriveTypeW(kRoot) != DRIVE_FIXED) GTEST_SKIP() << "test drive T: is not mapped";
    ASSERT_NO_FATAL_FAILURE(MakeTestTree());
    QOR40Lib::Testing::TempDir data;
    std::wstring databasePath;
    {
        Cache::DriveIndexHost host(data.Path());
        Cache::IndexedVolume* volume = OpenWithTestVolumeOnly(host);
        ASSERT_NE(nullptr, volume);
        host.RefreshAll();
        databasePath = host.VolumeDatabasePath(volume->key);
        host.Close();
    }
    ASSERT_NO_FATAL_FAILURE(DamageRootFolderNode(databasePath));

    Cache::DriveIndexHost host(data.Path());
    // The second host opens the damaged file without finding the fault; the search is the first to
    // move onto the root node.
    Cache::IndexedVolume* volume = OpenWithTestVolumeOnly(host);
    UserData::BlockedFolders blocked;
    OneSetSink sink;
    SearchThread thread(host, blocked, ClassFolders{}, sink);
    thread.Create();
    thread.Resume();
    auto run = [&](DWORD generation) {
        thread.StartSearch(PreparedSearch(ModeCustom, L"zvsearch-", SortName).Request(generation));
        return sink.Wait();
    };

    // The first search meets the damage: it delivers an empty set and the database file is
    // deleted.
    std::unique_ptr<ResultSet> set = run(1);
    ASSERT_TRUE(set);
    EXPECT_EQ(0u, set->Count());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(databasePath.c_str())) << "the damaged index is deleted";
    // A second search must still be served with its own generation, showing the thread survived
    // the failure.
    set = run(2);
    ASSERT_TRUE(set) << "a second search runs";
    EXPECT_EQ(2u, set->generation);

    // If the discarded volume's lock were still held, RefreshAll would block here; WithinTimeLimit
    // turns that into an immediate failure.
    WithinTimeLimit("the rebuild", [&] { host.RefreshAll(); });
    {
        System::ScopedLock lock(volume->lock);
        EXPECT_TRUE(volume->database) << "rebuilt under the volume lock";
    }
    set = run(3);
    ASSERT_TRUE(set);
    // After the rebuild both files are found again.
    EXPECT_EQ(2u, set->Count()) << "found again after the rebuild";

    thread.StopSearchThread();
    EXPECT_TRUE(thread.WaitForExit(20000));
    // Closing also waits on volume locks, so it too runs under the time limit.
    WithinTimeLimit("closing the host", [&] { host.Close(); });
    QOR40Lib::Testing::TempDir::RemoveTree(kFolder);
}

}  // namespace
}  // namespace QOR40Lib::Search
