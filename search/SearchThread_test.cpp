/*
 * Tests the search thread end to end against volume databases written once into a temporary
 * directory. Each test adds volumes to a test cache reader, starts a SearchThread with a
 * collecting sink, hands it requests and waits on the sink's semaphore for each delivered set. The
 * reader's hooks (OnNextVolume, OnPauseBegin) run on the search thread at fixed points of a walk,
 * so a test can send a second request or a stop while a walk is under way. TearDown stops the
 * thread and waits for it to exit; the last test checks the window sink on its own.
 */
#include "SearchThread.h"

#include "SearchStart.h"
#include "SearchTestSupport.h"

#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace QOR40Lib::Search {
namespace {

using Testing::TestFile;
using Testing::TestFolder;

// Keeps every delivered set and counts them with a semaphore.
class CollectingSink : public ResultSink {
public:
    // The semaphore starts at zero and counts up to 1000: each delivery releases one and each
    // WaitForOne takes one, so two waits need two deliveries.
    CollectingSink() : delivered_(CreateSemaphoreW(nullptr, 0, 1000, nullptr)) {}
    ~CollectingSink() { CloseHandle(delivered_); }

    // Runs on the search thread. The set is stored before the semaphore is released, so a test
    // that has returned from WaitForOne finds it in Sets().
    void DeliverResults(std::unique_ptr<ResultSet> set) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sets_.push_back(std::move(set));
        }
        ReleaseSemaphore(delivered_, 1, nullptr);
    }
    bool WaitForOne(DWORD milliseconds = 20000) { return WaitForSingleObject(delivered_, milliseconds) == WAIT_OBJECT_0; }
    std::vector<std::unique_ptr<ResultSet>>& Sets() { return sets_; }

private:
    HANDLE delivered_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<ResultSet>> sets_;
};

// Names carry the volume's prefix so a match shows which volume it came from. For example,
// Volume(L"t", 30) gives tdir0 to tdir29, each listing tb<i>.txt before ta<i>.txt: 30 folders and
// 60 files.
TestFolder Volume(const std::wstring& prefix, int folders) {
    TestFolder root{L""};
    for (int i = 0; i < folders; ++i) {
        TestFolder f{prefix + L"dir" + std::to_wstring(i)};
        f.files = {{prefix + L"b" + std::to_wstring(i) + L".txt", 1, 100u + static_cast<uint32_t>(i)},
                   {prefix + L"a" + std::to_wstring(i) + L".txt", 2, 50}};
        root.folders.push_back(f);
    }
    return root;
}

class SearchThreadTest : public testing::Test {
protected:
    // In v.db the second of its three folders is marked damaged.
    static void SetUpTestSuite() {
        dir_ = new QOR40Lib::Testing::TempDir();
        Testing::WriteVolumeDatabase(dir_->File(L"t.db"), Volume(L"t", 30));
        Testing::WriteVolumeDatabase(dir_->File(L"u.db"), Volume(L"u", 30));
        TestFolder damaged = Volume(L"v", 3);
        damaged.folders[1].damaged = true;
        Testing::WriteVolumeDatabase(dir_->File(L"v.db"), damaged);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Volumes are added before the thread is created, in the order given, which is the order the
    // walk visits them.
    void Start(const std::vector<std::pair<const wchar_t*, const wchar_t*>>& volumes) {
        for (const auto& [root, file] : volumes) reader_.AddVolume(root, dir_->File(file));
        thread_ = std::make_unique<SearchThread>(reader_, blocked_, ClassFolders{}, sink_);
        thread_->Create();
        thread_->Resume();
    }
    // A test that never called Start has no thread to stop.
    void TearDown() override {
        if (!thread_) return;
        thread_->StopSearchThread();
        EXPECT_TRUE(thread_->WaitForExit(20000));
    }

    static QOR40Lib::Testing::TempDir* dir_;
    Testing::TestCacheReader reader_;
    UserData::BlockedFolders blocked_;
    CollectingSink sink_;
    std::unique_ptr<SearchThread> thread_;
};

QOR40Lib::Testing::TempDir* SearchThreadTest::dir_ = nullptr;

TEST_F(SearchThreadTest, DeliversTheSortedSetWithItsGenerationAndClearsThePause) {
    Start({{L"T:\\", L"t.db"}});
    const PreparedSearch prepared(ModeCustom, L"a1", SortName);
    thread_->StartSearch(prepared.Request(5));
    ASSERT_TRUE(sink_.WaitForOne());
    ResultSet& set = *sink_.Sets()[0];
    EXPECT_EQ(5u, set.generation);
    EXPECT_EQ(ModeCustom, set.kind);
    EXPECT_EQ(L"a1", set.text);
    // "a1" matches ta1.txt and ta10.txt to ta19.txt, which is 1 + 10 = 11 names.
    ASSERT_EQ(11u, set.Count()) << "ta1.txt and ta10.txt to ta19.txt";
    EXPECT_STREQ(L"ta1.txt", set.At(0)->name);
    EXPECT_STREQ(L"ta10.txt", set.At(1)->name) << "sorted by name";
    // The pause is reset only after the set has been delivered, so this polls for up to about a
    // second.
    for (int i = 0; i < 100 && reader_.pauseRequests != 0; ++i) Sleep(10);
    EXPECT_EQ(0, reader_.pauseRequests) << "reset once the thread is idle";
}

TEST_F(SearchThreadTest, LocationOrderKeepsTheWalkOrder) {
    Start({{L"T:\\", L"t.db"}});
    thread_->StartSearch(PreparedSearch(ModeCustom, L".txt", SortLocation).Request(1));
    ASSERT_TRUE(sink_.WaitForOne());
    ResultSet& set = *sink_.Sets()[0];
    // ".txt" matches all 60 files. Location order keeps each folder's stored order, so tb0.txt
    // comes before ta0.txt.
    ASSERT_EQ(60u, set.Count());
    EXPECT_STREQ(L"tb0.txt", set.At(0)->name);
    EXPECT_STREQ(L"ta0.txt", set.At(1)->name);
    EXPECT_STREQ(L"T:\\tdir0", set.At(1)->folder);
}

TEST_F(SearchThreadTest, CancelRequestComesBackEmptyWithItsFlags) {
    Start({{L"T:\\", L"t.db"}});
    SearchRequest cancel;
    cancel.mode = ModeCancel;
    cancel.generation = 9;
    cancel.flags = kCancelKeepStatus;
    thread_->StartSearch(cancel);
    ASSERT_TRUE(sink_.WaitForOne());
    ResultSet& set = *sink_.Sets()[0];
    EXPECT_EQ(ModeCancel, set.kind);
    EXPECT_EQ(9u, set.generation);
    EXPECT_EQ(kCancelKeepStatus, set.flags);
    EXPECT_EQ(0u, set.Count());
}

TEST_F(SearchThreadTest, SecondRequestStopsTheRunningWalk) {
    const PreparedSearch second(ModeCustom, L"ua", SortName);
    // The second request arrives while the first is between its two volumes.
    bool sent = false;
    // Index 1 is the second volume. The sent flag makes the hook fire once, because the second
    // search walks both volumes too.
    reader_.OnNextVolume([&](size_t index) {
        if (index == 1 && !sent) {
            sent = true;
            thread_->StartSearch(second.Request(2));
        }
    });
    Start({{L"T:\\", L"t.db"}, {L"U:\\", L"u.db"}});
    thread_->StartSearch(PreparedSearch(ModeShowAll, L"", SortName).Request(1));
    ASSERT_TRUE(sink_.WaitForOne());
    ASSERT_TRUE(sink_.WaitForOne());
    ResultSet& outdated = *sink_.Sets()[0];
    EXPECT_EQ(1u, outdated.generation);
    // T: gives 30 folders and 60 files; U: adds nothing, because the pending request ends the walk
    // at U:'s first folder.
    EXPECT_EQ(90u, outdated.Count()) << "T: walked whole, U: stopped at its first folder";
    EXPECT_STREQ(L"tdir0", outdated.At(0)->name) << "posted unsorted, in walk order";
    ResultSet& latest = *sink_.Sets()[1];
    EXPECT_EQ(2u, latest.generation);
    // "ua" matches ua0.txt to ua29.txt, which is 30 names.
    EXPECT_EQ(30u, latest.Count());
    EXPECT_STREQ(L"T:\\", outdated.At(0)->folder);
}

TEST_F(SearchThreadTest, ANewRequestIsPausingBeforeTheThreadCanGoIdle) {
    // The second request is handed over while the first walk ends. Its pause request must not
    // be cleared by the thread going idle after the first, or its walk would wait behind change
    // application.
    volatile LONG inSecondPause = 0;
    volatile LONG pausedDuringSecondWalk = -1;
    int pauses = 0;
    // The second pause belongs to the second request. The hook holds it open while the pause count
    // stays non-zero, for up to about a second.
    reader_.OnPauseBegin([&] {
        if (++pauses != 2) return;
        InterlockedExchange(&inSecondPause, 1);
        // Gives a thread that went idle without seeing this request the time to reset the pause.
        for (int i = 0; i < 500 && reader_.pauseRequests != 0; ++i) Sleep(2);
    });
    volatile LONG firstWalking = 0;
    int walks = 0;
    // The first walk blocks until the second pause has begun, so the second request is handed over
    // while the first walk is still running. Later walks record the pause count they see.
    reader_.OnNextVolume([&](size_t) {
        if (++walks == 1) {
            InterlockedExchange(&firstWalking, 1);
            for (int i = 0; i < 10000 && inSecondPause == 0; ++i) Sleep(2);
        } else {
            InterlockedExchange(&pausedDuringSecondWalk, reader_.pauseRequests);
        }
    });
    Start({{L"T:\\", L"t.db"}});
    thread_->StartSearch(PreparedSearch(ModeCustom, L"a1", SortName).Request(1));
    for (int i = 0; i < 10000 && firstWalking == 0; ++i) Sleep(2);
    thread_->StartSearch(PreparedSearch(ModeCustom, L"b1", SortName).Request(2));
    ASSERT_TRUE(sink_.WaitForOne());
    ASSERT_TRUE(sink_.WaitForOne());
    EXPECT_EQ(2u, sink_.Sets()[1]->generation);
    EXPECT_GT(pausedDuringSecondWalk, 0) << "change application is asked to yield during the second walk";
}

TEST_F(SearchThreadTest, StopDuringAWalkDeliversNothing) {
    reader_.OnNextVolume([&](size_t index) {
        // The stop is raised from the search thread itself, before it walks the second volume.
        if (index == 1) thread_->StopSearchThread();
    });
    Start({{L"T:\\", L"t.db"}, {L"U:\\", L"u.db"}});
    thread_->StartSearch(PreparedSearch(ModeShowAll, L"", SortName).Request(1));
    EXPECT_TRUE(thread_->WaitForExit(20000));
    EXPECT_TRUE(sink_.Sets().empty());
}

TEST_F(SearchThreadTest, DamagedVolumeIsDiscardedAndThePartialSetDelivered) {
    Start({{L"T:\\", L"t.db"}, {L"V:\\", L"v.db"}, {L"U:\\", L"u.db"}});
    thread_->StartSearch(PreparedSearch(ModeCustom, L"a", SortName).Request(3));
    ASSERT_TRUE(sink_.WaitForOne());
    ResultSet& set = *sink_.Sets()[0];
    EXPECT_EQ(3u, set.generation);
    // "a" matches ta0.txt to ta29.txt plus va0.txt, found before the damaged vdir1. U: adds
    // nothing to this set, and the damaged database is recorded as discarded.
    EXPECT_EQ(30u + 1, set.Count()) << "T:, then V:\\vdir0 before the damaged folder";
    EXPECT_EQ((std::vector<std::wstring>{dir_->File(L"v.db")}), reader_.discarded);

    thread_->StartSearch(PreparedSearch(ModeCustom, L"a", SortName).Request(4));
    ASSERT_TRUE(sink_.WaitForOne());
    // With V: discarded, T: and U: give 30 names each.
    EXPECT_EQ(60u, sink_.Sets()[1]->Count()) << "the next search skips the discarded volume";
}

TEST(WindowResultSink, PostsTheSetToTheWindowWhichThenOwnsIt) {
    // HWND_MESSAGE creates a message-only window, so nothing is shown on screen.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    WindowResultSink sink(window);
    auto set = std::make_unique<ResultSet>();
    set->generation = 12;
    ResultSet* posted = set.get();
    sink.DeliverResults(std::move(set));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, window, UM_SEARCHRESULTS, UM_SEARCHRESULTS, PM_REMOVE));
    // The message's wParam carries the posted pointer. Wrapping it in a unique_ptr takes over the
    // ownership the sink gave up and frees the set when the test ends.
    std::unique_ptr<ResultSet> received(reinterpret_cast<ResultSet*>(msg.wParam));
    EXPECT_EQ(posted, received.get());
    EXPECT_EQ(12u, received->generation);
    DestroyWindow(window);
}

}  // namespace
}  // namespace QOR40Lib::Search
