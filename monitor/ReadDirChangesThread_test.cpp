// The watcher against a recording sink on the test drive T: (a folder of the build tree that
// the test script maps into the Wine prefix). Wine reports directory changes through inotify;
// the expectations below are what Wine delivers, which for these cases matches Windows.
#include "ReadDirChangesThread.h"

#include "Exception.h"
#include "Handle.h"
#include "Sync.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QOR40Lib::Monitor {
namespace {

// One recorded notice. The defaulted == compares all three fields, so the tests can write their
// expectations as brace lists and compare whole vectors.
struct SeenNotice {
    LONG action;
    std::wstring path;
    bool directory;

    bool operator==(const SeenNotice&) const = default;
};

// Lets gtest print a notice in failure messages. The path is narrowed one character at a time, so
// every non-ASCII character shows as '?'.
std::ostream& operator<<(std::ostream& out, const SeenNotice& n) {
    std::string path;
    for (wchar_t c : n.path) path += static_cast<char>(c < 128 ? c : '?');
    return out << "{" << n.action << " " << path << (n.directory ? " dir}" : " file}");
}

// Records what the watcher hands on. OnChange and SignalChanges run on the watcher's thread while
// the test reads from its own, so the notice list and the root are touched only under lock_. The
// counters are changed with interlocked calls.
class RecordingSink : public ChangeSink {
public:
    // changed_ is auto-reset, so each SignalChanges satisfies one wait in WaitForQuiet. gate_ is
    // manual-reset and starts signalled, so nothing is held until CloseGate. held_ tells the test
    // that the watcher's thread is parked.
    RecordingSink() {
        changed_.CreateAutoEvent(nullptr, false);
        gate_.CreateManualEvent(nullptr, true);
        held_.CreateAutoEvent(nullptr, false);
    }

    // While the gate is closed, the first OnChange holds the watcher's thread until OpenGate.
    void CloseGate() {
        // The event is reset before the flag is set, so an OnChange that sees the flag finds the
        // gate already closed and really waits.
        gate_.ResetEvent();
        gateClosed_ = true;
    }
    bool WaitUntilHeld(DWORD timeoutMs) { return held_.Wait(timeoutMs); }
    // The flag is cleared before the event is signalled, so calls arriving after the release pass
    // straight through.
    void OpenGate() {
        gateClosed_ = false;
        gate_.SignalEvent();
    }

    // Every call that finds the gate closed blocks here. Because the first one blocks the
    // watcher's only thread, it is the one held.
    void OnChange(const ChangeNotice& notice) override {
        if (gateClosed_) {
            held_.SignalEvent();
            gate_.Wait(INFINITE);
        }
        System::ScopedLock lock(lock_);
        // The volume pointer given to the watcher is the sink's own address (AsVolume), so this
        // checks that each notice carries the volume it was created with.
        EXPECT_EQ(this, static_cast<void*>(notice.volume));
        // Copies exactly notice.length characters of the path.
        notices_.push_back({notice.action, std::wstring(notice.path, notice.length), notice.isDirectory != 0});
        root_ = notice.rootPath;
    }
    // Each buffer that yielded notices bumps the counter and wakes WaitForQuiet.
    void SignalChanges(Cache::IndexedVolume*) override {
        InterlockedIncrement(&signals_);
        changed_.SignalEvent();
    }
    void ReconcileFolder(std::wstring_view) override {}
    void LostChangesSince(const FILETIME&) override { InterlockedIncrement(&lost_); }
    void ArmingEnded(const FILETIME&) override {}
    // InterlockedCompareExchange takes a non-const pointer, hence the cast. Exchanging 0 for 0
    // only reads the value atomically.
    LONG LostReports() const { return InterlockedCompareExchange(const_cast<volatile LONG*>(&lost_), 0, 0); }

    // The notices so far whose path begins with prefix.
    std::vector<SeenNotice> Below(const std::wstring& prefix) {
        System::ScopedLock lock(lock_);
        std::vector<SeenNotice> result;
        for (const SeenNotice& n : notices_)
            if (n.path.compare(0, prefix.size(), prefix) == 0) result.push_back(n);
        return result;
    }

    // Waits until nothing new has arrived for quietMs (Wine delivers in bursts).
    void WaitForQuiet(DWORD quietMs = 700, DWORD limitMs = 15000) {
        // Wait returns true while signals keep coming within quietMs. The loop ends after quietMs
        // without a signal, or once limitMs have passed. Unsigned tick subtraction stays correct
        // across a wrap of GetTickCount.
        const DWORD start = GetTickCount();
        while (changed_.Wait(quietMs) && GetTickCount() - start < limitMs) {
        }
    }

    // The sink's address serves only as the volume identity that OnChange compares against.
    Cache::IndexedVolume* AsVolume() { return reinterpret_cast<Cache::IndexedVolume*>(this); }
    LONG Signals() const { return signals_; }
    std::wstring Root() {
        System::ScopedLock lock(lock_);
        return root_;
    }

private:
    System::CriticalSection lock_;
    std::vector<SeenNotice> notices_;
    std::wstring root_;
    System::SyncEvent changed_;
    System::SyncEvent gate_;
    System::SyncEvent held_;
    volatile bool gateClosed_ = false;
    volatile LONG signals_ = 0;
    volatile LONG lost_ = 0;
};

class WatcherTest : public ::testing::Test {
protected:
    static constexpr const wchar_t* kRoot = L"T:\\";

    void SetUp() override {
        // Skips unless T: is mapped as a fixed drive.
        if (GetDriveTypeW(kRoot) != DRIVE_FIXED) GTEST_SKIP() << "test drive T: is not mapped";
        static int counter = 0;
        // The process id plus a per-process counter keeps folder names apart across tests and
        // across concurrent runs.
        folder_ = L"w" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        watcher_ = new ReadDirChangesThread(kRoot, &sink_, sink_.AsVolume());
        watcher_->OpenRoot();
        watcher_->Create();
        watcher_->Resume();
        // The reads are armed by the thread itself; give it a moment before the first change.
        Sleep(300);
        // Creating the folder yields notices of its own. WaitForQuiet lets them arrive first, and
        // Seen filters on folder_ plus a backslash, so they never count.
        ASSERT_TRUE(CreateDirectoryW(Full(L"").c_str(), nullptr));
        sink_.WaitForQuiet();
    }

    void TearDown() override {
        if (watcher_) {
            // Stops the watcher before the folder is removed, so the removal is not watched.
            watcher_->StopWatcher();
            EXPECT_TRUE(watcher_->WaitForExit(10000));
        }
        // folder_ is still empty when SetUp skipped before naming it, and then there is nothing to
        // remove.
        if (!folder_.empty()) Testing::TempDir::RemoveTree(Full(L""));
    }

    // Path relative to the root: the test's folder, then rest.
    std::wstring Rel(const std::wstring& rest) const { return rest.empty() ? folder_ : folder_ + L"\\" + rest; }
    std::wstring Full(const std::wstring& rest) const { return kRoot + Rel(rest); }

    // Opens with no sharing. OPEN_EXISTING rewrites the file from offset 0 without truncating it,
    // which the watcher sees as a modification.
    static void Write(const std::wstring& path, const char* text, DWORD disposition = CREATE_ALWAYS) {
        System::HandleHolder h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(h.IsValid()) << GetLastError();
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h.Get(), text, static_cast<DWORD>(strlen(text)), &written, nullptr));
    }

    // The trailing backslash excludes the test folder's own notice.
    std::vector<SeenNotice> Seen() { return sink_.Below(folder_ + L"\\"); }

    RecordingSink sink_;
    System::ObjectPtr<ReadDirChangesThread> watcher_;
    std::wstring folder_;
};

// The first notice must be the file's addition. Later ones, such as modifications, are allowed,
// but none may be marked as a folder.
TEST_F(WatcherTest, NewFileIsReportedByTheFileRead) {
    Write(Full(L"notes.txt"), "hello");
    sink_.WaitForQuiet();
    const std::vector<SeenNotice> seen = Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ((SeenNotice{FILE_ACTION_ADDED, Rel(L"notes.txt"), false}), seen[0]);
    for (const SeenNotice& n : seen) EXPECT_FALSE(n.directory) << n;
    EXPECT_EQ(L"T:\\", sink_.Root());
    EXPECT_GE(sink_.Signals(), 1);
}

TEST_F(WatcherTest, WritingInPlaceIsReportedAsModified) {
    Write(Full(L"data.txt"), "one");
    sink_.WaitForQuiet();
    // Notices from the creation are counted, so only the rewrite's notices are checked.
    const size_t before = Seen().size();
    Write(Full(L"data.txt"), "two, longer", OPEN_EXISTING);
    sink_.WaitForQuiet();
    const std::vector<SeenNotice> seen = Seen();
    ASSERT_GT(seen.size(), before);
    for (size_t i = before; i < seen.size(); ++i)
        EXPECT_EQ((SeenNotice{FILE_ACTION_MODIFIED, Rel(L"data.txt"), false}), seen[i]);
}

// Exactly two notices may follow the rename, old name then new name, both folders. Any notice from
// the file read would add to that list.
TEST_F(WatcherTest, FolderRenameComesFromTheFolderReadOnly) {
    ASSERT_TRUE(CreateDirectoryW(Full(L"Old").c_str(), nullptr));
    sink_.WaitForQuiet();
    const size_t before = Seen().size();
    ASSERT_TRUE(MoveFileW(Full(L"Old").c_str(), Full(L"New").c_str()));
    sink_.WaitForQuiet();
    const std::vector<SeenNotice> seen = Seen();
    const std::vector<SeenNotice> expected = {
        {FILE_ACTION_RENAMED_OLD_NAME, Rel(L"Old"), true},
        {FILE_ACTION_RENAMED_NEW_NAME, Rel(L"New"), true},
    };
    // The cast gives the iterator offset a signed type.
    EXPECT_EQ(expected, std::vector<SeenNotice>(seen.begin() + static_cast<long>(before), seen.end()));
}

// Wine keeps naming a renamed folder by its old path; the watcher gives the current one, as
// Windows does, also for a folder created inside the renamed one and renamed in its turn.
TEST_F(WatcherTest, NoticesInsideARenamedFolderNameItsCurrentPath) {
    ASSERT_TRUE(CreateDirectoryW(Full(L"Old").c_str(), nullptr));
    sink_.WaitForQuiet();
    ASSERT_TRUE(MoveFileW(Full(L"Old").c_str(), Full(L"New").c_str()));
    sink_.WaitForQuiet();
    ASSERT_TRUE(CreateDirectoryW(Full(L"New\\Inner").c_str(), nullptr));
    sink_.WaitForQuiet();
    ASSERT_TRUE(MoveFileW(Full(L"New\\Inner").c_str(), Full(L"New\\Moved").c_str()));
    sink_.WaitForQuiet();
    // Both renames are done first, so the adds below test paths inside a renamed folder and inside
    // a folder renamed within it.
    const size_t before = Seen().size();
    Write(Full(L"New\\x.txt"), "x");
    Write(Full(L"New\\Moved\\y.txt"), "y");
    sink_.WaitForQuiet();
    const std::vector<SeenNotice> seen = Seen();
    std::vector<std::wstring> paths;
    for (size_t i = before; i < seen.size(); ++i)
        if (seen[i].action == FILE_ACTION_ADDED) paths.push_back(seen[i].path);
    EXPECT_EQ((std::vector<std::wstring>{Rel(L"New\\x.txt"), Rel(L"New\\Moved\\y.txt")}), paths);
}

// The .TMP file is created and deleted, and neither event may show up, while the .TMP folder's
// addition must.
TEST_F(WatcherTest, TemporaryFilesAreDroppedButNotTemporaryFolders) {
    Write(Full(L"REPORT.TMP"), "x");
    ASSERT_TRUE(CreateDirectoryW(Full(L"X.TMP").c_str(), nullptr));
    DeleteFileW(Full(L"REPORT.TMP").c_str());
    sink_.WaitForQuiet();
    const std::vector<SeenNotice> expected = {{FILE_ACTION_ADDED, Rel(L"X.TMP"), true}};
    EXPECT_EQ(expected, Seen());
}

TEST_F(WatcherTest, PathsTooLongForTheRootAreDropped) {
    // 3 + relative length must stay below 260: the folder name takes the rest of the budget.
    const std::wstring prefix = folder_ + L"\\";
    // Worked through with a 12-character prefix: fits is 244 'a's, giving a relative path of 256
    // and a full path of 3 + 256 = 259. tooLong is 245 'b's, giving 257 and 260, which is not
    // below 260.
    const std::wstring fits(256 - prefix.size(), L'a');
    const std::wstring tooLong(257 - prefix.size(), L'b');
    Write(Full(fits), "x");
    Write(Full(tooLong), "x");
    sink_.WaitForQuiet();
    // Every notice seen must name the fitting file. The next line makes sure at least one arrived.
    for (const SeenNotice& n : Seen()) EXPECT_EQ(Rel(fits), n.path);
    EXPECT_FALSE(Seen().empty());
}

TEST_F(WatcherTest, OverflowingBurstLosesOnlyDetailsAndKeepsWatching) {
    // The sink holds the watcher's thread while far more records than 128 KB pile up.
    ASSERT_TRUE(CreateDirectoryW(Full(L"burst").c_str(), nullptr));
    sink_.WaitForQuiet();
    // Overflows counts for the whole process, so the test compares against the value before the
    // burst.
    const LONG overflows = ReadDirChangesThread::Overflows();
    sink_.CloseGate();
    Write(Full(L"first.txt"), "x");
    // The burst starts only once the watcher's thread is parked inside OnChange for first.txt, so
    // its notices pile up in the system.
    ASSERT_TRUE(sink_.WaitUntilHeld(10000));
    constexpr int kFiles = 4000;
    for (int i = 0; i < kFiles; ++i)
        Write(Full(L"burst\\a-rather-long-file-name-to-fill-the-buffer-" + std::to_wstring(i) + L".txt"), "x");
    sink_.OpenGate();
    // Allows a longer quiet time and limit, because the burst's notices arrive over many buffers.
    sink_.WaitForQuiet(1500, 60000);
    const size_t afterBurst = Seen().size();
    Write(Full(L"after.txt"), "x");
    sink_.WaitForQuiet();
    const std::vector<SeenNotice> seen = Seen();
    ASSERT_GT(seen.size(), afterBurst);
    // A file written after the burst must still be reported, last, which shows the reads were
    // re-issued.
    EXPECT_EQ(Rel(L"after.txt"), seen.back().path);
    EXPECT_GT(ReadDirChangesThread::Overflows(), overflows);
    // The storm is handed on once, after it ended, for a catch-up pass.
    EXPECT_EQ(1, sink_.LostReports());
    std::printf("[ burst   ] %d files created while the watcher was held, %zu notices delivered\n", kFiles,
                afterBurst);
}

// Stop must end the thread within 2 s. Reset drops the watcher so that TearDown does not stop it
// again.
TEST_F(WatcherTest, StopEndsTheThreadPromptly) {
    const DWORD start = GetTickCount();
    watcher_->StopWatcher();
    EXPECT_TRUE(watcher_->WaitForExit(5000));
    EXPECT_LT(GetTickCount() - start, 2000u);
    watcher_.Reset();
}

TEST(WatcherOpenTest, MissingRootRaisesTheAccessMessage) {
    // Q: is assumed not to exist. The sink and volume may be null because the thread never runs.
    ReadDirChangesThread watcher(L"Q:\\", nullptr, nullptr);
    try {
        watcher.OpenRoot();
        FAIL() << "no exception";
    } catch (const System::RootExceptionPtr& e) {
        // The access message must appear within the exception text.
        EXPECT_NE(std::wstring::npos, e.GetException()->Text().find(L"获取列表根文件夹目录权限失败"));
    }
}

}  // namespace
}  // namespace QOR40Lib::Monitor
