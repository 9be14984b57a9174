// The search thread over the real search cache of the test volume T:, scanned for the test.
#include "SearchStart.h"
#include "SearchThread.h"

#include "DriveIndexHost.h"

#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QOR40Lib::Search {
namespace {

constexpr wchar_t kRoot[] = L"T:\\";
constexpr wchar_t kFolder[] = L"T:\\zvsearch";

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

void MakeFile(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
    DWORD written = 0;
    WriteFile(h, "zorvex", 6, &written, nullptr);
    CloseHandle(h);
}

TEST(SearchOverCache, FindsBrowsesAndBlocksOnTheScannedTestVolume) {
    if (GetDriveTypeW(kRoot) != DRIVE_FIXED) GTEST_SKIP() << "test drive T: is not mapped";
    QOR40Lib::Testing::TempDir::RemoveTree(kFolder);
    ASSERT_TRUE(CreateDirectoryW(kFolder, nullptr));
    ASSERT_TRUE(CreateDirectoryW((std::wstring(kFolder) + L"\\Tunes").c_str(), nullptr));
    MakeFile(std::wstring(kFolder) + L"\\Tunes\\zvsearch-song.mp3");
    MakeFile(std::wstring(kFolder) + L"\\zvsearch-notes.txt");

    QOR40Lib::Testing::TempDir data;
    Cache::DriveIndexHost host(data.Path());
    host.Open(nullptr, nullptr);
    std::vector<Cache::IndexedVolume*> volumes;
    host.SnapshotVolumes(volumes);
    for (Cache::IndexedVolume* v : volumes) {
        bool enable;
        {
            System::ScopedLock lock(v->lock);
            enable = std::wstring(v->rootPath) == kRoot;
        }
        v->SetEnabled(enable);
        host.SaveVolumeEnabled(*v);
    }
    host.RefreshAll();

    UserData::BlockedFolders blocked;
    OneSetSink sink;
    SearchThread thread(host, blocked, ClassFolders{}, sink);
    thread.Create();
    thread.Resume();
    auto run = [&](SearchMode mode, const wchar_t* text, int16_t order) {
        thread.StartSearch(PreparedSearch(mode, text, order).Request(1));
        return sink.Wait();
    };

    std::unique_ptr<ResultSet> set = run(ModeCustom, L"zvsearch-", SortName);
    ASSERT_EQ(2u, set->Count());
    EXPECT_STREQ(L"zvsearch-notes.txt", set->At(0)->name);
    EXPECT_STREQ(L"T:\\zvsearch", set->At(0)->folder);
    EXPECT_STREQ(L"zvsearch-song.mp3", set->At(1)->name);
    EXPECT_STREQ(L"T:\\zvsearch\\Tunes", set->At(1)->folder);
    EXPECT_EQ(1u, set->At(1)->size) << "6 bytes count 1 KB";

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
    blocked.Block(kFolder, UserData::BlockMusic, true);
    EXPECT_FALSE(findsSong()) << "blocked with its subfolders for music";

    thread.StopSearchThread();
    EXPECT_TRUE(thread.WaitForExit(20000));
    host.Close();
    QOR40Lib::Testing::TempDir::RemoveTree(kFolder);
}

}  // namespace
}  // namespace QOR40Lib::Search
