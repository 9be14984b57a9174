/*
 * Checks the monitor list against its rules: the 5000-entry cap and re-adding, the newest-first
 * display rows, removing, renaming and purging blocked entries, and the ml.db round trip. Each
 * test gets a fresh temporary directory, BlockedFolders and list from the fixture. MlFile builds
 * raw ml.db images by hand, so tests can set any version and header count.
 */
#include "MonitorList.h"

#include "ListTestSupport.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

namespace QOR40Lib::UserData {
namespace {

using Testing::TempDir;
using Testing::WriteBytes;

// Gives every test item size 3, modified 100 and created 50. These are the same values MlFile
// writes for each entry.
ItemRef File(const std::wstring& name, const std::wstring& folder = L"C:\\Docs") {
    return ItemRef(name, folder, 3, 100, 50, Search::ItemFile);
}

// The count is written as given, not taken from items, so a header can claim more entries than
// listed. The checksum is sealed only for version 2, as Parse expects.
std::vector<BYTE> MlFile(uint32_t version, uint32_t count, const std::vector<std::pair<std::wstring, std::wstring>>& items) {
    ByteWriter out(44);
    for (const auto& [folder, name] : items) {
        out.String(folder);
        out.String(name);
        out.U32(3);
        out.U32(100);
        out.U8(1);
        out.U32(50);
    }
    out.PutU32At(0, version);
    out.PutU32At(8, count);
    if (version == 2) out.SealChecksum(4, 8);
    return std::move(out.Bytes());
}

class MonitorListTest : public testing::Test {
protected:
    // blocked_ is declared before list_, so it is built before the list that holds a reference to
    // it.
    MonitorListTest() : list_(blocked_) {}
    std::wstring Path() const { return dir_.File(L"ml.db"); }

    TempDir dir_;
    BlockedFolders blocked_;
    MonitorList list_;
};

TEST_F(MonitorListTest, The5001stEntryDropsTheOldestAndReAddingMovesToTheEnd) {
    for (int i = 0; i < 5001; ++i) list_.Add(File(L"f" + std::to_wstring(i)));
    ASSERT_EQ(5000u, list_.Count());
    // Adding f5000 pushed f0 out, so f1 is now the oldest entry.
    EXPECT_EQ(L"f1", list_.Entry(0).name);
    EXPECT_EQ(L"f5000", list_.Entry(4999).name);

    // F10 in c:\docs matches f10 in C:\Docs without regard to case. f10 sat at index 9, so erasing
    // it moves f11 into index 9, and the new entry goes to index 4999. The count stays at 5000
    // with no pop.
    MonitorEntry& again = list_.Add(ItemRef(L"F10", L"c:\\docs", 9, 200, 60, Search::ItemFile));
    EXPECT_EQ(5000u, list_.Count());
    EXPECT_EQ(&again, &list_.Entry(4999));
    EXPECT_EQ(9u, again.size);
    // The entry is new, not the old one moved, so icon is back to its default of -1.
    EXPECT_EQ(-1, again.icon);
    EXPECT_EQ(4999, list_.Find(L"f10", L"C:\\DOCS"));
    EXPECT_EQ(L"f11", list_.Entry(9).name);
}

TEST_F(MonitorListTest, ShowsAtMostTheHundredNewestEntriesNewestFirst) {
    for (int i = 0; i < 150; ++i) list_.Add(File(L"f" + std::to_wstring(i)));
    EXPECT_EQ(100u, list_.ShownRows());
    // With 150 entries, row 0 maps to entry 149 and row 99 to entry 50.
    EXPECT_EQ(L"f149", list_.Row(0).name);
    EXPECT_EQ(L"f50", list_.Row(99).name);
    MonitorList few(blocked_);
    few.Add(File(L"only"));
    EXPECT_EQ(1u, few.ShownRows());
    EXPECT_EQ(0u, few.EntryOfRow(0));
}

TEST_F(MonitorListTest, ARemovedFolderMarksTheEntriesBelowIt) {
    list_.Add(File(L"a.txt", L"C:\\Work"));
    list_.Add(File(L"b.txt", L"C:\\Work\\Sub"));
    list_.Add(File(L"c.txt", L"C:\\Workshop"));
    list_.Add(ItemRef(L"Work", L"C:\\", 0, 0, 0, Search::ItemFolder));
    list_.Add(File(L"d.txt", L"C:\\"));
    // The expected kinds are a.txt 0 (below C:\Work), b.txt 0 (below it), c.txt 1 (C:\Workshop is
    // only a sibling), the Work folder 0 (matched by name) and d.txt 1.
    list_.MarkRemoved(L"work", L"C:\\", true, L"C:\\WORK");
    std::vector<uint8_t> kinds;
    for (size_t i = 0; i < list_.Count(); ++i) kinds.push_back(list_.Entry(i).kind);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 1, 0, 1}), kinds);
    list_.MarkRemoved(L"d.txt", L"C:\\", false, L"");
    list_.Compact();
    ASSERT_EQ(1u, list_.Count());
    EXPECT_EQ(L"c.txt", list_.Entry(0).name);
}

TEST_F(MonitorListTest, RenameFolderAndPurgeBlocked) {
    list_.Add(File(L"a.txt", L"C:\\Work"));
    list_.Add(File(L"b.txt", L"C:\\Work\\Sub"));
    list_.Add(File(L"c.txt", L"C:\\Other"));
    list_.RenameFolder(L"C:\\work", L"C:\\Job");
    EXPECT_EQ(L"C:\\Job", list_.Entry(0).folder);
    EXPECT_EQ(L"C:\\Job\\Sub", list_.Entry(1).folder);
    // A block with false covers C:\Job only, so b.txt in C:\Job\Sub survives. The C:\Other block
    // is for favourites, so it does not touch the monitor list.
    blocked_.Block(L"C:\\Job", BlockMonitorList, false);
    blocked_.Block(L"C:\\Other", BlockFavourites, true);
    list_.PurgeBlocked();
    list_.Compact();
    ASSERT_EQ(2u, list_.Count());
    EXPECT_EQ(L"b.txt", list_.Entry(0).name) << "this folder only";
}

TEST_F(MonitorListTest, SavedEntriesLoadBackInOrderWithTheirFields) {
    // Loading a path with no file yet succeeds, and it also records the path Save needs.
    ASSERT_TRUE(list_.Load(Path()));
    list_.Add(ItemRef(L"\u6587\u4ef6.txt", L"D:\\\u97f3\u4e50", 7, 1000, 900, Search::ItemFile));
    list_.Add(ItemRef(L"Dir", L"D:\\", 0, 2000, 1900, Search::ItemFolder));
    list_.Save();
    MonitorList loaded(blocked_);
    ASSERT_TRUE(loaded.Load(Path()));
    ASSERT_EQ(2u, loaded.Count());
    const MonitorEntry& e = loaded.Entry(0);
    EXPECT_EQ(L"\u6587\u4ef6.txt", e.name);
    EXPECT_EQ(L"D:\\\u97f3\u4e50", e.folder);
    EXPECT_EQ(7u, e.size);
    EXPECT_EQ(1000u, e.modified);
    EXPECT_EQ(900u, e.created);
    EXPECT_EQ(1, e.kind);
    EXPECT_EQ(2, loaded.Entry(1).kind);
}

TEST_F(MonitorListTest, VersionOneLoadsWithoutChecksumAndVersionTwoNeedsIt) {
    std::vector<BYTE> v1 = MlFile(1, 1, {{L"C:\\", L"a"}});
    // Byte 4 is the checksum slot. Putting junk there must not matter for version 1.
    v1[4] = 0x77;
    WriteBytes(Path(), v1);
    EXPECT_TRUE(list_.Load(Path()));
    EXPECT_EQ(1u, list_.Count());
    std::vector<BYTE> v2 = MlFile(2, 1, {{L"C:\\", L"a"}});
    // Flipping the last byte breaks the version 2 checksum. The failed load must also empty the
    // list that the version 1 load filled.
    v2[v2.size() - 1] ^= 1;
    WriteBytes(Path(), v2);
    EXPECT_FALSE(list_.Load(Path()));
    EXPECT_EQ(0u, list_.Count());
    WriteBytes(Path(), MlFile(3, 1, {{L"C:\\", L"a"}}));
    EXPECT_FALSE(list_.Load(Path()));
}

TEST_F(MonitorListTest, ACountAbove5000IsCutAndBlockedEntriesAreDropped) {
    std::vector<std::pair<std::wstring, std::wstring>> items;
    for (int i = 0; i < 5001; ++i) items.emplace_back(i % 2 ? L"C:\\Hidden" : L"C:\\Shown", L"f" + std::to_wstring(i));
    WriteBytes(Path(), MlFile(2, 5001, items));
    blocked_.Block(L"C:\\Hidden", BlockMonitorList, true);
    ASSERT_TRUE(list_.Load(Path()));
    // The count 5001 is cut to 5000, so f5000 is never read. The odd numbers in C:\Hidden are
    // blocked, which leaves the 2500 even ones, the last being f4998.
    EXPECT_EQ(2500u, list_.Count()) << "f0 to f4999 read, the odd ones blocked";
    EXPECT_EQ(L"f4998", list_.Entry(2499).name);
}

}  // namespace
}  // namespace QOR40Lib::UserData
