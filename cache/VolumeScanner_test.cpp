/*
 * Builds files and folders on the test volume T:, rebuilds its index through the TestHost and
 * checks the folder records that come out. SetUp empties the volume folder, each test then makes
 * its tree, and Scan() runs host_.Rebuild() and returns the database. FindFolder turns a list of
 * names into a node, and ReadFolder turns that node's record into name lists. The cases cover
 * upper-case ordering, folders that cannot be listed, kilobyte sizes and their folder sums, the
 * 260-character path limit, stopping a rebuild, names a record cannot hold, folder links, the
 * record size limit and a failed replacement of the index file.
 */
#include "CacheTestSupport.h"
#include "VolumeSchema.h"
#include "VolumeTree.h"

#include "DbNodeCursor.h"
#include "ErrorLog.h"
#include "Exception.h"
#include "ScanStatistics.h"
#include "Thread.h"
#include "UpperCase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace QOR40Lib;
using namespace QOR40Lib::Cache;
using namespace QOR40Lib::Cache::Testing;
using System::ObjectPtr;
using System::ScopedLock;

namespace {

// Upper-cases code unit by code unit through System::UpperCaseTable, so the order checks compare
// names the way the scanner's upper-case table sees them.
std::wstring Upper(const std::wstring& s) {
    std::wstring u = s;
    for (wchar_t& c : u) c = System::UpperCaseTable::Map(c);
    return u;
}

// True when no name's upper-cased form is below the one before it in plain wchar_t order, where a
// shorter prefix comes first. Equal upper-case forms pass, and an empty or one-name list is always
// in order.
bool InUpperOrder(const std::vector<std::wstring>& names) {
    return std::is_sorted(names.begin(), names.end(),
                          [](const std::wstring& a, const std::wstring& b) { return Upper(a) < Upper(b); });
}

class ScannerTest : public ::testing::Test {
protected:
    // Every test starts from an empty T: volume folder, so trees built by different tests never
    // mix.
    void SetUp() override { EmptyFolder(kVolumeT); }

    // Rebuilds the whole index of T: and hands back the host's database for reading.
    DB::QORDb2& Scan() { return host_.Rebuild(); }
    DWORD CheckSizes(DB::QORDb2& db, DWORD node) { return CheckFolderSizes(db, node); }

    TestHost host_;
};

// Makes 300 files and 20 subfolders in one folder; Sub7, like every subfolder, stays empty so that
// an empty but listed folder can be checked.
TEST_F(ScannerTest, FolderOfThreeHundredFilesAndTwentySubfolders) {
    MakeFolder(L"T:\\big");
    for (int i = 0; i < 300; ++i) MakeFile(L"T:\\big\\file" + std::to_wstring(i) + L".dat");
    for (int i = 0; i < 20; ++i) MakeFolder(L"T:\\big\\Sub" + std::to_wstring(i));
    DB::QORDb2& db = Scan();
    const FolderView big = ReadFolder(db, FindFolder(db, {L"big"}));
    const DirectoryRecord r = big.Record();
    // The bytes between the end of the file names and the file table hold the subfolder entries;
    // 20 entries take 200 bytes here, 10 bytes each.
    EXPECT_EQ(r.FileTableStart() - r.FileNamesEnd(), 200u);
    EXPECT_EQ(r.FileCount(), 300);
    EXPECT_EQ(big.subfolders.size(), 20u);
    EXPECT_TRUE(InUpperOrder(big.subfolders));
    EXPECT_TRUE(InUpperOrder(big.files));
    // A listed folder with nothing in it still has a record: 6 code units are 12 bytes, only the
    // header. This differs from the empty text of a folder that could not be listed.
    const FolderView empty = ReadFolder(db, FindFolder(db, {L"big", L"Sub7"}));
    EXPECT_EQ(empty.text.size(), 6u) << "an empty folder is the record 12, 12, 12";
    EXPECT_EQ(empty.Record().FileTableStart(), 12u);
}

// Names whose case-insensitive order differs from their upper-case code unit order.
TEST_F(ScannerTest, NamesAreStoredInUpperCaseCodeUnitOrder) {
    // "_" (0x5F) lies above "A" to "Z" but below "a". So "aB" upper-cases to "AB" and sorts before
    // "A_B", because "B" (0x42) is below "_". In lower-case comparison "a_b" would come first, and
    // "[" and "~t" likewise follow "Z".
    const std::vector<std::wstring> names = {L"b", L"a_b", L"aB", L"Z", L"_x", L"\x00e4", L"1", L"[", L"~t", L"A-c"};
    MakeFolder(L"T:\\order");
    // Each name is used once as a file and once, with a "d" in front, as a subfolder, so both
    // lists are checked with the same names.
    for (const std::wstring& n : names) {
        MakeFile(L"T:\\order\\" + n);
        MakeFolder(L"T:\\order\\d" + n);
    }
    DB::QORDb2& db = Scan();
    const FolderView order = ReadFolder(db, FindFolder(db, {L"order"}));
    // ASSERT, because the order check only means something if none of the names was dropped.
    ASSERT_EQ(order.files.size(), names.size());
    ASSERT_EQ(order.subfolders.size(), names.size());
    EXPECT_TRUE(InUpperOrder(order.files));
    EXPECT_TRUE(InUpperOrder(order.subfolders));
}

TEST_F(ScannerTest, FolderThatCannotBeListedKeepsAnEmptyNode) {
    MakeFolder(L"T:\\locked");
    MakeFile(L"T:\\locked\\inside.txt");
    // An open without sharing makes every listing of the folder fail.
    HANDLE h = CreateFileW(L"T:\\locked", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The rebuild runs while the exclusive handle is still open; the handle is closed only after
    // it.
    DB::QORDb2& db = Scan();
    CloseHandle(h);
    // A nonzero node shows that the folder is still an entry of its parent even though its own
    // listing failed.
    const DWORD node = FindFolder(db, {L"locked"});
    ASSERT_NE(node, 0u) << "the folder is in its parent's record";
    // The text is empty, not a header-only record: this is how a folder whose listing failed is
    // stored, and inside.txt is not recorded.
    EXPECT_TRUE(ReadFolder(db, node).text.empty());

    // A read cursor on the same database, used to walk paths from the root node.
    ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessRead);
    cursor->Connect(&db);
    PathChain chain;
    // Paths are given in upper case because ResolvePath compares upper-cased record names with the
    // components as given. The walk stops at LOCKED because its record is empty.
    EXPECT_FALSE(VolumeTree::ResolvePath(L"T:\\LOCKED\\INSIDE", *cursor, chain)) << "through an empty node";
    // The folder itself resolves: depth 2 counts the root and LOCKED, and hasRecord is 0 because
    // its record text is empty.
    ASSERT_TRUE(VolumeTree::ResolvePath(L"T:\\LOCKED", *cursor, chain));
    EXPECT_EQ(chain.depth, 2);
    EXPECT_EQ(chain.hasRecord, 0);
    cursor->Disconnect();
}

// The files cover zero bytes, one byte, exactly 1 KB, just under 1 MB and 5 GB, which is more than
// 32 bits of bytes.
TEST_F(ScannerTest, FileSizesFollowTheKilobyteRuleAndFolderSizesSumThem) {
    MakeFolder(L"T:\\sizes");
    MakeFolder(L"T:\\sizes\\deep");
    MakeFolder(L"T:\\sizes\\deep\\deeper");
    MakeFile(L"T:\\sizes\\a0", 0);
    MakeFile(L"T:\\sizes\\b1", 1);
    MakeFile(L"T:\\sizes\\c1024", 1024);
    MakeFile(L"T:\\sizes\\d1048575", 1048575);
    // 5ULL << 30 is 5368709120 bytes, more than a DWORD holds; in KB it is 5 << 20 = 5242880.
    MakeFile(L"T:\\sizes\\e5gb", 5ULL << 30);
    MakeFile(L"T:\\sizes\\deep\\f", 4096);
    MakeFile(L"T:\\sizes\\deep\\deeper\\g", 10240);
    MakeFile(L"T:\\top", 2048);
    DB::QORDb2& db = Scan();

    const FolderView sizes = ReadFolder(db, FindFolder(db, {L"sizes"}));
    const std::vector<std::wstring> expectedNames = {L"a0", L"b1", L"c1024", L"d1048575", L"e5gb"};
    ASSERT_EQ(sizes.files, expectedNames);
    // These values show sizes in whole kilobytes rounded down, with 1048575 giving 1023. A file of
    // 1 to 1023 bytes still counts as 1, and only an empty file counts as 0.
    const DWORD expectedKb[] = {0, 1, 1, 1023, 5242880};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sizes.Record().File(i).sizeKb, expectedKb[i]) << sizes.files[i];
    // Over the whole volume: top's 2 KB at the root, plus 1 + 1 + 1023 + 5242880 in sizes, 4 in
    // deep and 10 in deeper, making 5243921 KB.
    EXPECT_EQ(CheckSizes(db, 0), 2u + 1 + 1 + 1023 + 5242880 + 4 + 10);
    const FolderView root = ReadFolder(db, 0);
    ASSERT_EQ(root.subfolders, std::vector<std::wstring>{L"sizes"});
    // The root's entry for sizes holds 5243919 KB: everything below it, including both nested
    // folders, but not the root's own file top.
    EXPECT_EQ(root.Record().Subfolder(0).sizeKb, 1 + 1 + 1023 + 5242880 + 4 + 10);
}

// The limit is on the whole path: a name is kept only while folder length + 1 + name length stays
// below 260.
TEST_F(ScannerTest, EntriesWhosePathWouldReach260CharactersAreLeftOut) {
    const std::wstring folder = L"T:\\" + std::wstring(150, L'p');  // 153 characters
    MakeFolder(folder);
    const std::wstring fits(259 - 154, L'f');     // full path 259 characters
    const std::wstring tooLong(260 - 154, L'g');  // full path 260 characters
    MakeFile(folder + L"\\" + fits);
    MakeFile(folder + L"\\" + tooLong);
    MakeFolder(folder + L"\\" + fits + L"d");  // 260 characters: left out with what is below
    MakeFolder(folder + L"\\" + fits.substr(1) + L"e");  // 259 characters: listed
    // The file "x" would give 259 + 2 = 261 characters, so the folder holding it is listed but
    // ends up with no entries.
    MakeFile(folder + L"\\" + fits.substr(1) + L"e\\x");
    DB::QORDb2& db = Scan();
    const FolderView view = ReadFolder(db, FindFolder(db, {std::wstring(150, L'p')}));
    EXPECT_EQ(view.files, std::vector<std::wstring>{fits});
    ASSERT_EQ(view.subfolders, std::vector<std::wstring>{fits.substr(1) + L"e"});
    const FolderView longest = ReadFolder(db, view.Record().Subfolder(0).node);
    EXPECT_EQ(longest.text.size(), 6u) << "listed, but no entry below it fits";
}

// Runs a given function as the body of a System::Thread, so a rebuild can be started from the test
// and stopped from it.
class StopperThread : public System::Thread {
public:
    explicit StopperThread(std::function<void()> body) : body_(std::move(body)) {}
    // The body's result is not used; the thread's exit code is always 0.
    DWORD Run() override {
        body_();
        return 0;
    }

private:
    std::function<void()> body_;
};

// A first rebuild with one file gives the index whose bytes must survive the stopped rebuild
// unchanged.
TEST_F(ScannerTest, StopDuringARebuildKeepsTheOldIndexAndLeavesNoTemporaryFile) {
    MakeFile(L"T:\\first");
    Scan();
    const std::wstring dbPath = host_.DatabasePath(kVolumeT);
    // The host is closed before the file's bytes are read, and opened again for the second
    // rebuild.
    host_.Close();
    const std::vector<BYTE> before = FileBytes(dbPath);
    ASSERT_FALSE(before.empty());

    // 60 folders with 50 subfolders each, 3060 folders in all, make the rebuild long enough to be
    // stopped partway.
    for (int i = 0; i < 60; ++i) {
        const std::wstring d = L"T:\\many" + std::to_wstring(i);
        MakeFolder(d);
        for (int j = 0; j < 50; ++j) MakeFolder(d + L"\\f" + std::to_wstring(j));
    }
    host_.Open();
    host_->ResetIndexes(1);
    DriveIndexHost& host = *host_;
    // The lambda holds host by reference; the wait below keeps the thread from outliving the test.
    StopperThread scan([&host] { host.RefreshAll(); });
    scan.Create();
    scan.Resume();
    // Spins until the rebuild has scanned at least 100 items, so that the stop request arrives
    // during the walk. The 1 ms wait ends the loop if the thread has already exited.
    while (!scan.WaitForExit(1) && ScanStatistics::Process().itemsScanned < 100) {
    }
    host.RequestStop();
    // Allows up to 60 s for the rebuild to see the stop and return.
    ASSERT_TRUE(scan.WaitForExit(60000));
    // No temporary index file may be left in the data folder after the stop.
    EXPECT_TRUE(FilesMatching(host_.DataFolder(), L"qor*.tmp").empty());
    host_.Close();
    // The file must be, byte for byte, the index of the first rebuild.
    EXPECT_EQ(FileBytes(dbPath), before);
}

// Counts the places where what occurs in the error log, read as UTF-16 text of bytes.size() / 2
// code units. Matches may overlap, because the search resumes one unit after each hit. Tests
// compare the count before and after a scan.
int LogEntriesAbout(const std::wstring& what) {
    const std::vector<BYTE> bytes = FileBytes(System::ErrorLog::Path());
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    int n = 0;
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// "|" separates the names in a record: an entry whose name holds it is left out, with one log
// entry for its folder, and the rest of the folder and of the volume is indexed.
TEST_F(ScannerTest, NamesHoldingTheSeparatorAreLeftOutOfTheirFolder) {
    MakeFolder(L"T:\\bars");
    MakeFile(L"T:\\bars\\a.txt");
    // MakeThroughLinux creates names that Win32 calls refuse, such as names holding "|".
    MakeThroughLinux(L"T:\\bars\\pipe|name.txt", false);
    MakeThroughLinux(L"T:\\bars\\dir|x", true);
    MakeThroughLinux(L"T:\\bars\\dir|x\\inside.txt", false);
    MakeFolder(L"T:\\bars\\sub");
    MakeFile(L"T:\\bars\\z.txt");
    MakeFile(L"T:\\later.txt");
    const int entriesBefore = LogEntriesAbout(L"T:\\bars");

    DB::QORDb2& db = Scan();
    const FolderView bars = ReadFolder(db, FindFolder(db, {L"bars"}));
    // Both "|" names are gone, including the folder dir|x with its file, while sub and the names
    // around them are kept.
    EXPECT_EQ(bars.files, (std::vector<std::wstring>{L"a.txt", L"z.txt"}));
    EXPECT_EQ(bars.subfolders, std::vector<std::wstring>{L"sub"});
    // The walk goes on past the folder to the rest of the volume.
    EXPECT_EQ(ReadFolder(db, 0).files, std::vector<std::wstring>{L"later.txt"});
    // Exactly one new entry for the folder, not one per name left out; the count also includes any
    // path that begins with T:\bars.
    EXPECT_EQ(LogEntriesAbout(L"T:\\bars"), entriesBefore + 1);
}

// Win32 path parsing drops a trailing "." or blank of a name: such folders are listed, and
// the folders below them too, under their names as they are.
TEST_F(ScannerTest, FoldersWhoseNamesEndInADotOrABlankAreIndexed) {
    MakeFolder(L"T:\\apache.");
    MakeFile(L"T:\\apache.\\a.txt");
    MakeFile(L"T:\\apache.\\b.txt");
    MakeFolder(L"T:\\apache.\\inner");
    MakeFile(L"T:\\apache.\\inner\\c.txt");
    MakeFolder(L"T:\\blank ");
    MakeFile(L"T:\\blank \\d.txt");

    DB::QORDb2& db = Scan();
    EXPECT_EQ(ReadFolder(db, FindFolder(db, {L"apache."})).files, (std::vector<std::wstring>{L"a.txt", L"b.txt"}));
    // The folder below apache. is listed too, so names ending in a dot are handled at every depth,
    // not only at the first level.
    EXPECT_EQ(ReadFolder(db, FindFolder(db, {L"apache.", L"inner"})).files, std::vector<std::wstring>{L"c.txt"});
    EXPECT_EQ(ReadFolder(db, FindFolder(db, {L"blank "})).files, std::vector<std::wstring>{L"d.txt"});
}

// Folder links (Linux symbolic links: reparse-point folders under Wine). One that leads to a
// folder on its own path is recorded and never entered, so the walk ends; any other is entered
// as the folder it leads to, once per link.
struct LinkCase {
    const char* name;
    std::vector<std::pair<std::wstring, std::wstring>> links;  // link -> target
    std::vector<std::vector<std::wstring>> entered;            // folders listed, each holding f.txt
    std::vector<std::vector<std::wstring>> notEntered;         // recorded, node empty
};

// Runs each LinkCase with the ScannerTest setup, so every case starts from an empty volume.
class FolderLinkTest : public ScannerTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(FolderLinkTest, LinksOntoTheirOwnPathAreRecordedButNotEntered) {
    // Each of the five folders holds f.txt, so an entered link shows exactly that file and a link
    // that is not entered shows an empty node.
    for (const wchar_t* folder : {L"T:\\a", L"T:\\a\\b", L"T:\\c", L"T:\\s", L"T:\\t"}) {
        MakeFolder(folder);
        MakeFile(std::wstring(folder) + L"\\f.txt");
    }
    // ASSERT_NO_FATAL_FAILURE stops the test if making a link failed, instead of scanning a tree
    // without the link.
    for (const auto& [link, target] : GetParam().links) ASSERT_NO_FATAL_FAILURE(LinkThroughLinux(link, target));

    DB::QORDb2& db = Scan();
    for (const auto& path : GetParam().entered) {
        const DWORD node = FindFolder(db, path);
        ASSERT_NE(node, 0u) << path.back();
        // An entered link lists its target's contents under its own path.
        EXPECT_EQ(ReadFolder(db, node).files, std::vector<std::wstring>{L"f.txt"}) << path.back();
    }
    for (const auto& path : GetParam().notEntered) {
        const DWORD node = FindFolder(db, path);
        ASSERT_NE(node, 0u) << path.back();
        // A looping link keeps its entry in the parent but gets the empty node of a folder that
        // was never listed.
        EXPECT_TRUE(ReadFolder(db, node).text.empty()) << path.back();
    }
}

// In LongerCycle, a\b\toc leads to c, which is not on the path T:\a\b, so it is entered. Inside
// it, toa leads to a, which is on that path, so it stops there. Starting from c, toa leads to a
// and is entered, and c\toa\b\toc leads back to c on its own path. In ToASiblingTree both links to
// t are entered, each once.
INSTANTIATE_TEST_SUITE_P(
    Links, FolderLinkTest,
    ::testing::Values(
        LinkCase{"ToItsOwnParent", {{L"T:\\a\\b\\up", L"T:\\a\\b"}}, {{L"a", L"b"}}, {{L"a", L"b", L"up"}}},
        LinkCase{"ToTheVolumeRoot", {{L"T:\\a\\b\\top", L"T:\\"}}, {{L"a", L"b"}}, {{L"a", L"b", L"top"}}},
        LinkCase{"LongerCycle",
                 {{L"T:\\a\\b\\toc", L"T:\\c"}, {L"T:\\c\\toa", L"T:\\a"}},
                 {{L"a", L"b", L"toc"}, {L"c", L"toa"}, {L"c", L"toa", L"b"}},
                 {{L"a", L"b", L"toc", L"toa"}, {L"c", L"toa", L"b", L"toc"}}},
        LinkCase{"ToASiblingTree",
                 {{L"T:\\s\\one", L"T:\\t"}, {L"T:\\s\\two", L"T:\\t"}},
                 {{L"s", L"one"}, {L"s", L"two"}, {L"t"}},
                 {}}),
    [](const ::testing::TestParamInfo<LinkCase>& param) { return std::string(param.param.name); });

// Two additions of 0xFFFFFFFF KB give 0x1FFFFFFFE, which needs 33 bits. Both the running sum and
// the pass total kept after EndPass must hold it.
TEST(ScanStatisticsTest, KilobyteSumsGoPast2Pow32) {
    ScanStatistics stats;
    stats.BeginPass(0);
    stats.AddItem();
    stats.AddKb(0xFFFFFFFF);
    stats.AddKb(0xFFFFFFFF);
    EXPECT_EQ(stats.KbScanned(), 0x1FFFFFFFEull);
    stats.EndPass(10);
    EXPECT_EQ(stats.LastKb(), 0x1FFFFFFFEull);
}

// The engine refuses a record above the field's maximum, so the scanner must never write one.
TEST(RecordLimitTest, TheFieldTakesExactlyTheScannersLargestRecord) {
    // Creates a fresh database in a temporary folder, with the volume schema registered first so
    // that it gets the id 2 used below.
    QOR40Lib::Testing::TempDir dir;
    ObjectPtr<DB::QORDb2> db = new DB::QORDb2();
    db->Open(dir.File(L"limit.db").c_str());
    RegisterVolumeSchema(*db);
    ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessReadWrite);
    cursor->Connect(db.Get());
    // kMaxRecordBytes / 2 code units make the largest record, at two bytes per code unit.
    const std::wstring largest(kMaxRecordBytes / 2, L'x');
    // A nonzero node shows that the engine accepted the largest record.
    EXPECT_NE(cursor->InsertStandalone(2, [&](DB::DbNodeCursor& c) { c.SetString(L"d", largest.c_str()); }), 0u);
    const std::wstring tooLarge = largest + L'x';
    try {
        // One code unit more must raise; reaching ADD_FAILURE means the engine accepted it.
        cursor->InsertStandalone(2, [&](DB::DbNodeCursor& c) { c.SetString(L"d", tooLarge.c_str()); });
        ADD_FAILURE() << "one code unit more is refused";
    } catch (const System::RootExceptionPtr& e) {
        // The refusal must carry exactly this status.
        EXPECT_EQ(e.GetException()->Status(), 0x30023u);
    }
    cursor->Disconnect();
    db->Close();
}

// Describes one oversize run: how many subfolders and files to make, and how many of each the
// record keeps from the front of the sorted lists.
struct OversizeCase {
    const char* name;
    int subfolders;
    int files;
    size_t keptSubfolders;
    size_t keptFiles;
};

class OversizeTest : public ScannerTest, public ::testing::WithParamInterface<OversizeCase> {};

// Records are limited to 4096 bytes here; the rule is the same at the field's maximum.
TEST_P(OversizeTest, FolderTooLargeForOneRecordKeepsTheSortedPrefix) {
    const OversizeCase& c = GetParam();
    // The host writes records of at most 4096 bytes, so modest folders already overflow.
    host_->SetMaxRecordBytes(4096);
    MakeFolder(L"T:\\huge");
    std::vector<std::wstring> folders, files;
    wchar_t number[16];
    // Zero-padded numbers keep the upper-case order equal to the creation order, so the kept names
    // are the front of folders and files.
    for (int i = 0; i < c.subfolders; ++i) {
        swprintf(number, 16, L"d%03d", i);  // 20 bytes each in the record
        folders.push_back(number);
        MakeFolder(L"T:\\huge\\" + folders.back());
    }
    for (int i = 0; i < c.files; ++i) {
        swprintf(number, 16, L"f%03d", i);
        files.push_back(number + std::wstring(36, L'n'));  // 94 bytes each
        MakeFile(L"T:\\huge\\" + files.back());
    }
    MakeFolder(L"T:\\later");
    MakeFile(L"T:\\later\\after.txt");
    const int entriesBefore = LogEntriesAbout(L"T:\\huge");

    DB::QORDb2& db = Scan();
    const FolderView huge = ReadFolder(db, FindFolder(db, {L"huge"}));
    // The written record stays within the limit, counted as text code units times two.
    EXPECT_LE(huge.text.size() * 2, 4096u);
    // Each folder name takes 20 bytes, each file name 94 bytes, and the header 12. FilesCut keeps
    // 10 subfolders (200 bytes) and 41 files (3854 bytes), 4066 in all, where a 42nd file would
    // make 4160. SubfoldersCut keeps 204 subfolders, 4092 bytes, and no file fits after them.
    EXPECT_EQ(huge.subfolders, std::vector<std::wstring>(folders.begin(), folders.begin() + c.keptSubfolders));
    EXPECT_EQ(huge.files, std::vector<std::wstring>(files.begin(), files.begin() + c.keptFiles));
    EXPECT_EQ(ReadFolder(db, FindFolder(db, {L"later"})).files, std::vector<std::wstring>{L"after.txt"})
        << "the rebuild goes on";
    // One log entry for the folder that was cut.
    EXPECT_EQ(LogEntriesAbout(L"T:\\huge"), entriesBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(Limits, OversizeTest,
                         ::testing::Values(OversizeCase{"FilesCut", 10, 60, 10, 41},
                                           OversizeCase{"SubfoldersCut", 240, 5, 204, 0}),
                         [](const ::testing::TestParamInfo<OversizeCase>& p) { return std::string(p.param.name); });

// A rebuild whose new index cannot take the place of the old file must fail without touching that
// file.
TEST_F(ScannerTest, FailedSwapKeepsTheOldIndexFile) {
    MakeFile(L"T:\\first");
    Scan();
    const std::wstring dbPath = host_.DatabasePath(kVolumeT);
    host_.Close();
    const std::vector<BYTE> before = FileBytes(dbPath);
    // Another process reading the index without delete sharing: the index cannot be opened,
    // so the volume is rebuilt, and the new index cannot replace the file.
    HANDLE reader = CreateFileW(dbPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    host_.Open();
    // raised is set only when the message holds this failure's text; any other error leaves it
    // false.
    bool raised = false;
    try {
        host_->RefreshAll();
    } catch (const System::RootExceptionPtr& e) {
        raised = e.GetException()->Message().find(L"索引复位失败。") != std::wstring::npos;
    }
    // The reader is closed before the checks so that the host can open the file again below.
    CloseHandle(reader);
    EXPECT_TRUE(raised);
    // The new index's temporary file is gone even after the failed swap.
    EXPECT_TRUE(FilesMatching(host_.DataFolder(), L"qor*.tmp").empty());
    host_.Close();
    EXPECT_EQ(FileBytes(dbPath), before);
    host_.Open();
    // The volume's state is read under its lock: the old database is loaded and its last index
    // time is set.
    IndexedVolume* t = host_.Volume(kVolumeT);
    ScopedLock lock(t->lock);
    EXPECT_TRUE(t->database) << "the old index is used again";
    EXPECT_NE(FileTimeValue(t->lastIndexTime), 0);
}

}  // namespace
