/*
 * Runs a real ChangeNotifier thread against a temporary folder and checks what reaches a recording
 * listener. SetUp builds folders that the filter must exclude and starts the thread. Each test
 * posts events, then calls Drain, whose marker arrives only after everything posted before it.
 * Delivered leaves out those markers, so each test counts only its own events.
 */
#include "ChangeNotifier.h"

#include "BlockedFolders.h"
#include "PathUtil.h"
#include "MonitorTestSupport.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QOR40Lib::Monitor {
namespace {

using QOR40Lib::Testing::TempDir;
using Monitor::Testing::RecordingListener;

class ChangeNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const wchar_t* folder : {L"Windows", L"Recent", L"Hidden", L"Blocked", L"Blocked\\Sub", L"Other"})
            CreateDirectoryW(Path(folder).c_str(), nullptr);
        SetFileAttributesW(Path(L"Hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
        // Blocking Blocked for the monitor list also drops its subtree (Blocked\Sub\b.txt).
        // Blocking Other only for custom search does not stop its events.
        blocked_.Block(Path(L"Blocked"), UserData::BlockMonitorList, true);
        blocked_.Block(Path(L"Other"), UserData::BlockCustomSearch, true);
        // The listener and filter are set before Create and Resume, because the notifier needs
        // both before its thread starts.
        notifier_.SetListener(&listener_);
        notifier_.SetFilter(ChangeEventFilter(
            {Path(L"Windows"), Path(L"Recent"), Path(L"NTUSER.DAT")}, &blocked_));
        notifier_.Create();
        notifier_.Resume();
    }

    void TearDown() override {
        // If the thread does not end, the 10-second wait fails the test instead of hanging it.
        notifier_.StopNotifier();
        EXPECT_TRUE(notifier_.WaitForExit(10000));
    }

    std::wstring Path(const wchar_t* relative) const { return dir_.File(relative); }

    void CreateFileAt(const wchar_t* relative, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
        // CREATE_ALWAYS applies the given attributes, so hidden and system cases get them at
        // creation. The handle closes when h leaves scope.
        System::HandleHolder h(CreateFileW(Path(relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, attributes, nullptr));
        ASSERT_TRUE(h.IsValid()) << relative;
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h.Get(), "hello", 5, &written, nullptr));
    }

    // Posts a rename, which is never filtered, and waits until it arrives: everything posted
    // before it has then been processed.
    void Drain() {
        // Each call numbers its marker, so a later Drain cannot match the line of an earlier one.
        const std::wstring marker = L"\\drain-" + std::to_wstring(++drains_);
        notifier_.PostRenamed(dir_.Path() + marker + L"-old", dir_.Path() + marker, 0);
        ASSERT_TRUE(listener_.WaitForLineEnding(marker, 10000));
    }

    // The recorded lines without the drain markers.
    std::vector<std::wstring> Delivered() {
        std::vector<std::wstring> lines;
        for (const std::wstring& line : listener_.Lines())
            if (line.find(L"\\drain-") == std::wstring::npos) lines.push_back(line);
        return lines;
    }

    TempDir dir_;
    UserData::BlockedFolders blocked_;
    RecordingListener listener_;
    // Declared last, so it is destroyed before the listener, the blocked folders and the temporary
    // folder it points to.
    ChangeNotifier notifier_;
    int drains_ = 0;
};

struct AddedCase {
    const wchar_t* relative;
    DWORD attributes;
    bool delivered;
};

class AddedEventFilterTest : public ChangeNotifierTest,
                             public ::testing::WithParamInterface<AddedCase> {};

TEST_P(AddedEventFilterTest, DeliversOnlyItemsTheUserCaresAbout) {
    const AddedCase& c = GetParam();
    CreateFileAt(c.relative, c.attributes);
    std::wstring folder, name;
    System::PathUtil::SplitPath(Path(c.relative), folder, name);
    // Attributes are posted as 0, so the hidden and system cases are judged by what the notifier
    // finds on disk.
    notifier_.PostAdded(folder, name, 0);
    Drain();
    EXPECT_EQ(c.delivered ? 1u : 0u, Delivered().size()) << c.relative;
}

// File types are matched with case ignored (Layout.Bin). Windows and Recent are the filter's
// excluded folders. Hidden\inner.txt is dropped because of its folder's attribute.
INSTANTIATE_TEST_SUITE_P(
    Files, AddedEventFilterTest,
    ::testing::Values(AddedCase{L"notes.txt", FILE_ATTRIBUTE_NORMAL, true},
                      AddedCase{L"cache.tmp", FILE_ATTRIBUTE_NORMAL, false},
                      AddedCase{L"setup.ins", FILE_ATTRIBUTE_NORMAL, false},
                      AddedCase{L"x.dll", FILE_ATTRIBUTE_NORMAL, false},
                      AddedCase{L"Layout.Bin", FILE_ATTRIBUTE_NORMAL, false},
                      AddedCase{L"archive.tar.cab", FILE_ATTRIBUTE_NORMAL, false},
                      AddedCase{L"Windows\\readme.txt", FILE_ATTRIBUTE_NORMAL, false},
                      AddedCase{L"Recent\\notes.lnk", FILE_ATTRIBUTE_NORMAL, false},
                      AddedCase{L"secret.txt", FILE_ATTRIBUTE_HIDDEN, false},
                      AddedCase{L"boot.txt", FILE_ATTRIBUTE_SYSTEM, false},
                      AddedCase{L"Hidden\\inner.txt", FILE_ATTRIBUTE_NORMAL, false},
                      AddedCase{L"Blocked\\a.txt", FILE_ATTRIBUTE_NORMAL, false},
                      AddedCase{L"Blocked\\Sub\\b.txt", FILE_ATTRIBUTE_NORMAL, false},
                      AddedCase{L"Other\\c.txt", FILE_ATTRIBUTE_NORMAL, true}));

TEST_F(ChangeNotifierTest, FolderNamedLikeATemporaryFileIsDelivered) {
    // kFolderAttributes marks Build.tmp as a folder, and the temporary-file rule applies only to
    // files.
    CreateDirectoryW(Path(L"Build.tmp").c_str(), nullptr);
    notifier_.PostAdded(dir_.Path(), L"Build.tmp", kFolderAttributes);
    Drain();
    EXPECT_EQ(1u, Delivered().size());
}

TEST_F(ChangeNotifierTest, AddedItemIsDeliveredInItsStoredCase) {
    CreateFileAt(L"Notes.txt");
    // The name is posted in upper case, but the line carries Notes.txt, the case stored on disk.
    notifier_.PostAdded(dir_.Path(), L"NOTES.TXT", 0);
    Drain();
    const std::vector<std::wstring> lines = Delivered();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::wstring::npos, lines[0].find(L"\\Notes.txt Notes.txt")) << lines[0];
}

TEST_F(ChangeNotifierTest, ItemThatVanishedBeforeProcessingIsDropped) {
    CreateFileAt(L"brief.txt");
    notifier_.PostAdded(dir_.Path(), L"brief.txt", 0);
    // gone.txt never exists, so its modified event is dropped too.
    notifier_.PostModified(Path(L"gone.txt"), 0);
    DeleteFileW(Path(L"brief.txt").c_str());
    Drain();
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(ChangeNotifierTest, ModifiedFileCarriesItsFindData) {
    CreateFileAt(L"report.txt");
    notifier_.PostModified(Path(L"report.txt"), 0);
    Drain();
    const std::vector<std::wstring> lines = Delivered();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"modified " + Path(L"report.txt") + L" 5", lines[0]);
}

TEST_F(ChangeNotifierTest, RemovalIsNotCheckedForAttributesButForTypeAndBlocking) {
    // secret.txt arrives despite FILE_ATTRIBUTE_HIDDEN (2, the line's last field). cache.tmp is
    // dropped by type, Blocked\a.txt by blocking, and Windows\old by the excluded folder.
    notifier_.PostRemoved(Path(L"secret.txt"), FILE_ATTRIBUTE_HIDDEN);
    notifier_.PostRemoved(Path(L"Hidden\\inner.txt"), 0);
    notifier_.PostRemoved(Path(L"cache.tmp"), 0);
    notifier_.PostRemoved(Path(L"Blocked\\a.txt"), 0);
    notifier_.PostRemoved(Path(L"Windows\\old"), kFolderAttributes);
    Drain();
    const std::vector<std::wstring> expected = {
        L"removed " + Path(L"secret.txt") + L" 2",
        L"removed " + Path(L"Hidden\\inner.txt") + L" 0",
    };
    EXPECT_EQ(expected, Delivered());
}

TEST_F(ChangeNotifierTest, RenameIsAlwaysDeliveredWithTheNewPathInStoredCase) {
    CreateFileAt(L"Hidden\\Plugin.DLL", FILE_ATTRIBUTE_HIDDEN);
    // The hidden .dll is still delivered, and its path appears in the case stored on disk rather
    // than the posted lower case.
    notifier_.PostRenamed(Path(L"Hidden\\old.dll"), Path(L"hidden\\plugin.dll"), 0);
    Drain();
    const std::vector<std::wstring> lines = Delivered();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::wstring::npos, lines[0].find(L"\\Hidden\\Plugin.DLL")) << lines[0];
}

TEST_F(ChangeNotifierTest, BusyListenerGetsTheSameCallAgain) {
    CreateFileAt(L"notes.txt");
    // The listener records the call it refuses, then the notifier repeats it after its one-second
    // retry.
    listener_.busyAnswers = 1;
    notifier_.PostAdded(dir_.Path(), L"notes.txt", 0);
    Drain();
    const std::vector<std::wstring> lines = Delivered();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(lines[0], lines[1]);
}

TEST_F(ChangeNotifierTest, StopEndsTheRetriesOfABusyListener) {
    listener_.alwaysBusy = true;
    notifier_.PostRemoved(Path(L"a.txt"), 0);
    notifier_.PostRemoved(Path(L"b.txt"), 0);
    // Once a.txt has arrived, the thread is inside its retry loop when StopNotifier runs.
    ASSERT_TRUE(listener_.WaitForLineEnding(L"a.txt 0", 10000));
    notifier_.StopNotifier();
    ASSERT_TRUE(notifier_.WaitForExit(5000));
    // b.txt was queued behind a.txt, so stopping during a.txt's retries drops it.
    for (const std::wstring& line : listener_.Lines()) EXPECT_EQ(std::wstring::npos, line.find(L"b.txt"));
}

}  // namespace
}  // namespace QOR40Lib::Monitor
