/*
 * Tests ListFile's reader and writer directly and, for each list file of the data folder, the load
 * and save behaviour they give the lists. StringReading and DamagedListFile feed bad bytes and
 * expect a failed reader or load with no exception and no allocation from a bogus count.
 * EveryListFile interrupts saves at several byte counts through FailAfter and checks that the old
 * file still loads. The UserLists tests check that one failing save leaves the other files
 * written, and which damaged files produce warnings.
 */
#include "ListFile.h"

#include "ListTestSupport.h"
#include "RegistryKey.h"
#include "Settings.h"
#include "TestTempDir.h"
#include "UserLists.h"

#include <gtest/gtest.h>

#include <functional>

namespace QOR40Lib::UserData {
namespace {

using Testing::FailAfter;
using Testing::FileExists;
using Testing::ReadBytes;
using Testing::TempDir;
using Testing::WriteBytes;
using AnyLibraryException = System::RootExceptionPtr;

// One input for String: the bytes, whether the reader must stay ok, and how many characters it
// then returns.
struct ReaderCase {
    const char* name;
    std::vector<BYTE> bytes;
    bool ok;
    size_t length;  // characters read when ok
};

class StringReading : public testing::TestWithParam<ReaderCase> {};

TEST_P(StringReading, CountsBeyondTheBytesFailWithoutAllocating) {
    const ReaderCase& c = GetParam();
    ByteReader in(c.bytes.data(), c.bytes.size(), 0);
    const std::wstring s = in.String();
    EXPECT_EQ(c.ok, in.Ok());
    // A failed read must return an empty string whatever length was claimed.
    EXPECT_EQ(c.ok ? c.length : 0, s.size());
}

// HugeCount claims nearly 4 GiB in an even byte count, so only the overflow-safe comparison with
// the two bytes left rejects it; CountCutShort is too short even for the u32 count.
INSTANTIATE_TEST_SUITE_P(
    ListFile, StringReading,
    testing::Values(ReaderCase{"Empty", {0, 0, 0, 0}, true, 0},
                    ReaderCase{"TwoChars", {4, 0, 0, 0, 'a', 0, 'b', 0}, true, 2},
                    ReaderCase{"OddCount", {3, 0, 0, 0, 'a', 0, 'b', 0}, false, 0},
                    ReaderCase{"CountPastEnd", {6, 0, 0, 0, 'a', 0, 'b', 0}, false, 0},
                    ReaderCase{"HugeCount", {0xF0, 0xFF, 0xFF, 0xFF, 'a', 0}, false, 0},
                    ReaderCase{"CountCutShort", {4, 0, 0}, false, 0}),
    [](const testing::TestParamInfo<ReaderCase>& p) { return std::string(p.param.name); });

TEST(ListFile, EntryCountsLargerThanTheFileFailBeforeAnythingIsRead) {
    const std::vector<BYTE> bytes(100, 0);
    // Position 20 of 100 bytes leaves 80, room for exactly two 40-byte items.
    ByteReader in(bytes.data(), bytes.size(), 20);
    EXPECT_TRUE(in.CanHold(2, 40));
    EXPECT_FALSE(in.CanHold(3, 40));
    EXPECT_FALSE(in.Ok()) << "the reader stays failed";
    // Once failed, the reader returns zero for every read.
    EXPECT_EQ(0u, in.U32());
}

TEST(ListFile, TemporaryKeepsTheDbEndingBesideTheFile) {
    EXPECT_EQ(L"C:\\Data\\picks.saving.db", SaveTempPath(L"C:\\Data\\picks.db"));
    // The only dot lies in a folder name, so the whole suffix is appended.
    EXPECT_EQ(L"C:\\Da.ta\\list.saving.db", SaveTempPath(L"C:\\Da.ta\\list"));
}

TEST(ListFile, ReplaceWritesTheNewBytesAndRemovesTheTemporary) {
    TempDir dir;
    const std::wstring file = dir.File(L"picks.db");
    WriteBytes(file, {1, 2, 3, 4, 5, 6});
    ReplaceFileContents(file, {9, 8});
    EXPECT_EQ((std::vector<BYTE>{9, 8}), ReadBytes(file));
    // The move used up the temporary.
    EXPECT_FALSE(FileExists(SaveTempPath(file)));
}

TEST(ListFile, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const std::wstring file = dir.File(L"ml.db");
    WriteBytes(file, {1, 2, 3});
    // The stream fails after 10 of the 100 bytes, and the exception must reach the caller.
    EXPECT_THROW(ReplaceFileContents(file, std::vector<BYTE>(100, 7), FailAfter(10)), AnyLibraryException);
    EXPECT_EQ((std::vector<BYTE>{1, 2, 3}), ReadBytes(file));
    // ReplaceFileContents deleted the partial temporary before rethrowing.
    EXPECT_FALSE(FileExists(SaveTempPath(file)));
}

TEST(ListFile, ATemporaryThatCannotBeCreatedRaisesAndKeepsTheOldFile) {
    TempDir dir;
    const std::wstring file = dir.File(L"lh.db");
    WriteBytes(file, {1, 2, 3});
    // A folder at the temporary's path makes creating it fail.
    ASSERT_TRUE(CreateDirectoryW(SaveTempPath(file).c_str(), nullptr));
    EXPECT_THROW(ReplaceFileContents(file, {4, 5}), AnyLibraryException);
    EXPECT_EQ((std::vector<BYTE>{1, 2, 3}), ReadBytes(file));
}

// One list file of the data folder: how a generation of its content is saved and recognised.
// Generation g holds g items, so each save writes a different, longer file.
struct ListFileCase {
    const char* name;
    const wchar_t* file;
    // Loads the file from the folder, changes the content to generation g and saves.
    std::function<void(const std::wstring& folder, int g, const TempStreamOpener& open)> saveGeneration;
    // Loads the file from the folder and returns its generation, or -1 when the load failed.
    std::function<int(const std::wstring& folder)> loadedGeneration;
};

std::wstring ItemName(int i) { return L"item" + std::to_wstring(i) + L".txt"; }

// A registry key of its own for the settings, removed at the end.
const std::wstring& SettingsKey() {
    static const std::wstring key = L"Software\\Brambleworth\\ZorvexListFileTest-" + std::to_wstring(GetCurrentProcessId());
    return key;
}

// Each case loads first so the list knows its path for Save, then clears so the saved generation
// holds exactly g items.
const ListFileCase kListFiles[] = {
    {"Favourites", L"picks.db",
     [](const std::wstring& folder, int g, const TempStreamOpener& open) {
         BlockedFolders blocked;
         Favourites list(blocked);
         list.Load(folder + L"\\picks.db");
         list.Clear();
         for (int i = 0; i < g; ++i) list.Use(ItemRef(ItemName(i), L"C:\\Docs", 1, 2, 3, Search::ItemFile), false);
         list.Save(open);
     },
     [](const std::wstring& folder) {
         BlockedFolders blocked;
         Favourites list(blocked);
         return list.Load(folder + L"\\picks.db") ? static_cast<int>(list.Count()) : -1;
     }},
    {"MonitorList", L"ml.db",
     [](const std::wstring& folder, int g, const TempStreamOpener& open) {
         BlockedFolders blocked;
         MonitorList list(blocked);
         list.Load(folder + L"\\ml.db");
         list.Clear();
         for (int i = 0; i < g; ++i) list.Add(ItemRef(ItemName(i), L"C:\\Docs", 1, 2, 3, Search::ItemFile));
         list.Save(open);
     },
     [](const std::wstring& folder) {
         BlockedFolders blocked;
         MonitorList list(blocked);
         return list.Load(folder + L"\\ml.db") ? static_cast<int>(list.Count()) : -1;
     }},
    {"LaunchHistory", L"lh.db",
     [](const std::wstring& folder, int g, const TempStreamOpener& open) {
         LaunchHistory list;
         list.Load(folder + L"\\lh.db");
         list.Clear();
         for (int i = 0; i < g; ++i) list.Add(std::to_wstring(i), L"C:\\Docs", ItemName(i));
         list.Save(open);
     },
     [](const std::wstring& folder) {
         LaunchHistory list;
         return list.Load(folder + L"\\lh.db") ? static_cast<int>(list.Count()) : -1;
     }},
    {"BlockedFolders", L"bfolders.db",
     [](const std::wstring& folder, int g, const TempStreamOpener& open) {
         BlockedFolders list;
         list.Load(folder + L"\\bfolders.db");
         list.UnblockAll();
         for (int i = 0; i < g; ++i) list.Block(L"C:\\Blocked" + std::to_wstring(i), BlockMusic, true);
         list.Save(open);
     },
     [](const std::wstring& folder) {
         BlockedFolders list;
         return list.Load(folder + L"\\bfolders.db") ? static_cast<int>(list.Snapshot(BlockAllRegions).size()) : -1;
     }},
    {"Options", L"options.db",
     [](const std::wstring& folder, int g, const TempStreamOpener& open) {
         Settings settings(folder, SettingsKey());
         settings.LoadOptions();
         // The generation is stored through SetTopRow and read back with TopRow(1) below.
         settings.Options().SetTopRow(1, g);
         settings.SaveOptions(open);
     },
     [](const std::wstring& folder) {
         Settings settings(folder, SettingsKey());
         settings.LoadOptions();
         return static_cast<int>(settings.Options().TopRow(1));
     }},
};

class EveryListFile : public testing::TestWithParam<ListFileCase> {
protected:
    // Removes the per-process settings key after each case, as the options case writes under it.
    ~EveryListFile() override { RegDeleteTreeW(HKEY_CURRENT_USER, SettingsKey().c_str()); }
    TempDir dir_;
};

TEST_P(EveryListFile, ASaveThatFailsPartWayLeavesTheOldFileLoadable) {
    const ListFileCase& c = GetParam();
    const std::wstring path = dir_.File(c.file);
    // Generation 3 is saved normally and becomes the file that every failed save must leave in
    // place.
    c.saveGeneration(dir_.Path(), 3, {});
    ASSERT_EQ(3, c.loadedGeneration(dir_.Path()));
    const std::vector<BYTE> saved = ReadBytes(path);
    // Fails after no bytes, 4, 40 and one byte short of the old size; generation 4 is longer, so
    // even the last never completes the write.
    for (LONGLONG written : {0LL, 4LL, 40LL, static_cast<LONGLONG>(saved.size()) - 1}) {
        EXPECT_THROW(c.saveGeneration(dir_.Path(), 4, FailAfter(written)), AnyLibraryException) << written;
        EXPECT_EQ(saved, ReadBytes(path)) << "after " << written << " bytes";
        EXPECT_FALSE(FileExists(SaveTempPath(path)));
        EXPECT_EQ(3, c.loadedGeneration(dir_.Path())) << "after " << written << " bytes";
    }
    // An uninterrupted save afterwards still succeeds, so no leftover temporary blocks it.
    c.saveGeneration(dir_.Path(), 4, {});
    EXPECT_EQ(4, c.loadedGeneration(dir_.Path()));
}

INSTANTIATE_TEST_SUITE_P(ListFile, EveryListFile, testing::ValuesIn(kListFiles),
                         [](const testing::TestParamInfo<ListFileCase>& p) { return std::string(p.param.name); });

TEST(UserListsTest, AFileThatCannotBeSavedDoesNotKeepTheOthersFromBeingSaved) {
    TempDir dir;
    UserLists lists;
    lists.LoadAll(dir.Path());
    lists.history.Add(L"report", L"C:\\Docs", L"report.txt");
    lists.favourites.Use(ItemRef(L"a.txt", L"C:\\Docs", 1, 2, 3, Search::ItemFile), true);
    lists.monitor.Add(ItemRef(L"b.txt", L"C:\\Docs", 1, 2, 3, Search::ItemFile));
    lists.blocked.Block(L"C:\\Private", BlockMusic, true);
    // A folder where the temporary of picks.db must go: that one save fails on its own.
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"picks.saving.db").c_str(), nullptr));
    // SaveAll reports the one failure but still writes the other files.
    EXPECT_FALSE(lists.SaveAll());
    // picks.db stays as LoadAll created it, empty.
    EXPECT_EQ(0u, ReadBytes(dir.File(L"picks.db")).size());

    UserLists reloaded;
    const UserLists::LoadResult result = reloaded.LoadAll(dir.Path());
    // Every file loads, the favourites from its empty file.
    EXPECT_TRUE(result.favourites && result.monitorList && result.launchHistory && result.blockedFolders);
    EXPECT_NE(nullptr, reloaded.history.Find(L"REPORT"));
    EXPECT_EQ(1u, reloaded.monitor.Count());
    EXPECT_EQ(1u, reloaded.blocked.Snapshot(BlockMusic).size());
    EXPECT_EQ(0u, reloaded.favourites.Count());
}

TEST(UserListsTest, DamagedFavouritesAndBlockedFoldersAreReportedAndADamagedMonitorListIsNot) {
    TempDir dir;
    for (const wchar_t* name : {L"picks.db", L"ml.db", L"lh.db", L"bfolders.db"})
        WriteBytes(dir.File(name), std::vector<BYTE>(60, 0xEE));
    UserLists lists;
    const UserLists::LoadResult result = lists.LoadAll(dir.Path());
    // Monitor list and history fail to load but give no warning; only blocked folders and
    // favourites are reported, in that order.
    EXPECT_FALSE(result.monitorList);
    EXPECT_FALSE(result.launchHistory);
    const std::vector<const wchar_t*> warnings = result.Warnings();
    ASSERT_EQ(2u, warnings.size());
    EXPECT_STREQ(L"Zorvex 在载入屏蔽文件夹时侦测到一个错误。\r\n\r\n屏蔽文件夹列表已经被重置。", warnings[0]);
    EXPECT_STREQ(L"Zorvex 在载入我的收藏时侦测到一个错误。\r\n\r\n我的收藏列表已经被重置。", warnings[1]);
    EXPECT_EQ(0u, lists.favourites.Count());
    EXPECT_EQ(1u, lists.favourites.UseCounter());

    // Empty files load as success, so replacing the damaged ones clears every warning.
    WriteBytes(dir.File(L"picks.db"), {});
    WriteBytes(dir.File(L"bfolders.db"), {});
    EXPECT_TRUE(lists.LoadAll(dir.Path()).Warnings().empty());
}

// The list files without checksum, each with one valid entry, and where their counts lie.
struct UncheckedFile {
    const char* name;
    const wchar_t* file;
    // Offset of the entry count in the header.
    size_t countOffset;
    // Offset of the first entry's string byte count, right after the header.
    size_t firstString;
    std::vector<BYTE> (*make)();
    // Loads path into a list holding one earlier entry; returns the load result and the count.
    std::pair<bool, size_t> (*load)(const std::wstring& path);
};

// Builds a one-entry picks.db of the given version with a 48-byte header: the version at 0, the
// count at 8 and the value 2 at 12.
std::vector<BYTE> PicksVersion(uint32_t version) {
    ByteWriter out(48);
    out.String(L"C:\\Docs");
    out.String(L"a.txt");
    for (int i = 0; i < 2; ++i) out.U32(1);
    out.U8(1);
    out.U8(FavOtherFile);
    for (int i = 0; i < 5; ++i) out.U32(1);
    out.PutU32At(0, version);
    out.PutU32At(8, 1);
    out.PutU32At(12, 2);
    return std::move(out.Bytes());
}

std::pair<bool, size_t> LoadFavourites(const std::wstring& path) {
    BlockedFolders blocked;
    Favourites list(blocked);
    // The earlier entry shows whether Load replaces the list: an intact load must leave one entry
    // and a damaged one none.
    list.Use(ItemRef(L"before.txt", L"C:\\", 0, 0, 0, Search::ItemFile), false);
    const bool ok = list.Load(path);
    return {ok, list.Count()};
}

// Files whose formats carry no checksum, so damage must be caught by the reader's bounds checks
// alone.
const UncheckedFile kUnchecked[] = {
    {"PicksVersion4", L"picks.db", 8, 48, [] { return PicksVersion(4); }, LoadFavourites},
    {"PicksVersion5", L"picks.db", 8, 48, [] { return PicksVersion(5); }, LoadFavourites},
    {"MonitorVersion1", L"ml.db", 8, 44,
     [] {
         ByteWriter out(44);
         out.String(L"C:\\Docs");
         out.String(L"a.txt");
         out.U32(1);
         out.U32(2);
         out.U8(1);
         out.U32(3);
         out.PutU32At(0, 1);
         out.PutU32At(8, 1);
         return std::move(out.Bytes());
     },
     [](const std::wstring& path) -> std::pair<bool, size_t> {
         BlockedFolders blocked;
         MonitorList list(blocked);
         list.Add(ItemRef(L"before.txt", L"C:\\", 0, 0, 0, Search::ItemFile));
         const bool ok = list.Load(path);
         return {ok, list.Count()};
     }},
    {"HistoryVersion0", L"lh.db", 4, 40,
     [] {
         ByteWriter out(40);
         out.String(L"A");
         out.String(L"C:\\DOCS");
         out.String(L"A.TXT");
         // Version 0: count at 4, version and checksum left zero.
         out.PutU32At(4, 1);
         return std::move(out.Bytes());
     },
     [](const std::wstring& path) -> std::pair<bool, size_t> {
         LaunchHistory list;
         list.Add(L"before", L"C:\\", L"x");
         const bool ok = list.Load(path);
         return {ok, list.Count()};
     }},
};

struct Damage {
    const char* name;
    void (*apply)(std::vector<BYTE>& bytes, const UncheckedFile& file);
};

// Overwrites a little-endian u32 in place, as ByteWriter::PutU32At does.
void PutU32(std::vector<BYTE>& b, size_t offset, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[offset + i] = static_cast<BYTE>(v >> (8 * i));
}

const Damage kDamages[] = {
    {"StringCountTooLarge", [](std::vector<BYTE>& b, const UncheckedFile& f) { PutU32(b, f.firstString, 0xFFFFFFF0); }},
    {"StringCountJustPastTheEnd",
     [](std::vector<BYTE>& b, const UncheckedFile& f) {
         // Claims two bytes more than follow the count itself: the 78-byte history image gets 36
         // at offset 40, with 34 bytes after the count.
         PutU32(b, f.firstString, static_cast<uint32_t>(b.size() - f.firstString - 2));
     }},
    {"OddByteCount", [](std::vector<BYTE>& b, const UncheckedFile& f) { PutU32(b, f.firstString, 5); }},
    {"TruncatedEntry", [](std::vector<BYTE>& b, const UncheckedFile&) { b.resize(b.size() - 3); }},
    {"EntryCountLargerThanTheFile", [](std::vector<BYTE>& b, const UncheckedFile& f) { PutU32(b, f.countOffset, 0x0FFFFFFF); }},
    {"EntryCountAllOnes", [](std::vector<BYTE>& b, const UncheckedFile& f) { PutU32(b, f.countOffset, 0xFFFFFFFF); }},
    {"HeaderCutShort", [](std::vector<BYTE>& b, const UncheckedFile& f) { b.resize(f.firstString - 1); }},
};

class DamagedListFile : public testing::TestWithParam<std::tuple<UncheckedFile, Damage>> {};

TEST_P(DamagedListFile, FailsCleanlyAndLeavesTheListEmpty) {
    const auto& [file, damage] = GetParam();
    TempDir dir;
    const std::wstring path = dir.File(file.file);
    std::vector<BYTE> bytes = file.make();
    WriteBytes(path, bytes);
    const auto intact = file.load(path);
    // The intact file must load and replace the earlier entry with its own, so the damage alone
    // makes the second load fail.
    ASSERT_TRUE(intact.first);
    ASSERT_EQ(1u, intact.second);

    damage.apply(bytes, file);
    WriteBytes(path, bytes);
    // Starts from values no load returns, so a thrown exception shows in the checks below.
    std::pair<bool, size_t> damaged{true, 99};
    EXPECT_NO_THROW(damaged = file.load(path));
    EXPECT_FALSE(damaged.first);
    EXPECT_EQ(0u, damaged.second);
}

INSTANTIATE_TEST_SUITE_P(ListFile, DamagedListFile,
                         testing::Combine(testing::ValuesIn(kUnchecked), testing::ValuesIn(kDamages)),
                         [](const testing::TestParamInfo<std::tuple<UncheckedFile, Damage>>& p) {
                             return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
                         });

}  // namespace
}  // namespace QOR40Lib::UserData
