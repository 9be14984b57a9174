/*
 * Tests the favourites list by driving Use, Pin, MoveBefore, Prune, RenameFolder and Load/Save,
 * and by checking the records, the use counter and the saved bytes. A FixedClock supplies the time
 * and BlockedFolders supplies the excluded folders. Some tests start from a missing file, where
 * Load succeeds with an empty list. Others write a file with PicksFile first, so the categories,
 * groups and position keys that sorting and pruning use can be set directly. Prune and
 * PurgeBlocked mark records, and Compact removes them.
 */
#include "Favourites.h"

#include "Checksum.h"
#include "ListTestSupport.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace QOR40Lib::UserData {
namespace {

using Testing::FixedClock;
using Testing::ReadBytes;
using Testing::TempDir;
using Testing::WriteBytes;

// Start time for the fixed clock; a record first used at this time stores it as its added field.
constexpr LONGLONG kT0 = 1700000000;

// A file of 5 KB, modified 100 and created 50; the save test finds the 5 and the 100 in the
// written record.
ItemRef File(const wchar_t* name, const wchar_t* folder = L"C:\\Docs") {
    return ItemRef(name, folder, 5, 100, 50, Search::ItemFile);
}
ItemRef Folder(const wchar_t* name, const wchar_t* folder = L"C:\\Docs") {
    return ItemRef(name, folder, 0, 100, 50, Search::ItemFolder);
}

// Reads four bytes in host order through memcpy, so offsets need no alignment.
uint32_t U32At(const std::vector<BYTE>& b, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// A record as a test file stores it.
struct StoredRecord {
    std::wstring folder;
    std::wstring name;
    uint8_t kind;
    uint8_t flags;
    uint32_t position;
    uint32_t added = 0;
    uint32_t lastUse = 1;
};

// Builds a stored list: 48 header bytes with the version at 0, the checksum at 4, the record count
// at 8 and the use counter at 12. Each record follows as folder, name, size, modified, kind,
// flags, added, first use, last use, uses and position. Only version 6 is sealed, with the
// checksum at 4 covering the bytes from 8 to the end, as the save test checks.
std::vector<BYTE> PicksFile(uint32_t version, uint32_t counter, const std::vector<StoredRecord>& records) {
    ByteWriter out(48);
    for (const StoredRecord& r : records) {
        out.String(r.folder);
        out.String(r.name);
        out.U32(7);     // size
        out.U32(1234);  // modified
        out.U8(r.kind);
        out.U8(r.flags);
        out.U32(r.added);
        out.U32(1);  // first use
        out.U32(r.lastUse);
        out.U32(1);  // uses
        out.U32(r.position);
    }
    out.PutU32At(0, version);
    out.PutU32At(8, static_cast<uint32_t>(records.size()));
    out.PutU32At(12, counter);
    if (version == 6) out.SealChecksum(4, 8);
    return std::move(out.Bytes());
}

class FavouritesTest : public testing::Test {
protected:
    // list_ keeps references to clock_ and blocked_, which are declared before it and so are built
    // before it.
    FavouritesTest() : clock_(kT0), list_(blocked_, clock_) {}

    void LoadFile(const std::vector<BYTE>& bytes) {
        WriteBytes(Path(), bytes);
        ASSERT_TRUE(list_.Load(Path()));
    }
    // In tests that call Load without writing, no file exists at this path, and Load still returns
    // true.
    std::wstring Path() const { return dir_.File(L"picks.db"); }
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (size_t i = 0; i < list_.Count(); ++i) names.push_back(list_.Record(i).name);
        return names;
    }

    TempDir dir_;
    FixedClock clock_;
    BlockedFolders blocked_;
    Favourites list_;
};

// Counter trace: a.txt takes 1, b.txt takes 2, and A.TXT in c:\docs takes 3. Names and folders
// match without regard to case, so the third use goes to record 0, giving 2 uses, first use 1,
// last use 3 and a next counter of 4.
TEST_F(FavouritesTest, UsingTheSameFileTwiceCountsTwoUsesAndStoresThem) {
    ASSERT_TRUE(list_.Load(Path()));
    EXPECT_EQ(0, list_.Use(File(L"a.txt"), false));
    list_.Use(File(L"b.txt"), false);
    EXPECT_EQ(0, list_.Use(File(L"A.TXT", L"c:\\docs"), false));
    const FavouriteRecord& r = list_.Record(0);
    EXPECT_EQ(2u, r.uses);
    EXPECT_EQ(1u, r.firstUse);
    EXPECT_EQ(3u, r.lastUse);
    EXPECT_EQ(4u, list_.UseCounter());
    EXPECT_EQ(static_cast<uint32_t>(kT0), r.added);
    EXPECT_EQ(-1, r.icon);

    list_.Save();
    const std::vector<BYTE> b = ReadBytes(Path());
    EXPECT_EQ(6u, U32At(b, 0));
    EXPECT_EQ(DB::Checksum(b.data() + 8, b.size() - 8), U32At(b, 4));
    EXPECT_EQ(2u, U32At(b, 8));
    EXPECT_EQ(4u, U32At(b, 12));
    // Header bytes 16 to 47 are written as zeros.
    for (size_t i = 16; i < 48; ++i) EXPECT_EQ(0, b[i]) << i;
    // First entry: folder "C:\Docs" (14 bytes), name "a.txt" (10 bytes), then the fields.
    EXPECT_EQ(14u, U32At(b, 48));
    // Strings are a 32-bit byte length followed by the UTF-16 text with no terminator: 7
    // characters give 14 bytes.
    EXPECT_EQ(0, std::memcmp(b.data() + 52, L"C:\\Docs", 14));
    EXPECT_EQ(10u, U32At(b, 66));
    // The name length sits at 48 + 4 + 14 = 66, so the fixed fields start at 66 + 4 + 10 = 80.
    const size_t fields = 70 + 10;
    EXPECT_EQ(5u, U32At(b, fields));        // size
    EXPECT_EQ(100u, U32At(b, fields + 4));  // modified
    EXPECT_EQ(1, b[fields + 8]);            // kind
    // The flags byte holds the category.
    EXPECT_EQ(FavOtherFile, b[fields + 9]);
    EXPECT_EQ(static_cast<uint32_t>(kT0), U32At(b, fields + 10));
    EXPECT_EQ(1u, U32At(b, fields + 14));   // first use
    EXPECT_EQ(3u, U32At(b, fields + 18));   // last use
    EXPECT_EQ(2u, U32At(b, fields + 22));   // uses
    EXPECT_EQ(1u, U32At(b, fields + 26));   // position: first use (other files)

    // A second list loaded from the saved file gets the same counter and use count back.
    Favourites reloaded(blocked_, clock_);
    ASSERT_TRUE(reloaded.Load(Path()));
    EXPECT_EQ(4u, reloaded.UseCounter());
    const int i = reloaded.Find(L"a.txt", L"C:\\Docs");
    ASSERT_GE(i, 0);
    EXPECT_EQ(2u, reloaded.Record(static_cast<size_t>(i)).uses);
}

struct CategoryCase {
    const wchar_t* name;
    const wchar_t* folder;
    Search::ItemKind kind;
    uint8_t category;
    int group;
};

class Category : public testing::TestWithParam<CategoryCase> {};

// The category comes from the item. Its group comes from the flags alone, and setting FavPinned
// forces group 1 whatever the category.
TEST_P(Category, ComesFromTheKindAndTheExtension) {
    const CategoryCase& c = GetParam();
    const ItemRef item(c.name, c.folder, 0, 0, 0, c.kind);
    EXPECT_EQ(c.category, FavouriteCategory(item));
    FavouriteRecord r;
    r.flags = c.category;
    EXPECT_EQ(c.group, FavouriteGroup(r));
    r.flags |= FavPinned;
    EXPECT_EQ(1, FavouriteGroup(r));
}

// Extensions match without regard to case (.Js, .DIVX). A bare mp3 with no dot, or a trailing dot,
// counts as an other file. A folder with an empty name is a drive root.
INSTANTIATE_TEST_SUITE_P(
    Favourites, Category,
    testing::Values(CategoryCase{L"", L"C:\\", Search::ItemFolder, FavDriveRoot, 2},
                    CategoryCase{L"Docs", L"C:\\", Search::ItemFolder, FavFolder, 6},
                    CategoryCase{L"setup.exe", L"C:\\", Search::ItemFile, FavProgram, 3},
                    CategoryCase{L"run.Js", L"C:\\", Search::ItemFile, FavProgram, 3},
                    CategoryCase{L"song.mp3", L"C:\\", Search::ItemFile, FavMedia, 5},
                    CategoryCase{L"film.DIVX", L"C:\\", Search::ItemFile, FavMedia, 5},
                    CategoryCase{L"mp3", L"C:\\", Search::ItemFile, FavOtherFile, 4},
                    CategoryCase{L"notes.txt", L"C:\\", Search::ItemFile, FavOtherFile, 4},
                    CategoryCase{L"trailing.", L"C:\\", Search::ItemFile, FavOtherFile, 4}));

TEST_F(FavouritesTest, MediaKeysFollowTheLastUseAndProgramKeysStayAtTheFirst) {
    ASSERT_TRUE(list_.Load(Path()));
    list_.Use(File(L"song.mp3"), false);   // counter 1
    list_.Use(File(L"tool.exe"), false);   // counter 2
    list_.Use(File(L"other.bin"), false);  // counter 3
    list_.Use(File(L"song.mp3"), false);   // counter 4
    list_.Use(File(L"tool.exe"), false);   // counter 5
    EXPECT_EQ(4u, list_.Record(static_cast<size_t>(list_.Find(L"song.mp3", L"C:\\Docs"))).position);
    EXPECT_EQ(2u, list_.Record(static_cast<size_t>(list_.Find(L"tool.exe", L"C:\\Docs"))).position);
    list_.Use(Folder(L"", L"Z:\\"), false);
    list_.Use(Folder(L"", L"a:\\"), false);
    EXPECT_EQ(1u, list_.Record(static_cast<size_t>(list_.Find(L"", L"Z:\\"))).position);
    EXPECT_EQ(26u, list_.Record(static_cast<size_t>(list_.Find(L"", L"A:\\"))).position);
}

TEST_F(FavouritesTest, DisplayOrderPutsFoldersFirstAndPinnedLastWithKeysAscending) {
    ASSERT_TRUE(list_.Load(Path()));
    for (const wchar_t* name : {L"b.txt", L"song.mp3", L"tool.exe", L"a.txt"}) list_.Use(File(name), false);
    list_.Use(Folder(L"Sub"), false);
    list_.Use(Folder(L"", L"D:\\"), false);
    list_.Sort();
    list_.Pin(list_.Find(L"b.txt", L"C:\\Docs"));
    list_.Sort();
    EXPECT_EQ((std::vector<std::wstring>{L"Sub", L"song.mp3", L"a.txt", L"tool.exe", L"", L"b.txt"}), Names());
    const int pinned = list_.Find(L"b.txt", L"C:\\Docs");
    EXPECT_EQ(FavOtherFile | FavPinned, list_.Record(static_cast<size_t>(pinned)).flags);
    EXPECT_EQ(7u, list_.Record(static_cast<size_t>(pinned)).position) << "pinned at the use counter";
    list_.Unpin(pinned);
    EXPECT_EQ(1u, list_.Record(static_cast<size_t>(pinned)).position) << "back to its first use";
    EXPECT_EQ(FavOtherFile, list_.Record(static_cast<size_t>(pinned)).flags);
}

// Sub, a folder, sorts to index 0. c.txt then follows a.txt and b.txt among the other files, at
// index 3.
TEST_F(FavouritesTest, UseWithResortReturnsTheIndexAfterSorting) {
    ASSERT_TRUE(list_.Load(Path()));
    list_.Use(File(L"a.txt"), true);
    list_.Use(File(L"b.txt"), true);
    const int i = list_.Use(Folder(L"Sub"), true);
    EXPECT_EQ(0, i);
    EXPECT_EQ(L"Sub", list_.Record(0).name);
    const int j = list_.Use(File(L"c.txt"), true);
    ASSERT_GE(j, 0);
    EXPECT_EQ(L"c.txt", list_.Record(static_cast<size_t>(j)).name);
    EXPECT_EQ(3, j);
}

// The block covers subfolders and ignores case. The refused use leaves the count at 1 and the
// counter at 2, and the calls below with -1 change nothing.
TEST_F(FavouritesTest, UseOfAnItemInABlockedFolderReturnsMinusOneAndChangesNothing) {
    ASSERT_TRUE(list_.Load(Path()));
    list_.Use(File(L"a.txt"), true);
    blocked_.Block(L"C:\\Private", BlockFavourites, true);
    EXPECT_EQ(-1, list_.Use(File(L"x.txt", L"C:\\Private\\Sub"), true));
    EXPECT_EQ(-1, list_.Use(File(L"x.txt", L"c:\\private"), false));
    EXPECT_EQ(1u, list_.Count());
    EXPECT_EQ(2u, list_.UseCounter());
    // Callers that go on with the returned index change nothing.
    list_.Pin(-1);
    list_.MoveBefore(-1, 0);
    list_.Remove(-1);
    list_.Unpin(-1);
    EXPECT_EQ(FavOtherFile, list_.Record(0).flags);
    EXPECT_EQ(2u, list_.UseCounter());
    blocked_.Block(L"C:\\Private", BlockMusic, true);
    // Without a resort the new record is appended after a.txt, at index 1.
    EXPECT_EQ(1, list_.Use(File(L"x.txt", L"C:\\Other"), false)) << "only the favourites region counts";
}

// Move cases over a folder F (its own group, index 0) and the other files A, B, C, D at
// indexes 1 to 4 with keys 10, 20, 30, 40.
struct MoveCase {
    const char* name;
    int moved;
    int target;
    std::vector<std::wstring> order;  // after the move and a sort
    bool placed;
    uint32_t counter = 50;            // the use counter before
    uint32_t counterAfter = 50;
};

class MoveBefore : public testing::TestWithParam<MoveCase> {};

TEST_P(MoveBefore, MovesWithinTheGroup) {
    const MoveCase& c = GetParam();
    TempDir dir;
    FixedClock clock(kT0);
    BlockedFolders blocked;
    Favourites list(blocked, clock);
    // Each record is given as folder, name, kind (2 folder, 1 file), flags and position.
    WriteBytes(dir.File(L"picks.db"), PicksFile(6, c.counter,
                                                {{L"C:\\", L"F", 2, FavFolder, 1},
                                                 {L"C:\\", L"A", 1, FavOtherFile, 10},
                                                 {L"C:\\", L"B", 1, FavOtherFile, 20},
                                                 {L"C:\\", L"C", 1, FavOtherFile, 30},
                                                 {L"C:\\", L"D", 1, FavOtherFile, 40}}));
    ASSERT_TRUE(list.Load(dir.File(L"picks.db")));
    const std::wstring movedName = list.Record(static_cast<size_t>(c.moved)).name;
    list.MoveBefore(c.moved, c.target);
    list.Sort();
    std::vector<std::wstring> names;
    // Index 0 holds F, whose group sorts first, so only the other files are compared.
    for (size_t i = 1; i < list.Count(); ++i) names.push_back(list.Record(i).name);
    EXPECT_EQ(c.order, names);
    EXPECT_EQ(L"F", list.Record(0).name);
    const FavouriteRecord& moved = list.Record(static_cast<size_t>(list.Find(movedName, L"C:\\")));
    EXPECT_EQ(c.placed, (moved.flags & FavPlacedByHand) != 0);
    EXPECT_EQ(c.counterAfter, list.UseCounter());
    // Keys must stay in order after the move and the sort.
    uint32_t previous = 0;
    for (size_t i = 1; i < list.Count(); ++i) {
        EXPECT_LE(previous, list.Record(i).position);
        previous = list.Record(i).position;
    }
}

// A target in another group, or at the group's first record, means the top of the group. Moving
// forward lands after the target, as A onto C gives B, C, A, D. Moving back lands before it, as D
// onto B gives A, D, B, C. Moving onto the last record takes the counter, 50, and raises it to 51.
// A record that is already in place gets no flag, and low counters are raised past the new keys
// (25 to 33, 5 to 14).
INSTANTIATE_TEST_SUITE_P(
    Favourites, MoveBefore,
    testing::Values(
        MoveCase{"BelowAllFromTheMiddle", 3, -1, {L"C", L"A", L"B", L"D"}, true},
        MoveCase{"BelowAllWhenAlreadyFirst", 1, -1, {L"A", L"B", L"C", L"D"}, false},
        MoveCase{"OntoAnotherGroupIsBelowAll", 2, 0, {L"B", L"A", L"C", L"D"}, true},
        MoveCase{"OntoTheGroupsFirstIsBelowAll", 2, 1, {L"B", L"A", L"C", L"D"}, true},
        MoveCase{"OntoTheLastTakesTheUseCounter", 1, 4, {L"B", L"C", L"D", L"A"}, true, 50, 51},
        MoveCase{"OntoTheLastWhenAlreadyLast", 4, 4, {L"A", L"B", L"C", L"D"}, false},
        MoveCase{"ForwardOntoAMiddleRecord", 1, 3, {L"B", L"C", L"A", L"D"}, true},
        MoveCase{"BackOntoAMiddleRecord", 4, 2, {L"A", L"D", L"B", L"C"}, true},
        MoveCase{"KeysPastTheCounterRaiseIt", 1, 3, {L"B", L"C", L"A", L"D"}, true, 25, 33},
        MoveCase{"BelowAllRaisesALowCounter", 3, -1, {L"C", L"A", L"B", L"D"}, true, 5, 14},
        MoveCase{"OntoItself", 3, 3, {L"A", L"B", L"C", L"D"}, false},
        MoveCase{"OntoItselfInTheMiddle", 2, 2, {L"A", L"B", L"C", L"D"}, false}),
    [](const testing::TestParamInfo<MoveCase>& p) { return std::string(p.param.name); });

// Prune per category: `count` records older than the threshold keep `keep` of them, losing
// the least recently used first; records at the threshold are never counted.
struct PruneCase {
    const char* name;
    // The threshold is in seconds of clock time since the records were added.
    const wchar_t* extension;  // null: folders; L"" drive roots
    unsigned count;
    unsigned keep;
    LONGLONG threshold;
};

class PruneByCategory : public testing::TestWithParam<PruneCase> {};

// Builds item i of a case. Drive roots take the letter A + i, so 26 of them cover A to Z. name and
// folder are returned so a later Find can use them.
ItemRef PruneItem(const PruneCase& c, unsigned i, std::wstring& name, std::wstring& folder) {
    folder = L"C:\\";
    Search::ItemKind kind = Search::ItemFile;
    if (!c.extension) {
        name = L"F" + std::to_wstring(i);
        kind = Search::ItemFolder;
    } else if (*c.extension == L'\0') {
        name.clear();
        folder = std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":\\";
        kind = Search::ItemFolder;
    } else {
        name = L"f" + std::to_wstring(i) + c.extension;
    }
    return ItemRef(name, folder, 0, 0, 0, kind);
}

TEST_P(PruneByCategory, KeepsTheQuotaOfOldRecords) {
    const PruneCase& c = GetParam();
    // Each round uses a fresh list, once at the threshold and once one second past it.
    for (LONGLONG age : {c.threshold, c.threshold + 1}) {
        TempDir dir;
        FixedClock clock(kT0);
        BlockedFolders blocked;
        Favourites list(blocked, clock);
        ASSERT_TRUE(list.Load(dir.File(L"picks.db")));
        std::wstring name, folder;
        for (unsigned i = 0; i < c.count; ++i) list.Use(PruneItem(c, i, name, folder), false);
        clock.Set(kT0 + age);
        const bool forgets = age > c.threshold && c.keep < c.count;
        // Prune(true) removes records at once and reports whether any were forgotten.
        EXPECT_EQ(forgets, list.Prune(true)) << "age " << age;
        EXPECT_EQ(forgets ? c.keep : c.count, list.Count()) << "age " << age;
        PruneItem(c, 0, name, folder);
        // Item 0 was used first, so it is the least recently used one and the first to go.
        EXPECT_EQ(forgets, list.Find(name, folder) < 0) << "the least recently used goes first";
    }
}

// Programs have a threshold of 172800 seconds; the other categories have 600. Drive roots are
// never pruned.
INSTANTIATE_TEST_SUITE_P(Favourites, PruneByCategory,
                         testing::Values(PruneCase{"Folders", nullptr, 11, 10, 600},
                                         PruneCase{"Media", L".mp3", 16, 15, 600},
                                         PruneCase{"Programs", L".exe", 26, 25, 172800},
                                         PruneCase{"OtherFiles", L".txt", 11, 10, 600},
                                         PruneCase{"DriveRootsNever", L"", 26, 26, 600}),
                         [](const testing::TestParamInfo<PruneCase>& p) { return std::string(p.param.name); });

// Old0 to Old10 and Pinned are added at kT0, and New at kT0 + 700. Pruning at kT0 + 1000 makes the
// eleven Old folders 1000 seconds old, past 600, while New is only 300.
TEST_F(FavouritesTest, PruneKeepsTenOfElevenOldFoldersAndNeverANewOne) {
    ASSERT_TRUE(list_.Load(Path()));
    std::vector<std::wstring> names;
    for (int i = 0; i < 11; ++i) names.push_back(L"Old" + std::to_wstring(i));
    for (const std::wstring& n : names) list_.Use(Folder(n.c_str()), false);
    // Old5 is used often, so its score beats Old0's, which is the least recently used.
    for (int k = 0; k < 5; ++k) list_.Use(Folder(L"Old5"), false);
    list_.Use(Folder(L"Pinned"), false);
    list_.Pin(list_.Find(L"Pinned", L"C:\\Docs"));
    clock_.Set(kT0 + 700);
    list_.Use(Folder(L"New"), false);
    clock_.Set(kT0 + 1000);

    // Prune(false) only marks: the count stays at 13, and the marked Old0 shows flags of 0 until
    // Compact.
    EXPECT_TRUE(list_.Prune(false));
    EXPECT_EQ(13u, list_.Count()) << "marked only";
    const int marked = list_.Find(L"Old0", L"C:\\Docs");
    ASSERT_GE(marked, 0);
    EXPECT_EQ(0, list_.Record(static_cast<size_t>(marked)).flags);
    // New, the latest use, has recency rank 1.
    EXPECT_EQ(1u, list_.Record(static_cast<size_t>(list_.Find(L"New", L"C:\\Docs"))).recencyRank);
    list_.Compact();
    EXPECT_EQ(12u, list_.Count());
    EXPECT_GE(list_.Find(L"New", L"C:\\Docs"), 0);
    EXPECT_GE(list_.Find(L"Pinned", L"C:\\Docs"), 0);
    EXPECT_GE(list_.Find(L"Old5", L"C:\\Docs"), 0);
    EXPECT_FALSE(list_.Prune(true)) << "ten old folders are within the quota";
}

// Records added at kT0 + 100 and pruned at kT0 count as old, so eleven folders drop to ten.
TEST_F(FavouritesTest, RecordsAddedInTheFutureCountAsOld) {
    ASSERT_TRUE(list_.Load(Path()));
    clock_.Set(kT0 + 100);
    for (int i = 0; i < 11; ++i) list_.Use(Folder((L"F" + std::to_wstring(i)).c_str()), false);
    clock_.Set(kT0);
    EXPECT_TRUE(list_.Prune(true));
    EXPECT_EQ(10u, list_.Count());
}

TEST_F(FavouritesTest, RenameFolderAndPurgeBlocked) {
    ASSERT_TRUE(list_.Load(Path()));
    list_.Use(File(L"a.txt", L"C:\\Docs"), false);
    list_.Use(File(L"b.txt", L"C:\\Docs\\Sub"), false);
    list_.Use(File(L"c.txt", L"C:\\DocsOther"), false);
    // Renaming matches without regard to case and carries subfolders along. C:\DocsOther shares
    // only the text prefix, so it is left alone.
    list_.RenameFolder(L"c:\\docs", L"D:\\Moved");
    EXPECT_GE(list_.Find(L"a.txt", L"D:\\Moved"), 0);
    EXPECT_GE(list_.Find(L"b.txt", L"D:\\Moved\\Sub"), 0);
    EXPECT_GE(list_.Find(L"c.txt", L"C:\\DocsOther"), 0);

    blocked_.Block(L"D:\\Moved", BlockFavourites, true);
    // PurgeBlocked only marks, as Prune(false) does; Compact removes the marked records.
    list_.PurgeBlocked();
    list_.Compact();
    EXPECT_EQ((std::vector<std::wstring>{L"c.txt"}), Names());
}

TEST_F(FavouritesTest, AChangedByteFailsVersionSixAndTheListStartsEmpty) {
    std::vector<BYTE> bytes = PicksFile(6, 9, {{L"C:\\", L"a.txt", 1, FavOtherFile, 3}});
    // Flips a byte in the last record's uses field, just before the 4-byte position.
    bytes[bytes.size() - 5] ^= 0x01;
    WriteBytes(Path(), bytes);
    list_.Use(File(L"before.txt"), false);
    // A failed load empties the list and resets the counter to 1, even after an earlier use.
    EXPECT_FALSE(list_.Load(Path()));
    EXPECT_EQ(0u, list_.Count());
    EXPECT_EQ(1u, list_.UseCounter());
}

TEST_F(FavouritesTest, OlderVersionsLoadWithoutChecksumAndVersionFourGetsDefaultKeys) {
    const std::vector<StoredRecord> records = {{L"C:\\", L"a.txt", 1, FavOtherFile, 99, 0, 4},
                                               {L"C:\\", L"song.mp3", 1, FavMedia, 98, 0, 6},
                                               {L"C:\\", L"pin.txt", 1, FavOtherFile | FavPinned, 97, 0, 5}};
    for (uint32_t version : {4u, 5u}) {
        std::vector<BYTE> bytes = PicksFile(version, 9, records);
        // Scribbles over the checksum slot; versions 4 and 5 still load.
        bytes[4] = 0x5A;  // no checksum is read
        WriteBytes(Path(), bytes);
        ASSERT_TRUE(list_.Load(Path())) << version;
        EXPECT_EQ(9u, list_.UseCounter());
        const auto position = [&](const wchar_t* name) {
            return list_.Record(static_cast<size_t>(list_.Find(name, L"C:\\"))).position;
        };
        // Version 4 rebuilds the keys: other files take their first use (1) and media their last
        // use (6), while pinned records keep their stored key. Version 5 keeps all stored keys.
        EXPECT_EQ(version == 4 ? 1u : 99u, position(L"a.txt")) << "other files: first use";
        EXPECT_EQ(version == 4 ? 6u : 98u, position(L"song.mp3")) << "media: last use";
        EXPECT_EQ(97u, position(L"pin.txt")) << "pinned keep their key";
    }
    // Versions outside 4 to 6 are rejected.
    for (uint32_t version : {3u, 7u}) {
        WriteBytes(Path(), PicksFile(version, 9, records));
        EXPECT_FALSE(list_.Load(Path())) << version;
    }
}

TEST_F(FavouritesTest, RecordsInBlockedFoldersAreDroppedAtLoad) {
    blocked_.Block(L"C:\\Private", BlockFavourites, true);
    WriteBytes(Path(), PicksFile(6, 9,
                                 {{L"C:\\Private", L"a.txt", 1, FavOtherFile, 3},
                                  {L"C:\\Private\\Sub", L"b.txt", 1, FavOtherFile, 3},
                                  {L"C:\\", L"Private", 2, FavFolder, 3},
                                  {L"C:\\Public", L"c.txt", 1, FavOtherFile, 3}}));
    ASSERT_TRUE(list_.Load(Path()));
    // The check goes by each record's folder field, so the folder record Private, which sits in
    // C:\, stays, and the stored order is kept.
    EXPECT_EQ((std::vector<std::wstring>{L"Private", L"c.txt"}), Names());
}

// Save needs a prior Load to know its path; without one it throws.
TEST_F(FavouritesTest, SaveWithoutLoadRaises) {
    EXPECT_THROW(list_.Save(), System::RootExceptionPtr);
}

}  // namespace
}  // namespace QOR40Lib::UserData
