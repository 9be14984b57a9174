/*
 * Tests RunSearchWalk against small volume databases that are written once per suite into a
 * temporary folder. They check which items each search mode finds, in what order, and with which
 * ranks, entries and total size. Each test builds a RequestCopy through Request and runs it
 * through Walk, which compares "folder|name" strings in walk order. The fixture's ClassFolders
 * name the Windows, personal, program and temporary folders of T:, and the category modes keep or
 * leave out those places. Later tests add V:, W: and U: to cover a change between searches, a walk
 * split between two threads and a damaged database.
 */
#include "SearchWalk.h"

#include "SearchStart.h"
#include "SearchTestSupport.h"
#include "WalkWorker.h"

#include "DbException.h"
#include "DbNodeCursor.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace QOR40Lib::Search {
namespace {

using Testing::TestFile;
using Testing::TestFolder;

// T:\ with the special folders of the classes, a hidden folder, a folder to block and an
// empty one; names in stored (upper-case) order.
TestFolder SampleVolume() {
    // Each TestFolder gives a name, a hidden flag, its subfolders and its files; a file gives a
    // name, a size and optionally two times, which ItemsCarryTheirEntries reads as modified and
    // created (notes.txt: size 3, modified 100, created 900).
    TestFolder root{L"T:"};
    root.folders = {
        {L"Blocked", false, {{L"Sub", false, {}, {{L"b.mp3", 5000}}}}, {{L"a.mp3", 5000}}},
        {L"Documents", false, {}, {{L"notes.txt", 3, 100, 900}, {L"report.doc", 100, 300, 200}, {L"song.mp3", 4096}}},
        {L"Empty"},
        {L"Hidden", true, {{L"Deeper", false, {}, {{L"deep.mp3", 900}}}}, {{L"secret.mp3", 900}}},
        {L"Music",
         false,
         {},
         {{L".mp3", 10}, {L"archive.tar.gz", 20}, {L"clip.divx", 30}, {L"movie.avi", 301}, {L"readme", 1},
          {L"song.MP3", 150}, {L"x.mpeg", 40}}},
        {L"Program Files", false, {{L"App", false, {}, {{L"app.exe", 50}, {L"help.pdf", 60}, {L"logo.png", 70}}}}, {}},
        {L"Temp", false, {}, {{L"t.jpg", 5}, {L"t.mp3", 5}}},
        {L"Windows", false, {{L"Media", false, {}, {{L"chime.wav", 8}}}}, {{L"notepad.exe", 200}, {L"notepad.txt", 1}}},
    };
    root.files = {{L"notepad", 1, 10, 20}, {L"notepad.exe", 2}, {L"Notepad.lnk", 1}};
    return root;
}

class SearchWalkTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QOR40Lib::Testing::TempDir();
        Testing::WriteVolumeDatabase(dir_->File(L"t.db"), SampleVolume());
        // U:\Bad carries a trailing true, which marks it as the damaged folder that
        // DamagedVolumeTest expects the walk to raise on; Good comes before it.
        TestFolder damaged{L"U:"};
        damaged.folders = {{L"Good", false, {}, {{L"u-notepad.txt", 1}}}, {L"Bad", false, {}, {{L"x", 1}}, true}};
        Testing::WriteVolumeDatabase(dir_->File(L"u.db"), damaged);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // reader_ is a fresh member for each test, so only T: is registered at the start, and volumes
    // that a test adds do not reach the next one.
    SearchWalkTest() {
        folders_.windows = L"T:\\Windows";
        folders_.personal = L"T:\\Documents";
        folders_.programFiles = L"T:\\Program Files";
        folders_.temporary = L"T:\\Temp";
        reader_.AddVolume(L"T:\\", dir_->File(L"t.db"));
    }

    // Runs the request and returns "folder|name" of every item in walk order.
    std::vector<std::wstring> Walk(SearchMode mode, const wchar_t* text = L"", bool* completed = nullptr) {
        RequestCopy request = Request(mode, text);
        return Walk(request, completed);
    }
    std::vector<std::wstring> Walk(const RequestCopy& request, bool* completed = nullptr,
                                   DWORD splitFrom = WalkEnvironment::kSplitWalkBytes) {
        set_ = std::make_unique<ResultSet>();
        // The braces fill reader, blocked, folders, stopFlag and pendingCount in declaration
        // order; the clock stays null, so date filters would use the system's clock.
        WalkEnvironment env{&reader_, &blocked_, &folders_, &stop_, &pending_};
        env.splitWalkFromBytes = splitFrom;
        // Held across the whole RunSearchWalk call and taken before any volume lock, as the
        // comment on WalkEnvironment's blocked field requires.
        System::ScopedLock lock(blocked_.Lock());
        const bool done = RunSearchWalk(request, env, *set_);
        if (completed) *completed = done;
        std::vector<std::wstring> items;
        for (size_t i = 0; i < set_->Count(); ++i)
            items.push_back(std::wstring(set_->At(i)->folder) + L"|" + set_->At(i)->name);
        return items;
    }
    static RequestCopy Request(SearchMode mode, const wchar_t* text) {
        RequestCopy r;
        r.mode = mode;
        r.displayText = text;
        // matchText is derived from the same text, so tests supply only the typed form.
        r.matchText = MatchText(text);
        return r;
    }
    // Looks up by the same "folder|name" key that Walk builds; a missing item fails the test and
    // returns -1, which no expected rank equals.
    RankWeight RankOf(const std::wstring& entry) const {
        for (size_t i = 0; i < set_->Count(); ++i)
            if (std::wstring(set_->At(i)->folder) + L"|" + set_->At(i)->name == entry) return set_->At(i)->rank;
        ADD_FAILURE() << "no item " << entry;
        return -1;
    }

    static QOR40Lib::Testing::TempDir* dir_;
    Testing::TestCacheReader reader_;
    UserData::BlockedFolders blocked_;
    ClassFolders folders_;
    volatile LONG stop_ = 0;
    volatile LONG pending_ = 0;
    // Replaced on every Walk, so after each call it describes only the latest walk.
    std::unique_ptr<ResultSet> set_;
};

QOR40Lib::Testing::TempDir* SearchWalkTest::dir_ = nullptr;

using Items = std::vector<std::wstring>;

// The root's files come before T:\Windows because a folder's own names are matched before its
// subfolders are walked; totalSize 205 is 1 + 2 + 1 + 200 + 1, the sizes of the five matched
// files.
TEST_F(SearchWalkTest, CustomSearchWalksDepthFirstInStoredOrderAndRanks) {
    EXPECT_EQ((Items{L"T:\\|notepad", L"T:\\|notepad.exe", L"T:\\|Notepad.lnk", L"T:\\Windows|notepad.exe",
                     L"T:\\Windows|notepad.txt"}),
              Walk(ModeCustom, L"notepad"));
    EXPECT_EQ(29000, RankOf(L"T:\\|notepad"));
    EXPECT_EQ(27900, RankOf(L"T:\\|notepad.exe"));
    EXPECT_EQ(28000, RankOf(L"T:\\|Notepad.lnk"));
    EXPECT_EQ(27949, RankOf(L"T:\\Windows|notepad.exe"));
    EXPECT_EQ(49, RankOf(L"T:\\Windows|notepad.txt"));
    EXPECT_EQ(205u, set_->totalSize) << "sizes of the matched files";
    EXPECT_FALSE(set_->folderFound);
}

TEST_F(SearchWalkTest, FoldersMatchBeforeFilesAndGetFolderRanks) {
    EXPECT_EQ((Items{L"T:\\Documents|song.mp3", L"T:\\Music|song.MP3"}), Walk(ModeCustom, L"so*"))
        << "begins-with through a trailing star";
    // The quoted text finds only the folder T:\Music, matched while the root's subfolder names are
    // tested.
    EXPECT_EQ((Items{L"T:\\|Music"}), Walk(ModeCustom, L"\"music\""));
    EXPECT_EQ(19400, RankOf(L"T:\\|Music"));
}

// Hidden with its Deeper subfolder, Windows and Program Files give nothing, while Blocked,
// Documents and Temp keep their mp3 files; song.MP3 shows that the extension test ignores case.
TEST_F(SearchWalkTest, MusicLeavesOutFoldersWindowsAndHiddenPlaces) {
    EXPECT_EQ((Items{L"T:\\Blocked|a.mp3", L"T:\\Blocked\\Sub|b.mp3", L"T:\\Documents|song.mp3", L"T:\\Music|.mp3",
                     L"T:\\Music|song.MP3", L"T:\\Temp|t.mp3"}),
              Walk(ModeMusic));
    EXPECT_EQ(22050, RankOf(L"T:\\Documents|song.mp3")) << "4 MB, below the personal documents";
    EXPECT_EQ(29000, RankOf(L"T:\\Music|.mp3")) << "named exactly like the extension";
    EXPECT_EQ(21000, RankOf(L"T:\\Music|song.MP3")) << "150 KB";
    EXPECT_EQ(47, RankOf(L"T:\\Temp|t.mp3"));
}

TEST_F(SearchWalkTest, EachCategoryKeepsAndLeavesOutItsPlaces) {
    // Within T:\Music the order follows the extensions, not the stored names, because each
    // extension is a separate pass over the folder.
    EXPECT_EQ((Items{L"T:\\Music|x.mpeg", L"T:\\Music|movie.avi", L"T:\\Music|clip.divx"}), Walk(ModeVideo))
        << "one pass per extension, in the list's order";
    EXPECT_EQ(21900, RankOf(L"T:\\Music|movie.avi"));
    EXPECT_EQ((Items{}), Walk(ModePictures)) << "program files and the temporary folder are left out";
    // At the root Notepad.lnk comes before notepad.exe, against stored order, so the extension
    // passes set the order; Windows\notepad.exe is kept, so this class does not leave out the
    // Windows folder.
    EXPECT_EQ((Items{L"T:\\|Notepad.lnk", L"T:\\|notepad.exe", L"T:\\Program Files\\App|app.exe",
                     L"T:\\Windows|notepad.exe"}),
              Walk(ModePrograms));
    EXPECT_EQ(19098, RankOf(L"T:\\Program Files\\App|app.exe")) << "2 less below program files";
    EXPECT_EQ(0u, set_->totalSize) << "programs sum no size";
    EXPECT_EQ((Items{L"T:\\Documents|report.doc", L"T:\\Documents|notes.txt"}), Walk(ModeDocuments));
    // Downloads keeps the root, Blocked, Documents, Music, Program Files and Temp, but drops
    // Windows\notepad.exe, everything under Hidden and files such as report.doc, t.jpg and
    // chime.wav.
    const Items downloads = Walk(ModeDownloads);
    EXPECT_EQ((Items{L"T:\\|notepad.exe", L"T:\\Blocked|a.mp3", L"T:\\Blocked\\Sub|b.mp3", L"T:\\Documents|song.mp3",
                     L"T:\\Music|archive.tar.gz", L"T:\\Music|.mp3", L"T:\\Music|song.MP3", L"T:\\Music|x.mpeg",
                     L"T:\\Music|movie.avi", L"T:\\Music|clip.divx", L"T:\\Program Files\\App|app.exe",
                     L"T:\\Program Files\\App|help.pdf", L"T:\\Temp|t.mp3"}),
              downloads);
    // Like programs, downloads leaves totalSize at 0 although every item is a file.
    EXPECT_EQ(0u, set_->totalSize);
}

TEST_F(SearchWalkTest, ShowAllListsEverythingWithoutRanks) {
    const Items all = Walk(ModeShowAll);
    // 37 is every name on T: 11 at the root, 2 in Blocked, 1 in Sub, 3 in Documents, 2 in Hidden,
    // 1 in Deeper, 7 in Music, 1 in Program Files, 3 in App, 2 in Temp, 3 in Windows and 1 in
    // Media.
    EXPECT_EQ(37u, all.size());
    EXPECT_EQ(L"T:\\|Blocked", all[0]);
    // Index 18 traces the order: the root's 11 names take 0 to 10, Blocked gives Sub and a.mp3 at
    // 11 and 12, Sub's b.mp3 is 13, Documents fills 14 to 16, Empty adds nothing, and Hidden gives
    // Deeper at 17 and secret.mp3 at 18.
    EXPECT_EQ(L"T:\\Hidden|secret.mp3", all[18]);
    EXPECT_EQ(L"T:\\Windows\\Media|chime.wav", all[36]);
    for (size_t i = 0; i < set_->Count(); ++i) EXPECT_EQ(0, set_->At(i)->rank);
    // 16954 sums the 25 file sizes: 10000 under Blocked, 4199 in Documents, 1800 under Hidden, 552
    // in Music, 180 in App, 10 in Temp, 209 under Windows and 4 at the root.
    EXPECT_EQ(16954u, set_->totalSize) << "files only";
}

TEST_F(SearchWalkTest, FolderBrowseListsOneFolderWithItsStoredPath) {
    // The text is typed in lower case; the set's text comes back in stored case, and the focus
    // name finds readme whatever its case.
    RequestCopy request = Request(ModeFolderBrowse, L"t:\\music");
    request.focusName = L"README";
    // Music's seven files, whose sizes 10 + 20 + 30 + 301 + 1 + 150 + 40 make the 552 checked
    // below.
    EXPECT_EQ(7u, Walk(request).size());
    EXPECT_TRUE(set_->folderFound);
    EXPECT_EQ(L"T:\\Music", set_->text);
    ASSERT_NE(nullptr, set_->focusItem);
    EXPECT_STREQ(L"readme", set_->focusItem->name);
    EXPECT_EQ(552u, set_->totalSize);

    EXPECT_EQ((Items{L"T:\\Program Files\\App|app.exe", L"T:\\Program Files\\App|help.pdf",
                     L"T:\\Program Files\\App|logo.png"}),
              Walk(ModeFolderBrowse, L"T:\\PROGRAM FILES\\APP"));
    EXPECT_EQ(L"T:\\Program Files\\App", set_->text);

    const Items root = Walk(ModeFolderBrowse, L"t:\\");
    // 11 is the root's eight folders and three files: the browse lists the browsed folder without
    // walking into its subfolders.
    EXPECT_EQ(11u, root.size());
    EXPECT_EQ(L"T:\\|Blocked", root[0]);
    // In a browse a folder item adds its entry's size: 10000 + 4199 + 0 + 1800 + 552 + 180 + 10 +
    // 209 for the folders, plus 4 for the root's files, gives 16954, the same total as show-all.
    EXPECT_EQ(16954u, set_->totalSize) << "folders count in a browse";

    // An empty folder and a missing one both give no items; only folderFound tells them apart.
    EXPECT_TRUE(Walk(ModeFolderBrowse, L"T:\\Empty").empty());
    EXPECT_TRUE(set_->folderFound) << "an empty folder that exists";
    EXPECT_TRUE(Walk(ModeFolderBrowse, L"T:\\Nowhere").empty());
    EXPECT_FALSE(set_->folderFound);
    EXPECT_TRUE(Walk(ModeFolderBrowse, L"T:\\Mus").empty());
    EXPECT_FALSE(set_->folderFound) << "a prefix of a name is not the folder";
}

TEST_F(SearchWalkTest, StarDotFindsEveryNameWithoutADot) {
    const Items found = Walk(ModeCustom, L"*.");
    // 14 names have no dot: the 12 folders and the files notepad and readme.
    EXPECT_EQ(14u, found.size());
    for (const std::wstring& item : found) EXPECT_EQ(std::wstring::npos, item.find(L'.')) << item;
    // With *me. a name must also end in me, which leaves only readme.
    EXPECT_EQ((Items{L"T:\\Music|readme"}), Walk(ModeCustom, L"*me."));
}

TEST_F(SearchWalkTest, WildcardsMatchWithinOneName) {
    EXPECT_EQ((Items{L"T:\\Blocked|a.mp3", L"T:\\Blocked\\Sub|b.mp3", L"T:\\Documents|song.mp3",
                     L"T:\\Hidden|secret.mp3", L"T:\\Hidden\\Deeper|deep.mp3", L"T:\\Music|.mp3", L"T:\\Music|song.MP3",
                     L"T:\\Temp|t.mp3"}),
              Walk(ModeCustom, L"*.m?3"))
        << "custom searches look below hidden folders too";
    EXPECT_EQ((Items{L"T:\\Music|x.mpeg"}), Walk(ModeCustom, L"\"x*g\""));
}

TEST_F(SearchWalkTest, BlockedFoldersHideTheirItemsOnlyFromTheirRegion) {
    // With the third argument true, the custom search loses the mp3 files of both Blocked and its
    // subfolder Sub.
    blocked_.Block(L"T:\\Blocked", UserData::BlockCustomSearch, true);
    EXPECT_EQ((Items{L"T:\\Documents|song.mp3", L"T:\\Hidden|secret.mp3", L"T:\\Hidden\\Deeper|deep.mp3",
                     L"T:\\Music|.mp3", L"T:\\Music|song.MP3", L"T:\\Temp|t.mp3"}),
              Walk(ModeCustom, L".mp3"));
    EXPECT_EQ(6u, Walk(ModeMusic).size()) << "the music region blocks nothing";
    EXPECT_EQ(37u, Walk(ModeShowAll).size()) << "show-all ignores blocking";
    EXPECT_EQ(1u, Walk(ModeFolderBrowse, L"T:\\Blocked\\Sub").size()) << "so does a folder browse";
    // Blocking for music with false hides only a.mp3, so Music drops from six items to five while
    // Sub's b.mp3 stays.
    blocked_.Block(L"T:\\Blocked", UserData::BlockMusic, false);
    EXPECT_EQ(5u, Walk(ModeMusic).size()) << "this folder only: the subfolder stays";
}

TEST_F(SearchWalkTest, RememberedItemIsTheFirstWithThatNameAndFolder) {
    // The name and folder differ in case from the stored ones, yet they pick
    // T:\Windows\notepad.exe and not the root's file of the same name.
    RequestCopy request = Request(ModeCustom, L"notepad");
    request.rememberedName = L"NOTEPAD.EXE";
    request.rememberedFolder = L"t:\\windows";
    Walk(request);
    ASSERT_NE(nullptr, set_->rememberedItem);
    EXPECT_STREQ(L"T:\\Windows", set_->rememberedItem->folder);
    EXPECT_EQ(nullptr, set_->focusItem) << "focus only in a folder browse";
}

TEST_F(SearchWalkTest, ItemsCarryTheirEntries) {
    // nameLength 9 is the length of notes.txt.
    Walk(ModeCustom, L"notes");
    ASSERT_EQ(1u, set_->Count());
    const ResultItem& item = *set_->At(0);
    EXPECT_EQ(ItemFile, item.kind);
    EXPECT_EQ(3u, item.size);
    EXPECT_EQ(100u, item.modified);
    EXPECT_EQ(900u, item.created);
    EXPECT_EQ(9u, item.nameLength);
    Walk(ModeCustom, L"\"Program Files\"");
    ASSERT_EQ(1u, set_->Count());
    EXPECT_EQ(ItemFolder, set_->At(0)->kind);
    EXPECT_EQ(180u, set_->At(0)->size) << "the folder size of its entry";
}

TEST_F(SearchWalkTest, StopFlagOrPendingRequestEndsTheWalk) {
    bool completed = true;
    // Either flag, set before the walk starts, ends it before any folder yields an item, and
    // RunSearchWalk returns false.
    pending_ = 1;
    EXPECT_TRUE(Walk(ModeShowAll, L"", &completed).empty());
    EXPECT_FALSE(completed);
    pending_ = 0;
    stop_ = 1;
    EXPECT_TRUE(Walk(ModeShowAll, L"", &completed).empty());
    EXPECT_FALSE(completed);
    stop_ = 0;
    Walk(ModeShowAll, L"", &completed);
    EXPECT_TRUE(completed);
}

TEST_F(SearchWalkTest, RefusedTextFindsNothing) {
    bool completed = false;
    // The pattern syntax refuses a**b, yet the walk reports that it completed: a refused text is
    // not an early stop.
    EXPECT_TRUE(Walk(ModeCustom, L"a**b", &completed).empty());
    EXPECT_TRUE(completed);
}

// The walk keeps a volume's database mapped for the next search; a writer under the volume's
// lock leaves the mapping, and the next search sees the change.
TEST_F(SearchWalkTest, SearchAfterAChangeSeesTheChange) {
    // V: is a second copy of the sample volume, so each T: match gets a V: twin, appended after
    // all of T:'s matches.
    const std::wstring path = dir_->File(L"changed.db");
    Testing::WriteVolumeDatabase(path, SampleVolume());
    reader_.AddVolume(L"V:\\", path);
    const Items onT{L"T:\\|notepad", L"T:\\|notepad.exe", L"T:\\|Notepad.lnk", L"T:\\Windows|notepad.exe",
                    L"T:\\Windows|notepad.txt"};
    Items both = onT;
    for (const std::wstring& item : onT) both.push_back(L"V" + item.substr(1));
    EXPECT_EQ(both, Walk(ModeCustom, L"notepad"));

    // Opens the volumes for writing: the first NextVolume yields T:, and its cursor and lock are
    // given up before moving on to V:.
    DB::DbNodeCursor cursor(DB::DbAccessReadWrite);
    Cache::VolumeLockHolder holder;
    std::wstring root;
    reader_.BeginEnumVolumes();
    ASSERT_TRUE(reader_.NextVolume(cursor, root, holder));
    cursor.Disconnect();
    holder.Release();
    ASSERT_TRUE(reader_.NextVolume(cursor, root, holder));
    // The earlier walk left V:'s database mapped; deleting V:'s root node under the volume's lock
    // drops that mapping.
    EXPECT_TRUE(cursor.Database()->IsMapped()) << "kept mapped by the walk";
    cursor.DeleteNode();  // the root folder of V:
    EXPECT_FALSE(cursor.Database()->IsMapped());
    cursor.Disconnect();
    holder.Release();

    // The next walk finds nothing on the changed V:, so only T:'s matches remain.
    EXPECT_EQ(onT, Walk(ModeCustom, L"notepad"));
}

// Two threads taking the root's subfolders from both ends deliver what one walker delivers: the
// same items in the same order, with their ranks, entries, total size and remembered item.
TEST_F(SearchWalkTest, ASplitWalkDeliversExactlyWhatOneWalkerDelivers) {
    // Each case pairs a mode and text with an optional remembered name, sought in T:\Hidden\Deeper
    // for music and in T:\Windows otherwise.
    struct Case {
        SearchMode mode;
        const wchar_t* text;
        const wchar_t* rememberedName;
    };
    const Case cases[] = {{ModeCustom, L"notepad", L"notepad.txt"}, {ModeCustom, L"n*e", nullptr},
                          {ModeCustom, L"*.mp3", L"b.mp3"},         {ModeCustom, L"\"music\"", nullptr},
                          {ModeCustom, L"e", nullptr},              {ModeMusic, L"", L"deep.mp3"},
                          {ModeVideo, L"", nullptr},                {ModePrograms, L"", nullptr},
                          {ModeDocuments, L"", nullptr},            {ModePictures, L"", nullptr}};
    // Blocking Blocked for music without its subfolders gives the walkers a folder whose list is
    // skipped while its subfolder is still walked.
    blocked_.Block(L"T:\\Blocked", UserData::BlockMusic, false);
    for (const Case& c : cases) {
        RequestCopy request = Request(c.mode, c.text);
        if (c.rememberedName) {
            request.rememberedName = c.rememberedName;
            request.rememberedFolder = std::wstring(L"T:\\") + (c.mode == ModeMusic ? L"Hidden\\Deeper" : L"Windows");
        }
        struct Outcome {
            Items items;
            std::vector<std::wstring> entries;
            uint32_t totalSize;
            const wchar_t* remembered;
        };
        // Walk replaces set_, so each outcome copies the items, entries and total before the next
        // run.
        auto outcome = [&](DWORD splitFrom) {
            Outcome o{Walk(request, nullptr, splitFrom), {}, set_->totalSize, nullptr};
            for (size_t i = 0; i < set_->Count(); ++i) {
                const ResultItem& item = *set_->At(i);
                o.entries.push_back(std::to_wstring(item.rank) + L"/" + std::to_wstring(item.size) + L"/" +
                                    std::to_wstring(item.modified) + L"/" + std::to_wstring(item.kind));
            }
            if (set_->rememberedItem) o.remembered = set_->rememberedItem->name;
            return o;
        };
        // MAXDWORD keeps every database below the split size, so one walker runs; 0 makes every
        // database large enough for two walkers.
        const Outcome one = outcome(MAXDWORD);
        const Outcome two = outcome(0);
        EXPECT_EQ(one.items, two.items) << c.text << " mode " << c.mode;
        EXPECT_EQ(one.entries, two.entries) << c.text;
        EXPECT_EQ(one.totalSize, two.totalSize) << c.text;
        EXPECT_EQ(one.remembered == nullptr, two.remembered == nullptr) << c.text;
        if (one.remembered && two.remembered) {
            EXPECT_STREQ(one.remembered, two.remembered) << c.text;
        }
    }
}

// A volume whose root subfolders hold very different numbers of names, and enough of them for
// the second walker to take a share before the first is done: whatever share each walker takes,
// the items come in one walker's order, walk after walk, and also when the walker is left alone
// with the pieces.
TEST_F(SearchWalkTest, UnevenRootSubfoldersSplitBetweenWalkersKeepOneWalkersOrder) {
    // W: has 16 root folders holding (k * 7) % 13 + 1 subfolders each, 102 in all, with 40 files
    // per subfolder and one more file per root folder: 4096 files whose names all contain f, while
    // no folder name on W: does.
    TestFolder wide{L"W:"};
    wchar_t name[64];
    for (int k = 0; k < 16; ++k) {
        swprintf(name, 64, L"d%02d", k);
        TestFolder top{name};
        for (int j = 0; j < (k * 7) % 13 + 1; ++j) {
            swprintf(name, 64, L"s%02d", j);
            TestFolder sub{name};
            for (int i = 0; i < 40; ++i) {
                swprintf(name, 64, L"f%02d-%02d-%02d.txt", k, j, i);
                sub.files.emplace_back(name, static_cast<uint32_t>(i));
            }
            top.folders.push_back(std::move(sub));
        }
        swprintf(name, 64, L"f%02d.txt", k);
        top.files.emplace_back(name, 1u);
        wide.folders.push_back(std::move(top));
    }
    const std::wstring path = dir_->File(L"wide.db");
    Testing::WriteVolumeDatabase(path, wide);
    reader_.AddVolume(L"W:\\", path);
    const RequestCopy request = Request(ModeCustom, L"f");
    const Items one = Walk(request, nullptr, MAXDWORD);
    ASSERT_GT(one.size(), 2000u);
    // Five split runs check that the order does not change from one run to the next.
    for (int run = 0; run < 5; ++run) EXPECT_EQ(one, Walk(request, nullptr, 0)) << "run " << run;
    // With the second walking thread busy elsewhere, the walker takes every piece itself.
    WalkWorker* busy = WalkWorker::TryAcquire();
    ASSERT_NE(nullptr, busy);
    EXPECT_EQ(one, Walk(request, nullptr, 0)) << "walking alone";
    // Returned so that later walks can use the second thread again.
    busy->Release();
}

class DamagedVolumeTest : public SearchWalkTest, public testing::WithParamInterface<DWORD> {};

// Also with two walkers, whichever of them meets the damaged folder (U:\Bad, after U:\Good).
TEST_P(DamagedVolumeTest, RaisesWithItsDatabaseAfterReleasingIt) {
    // U: is added after T:, so the walk reaches it last, after T:'s five matches and the
    // u-notepad.txt in Good.
    reader_.AddVolume(L"U:\\", dir_->File(L"u.db"));
    set_ = std::make_unique<ResultSet>();
    WalkEnvironment env{&reader_, &blocked_, &folders_, &stop_, &pending_};
    env.splitWalkFromBytes = GetParam();
    const RequestCopy request = Request(ModeCustom, L"notepad");
    System::ObjectPtr<DB::DbException> raised;
    try {
        // The walk raises a System::ObjectPtr<DbException>, which is the form caught here.
        RunSearchWalk(request, env, *set_);
    } catch (const System::ObjectPtr<DB::DbException>& e) {
        raised = e;
    }
    ASSERT_TRUE(raised);
    EXPECT_EQ(DB::DbIntegrityCheckFailed, raised->Status());
    ASSERT_NE(nullptr, raised->Database());
    EXPECT_EQ(6u, set_->Count()) << "five from T:, one from U:\\Good before the damaged folder";
    // The discard takes the volume's lock on another thread: it can only finish if the walk
    // released the lock.
    DB::QORDb2* database = dynamic_cast<DB::QORDb2*>(raised->Database());
    // The exception is let go before the discard runs on another thread.
    raised.Reset();
    std::atomic<bool> done{false};
    std::thread other([&] {
        reader_.DiscardVolumeIndex(database);
        done = true;
    });
    // Waits up to 500 times 10 ms, five seconds; if the discard is still stuck, the thread is
    // detached so that the test fails instead of hanging.
    for (int i = 0; i < 500 && !done; ++i) Sleep(10);
    if (!done) {
        other.detach();
        FAIL() << "the volume's lock is still held";
    }
    other.join();
    // discarded holds only u.db, so the discard reached the damaged volume's file.
    EXPECT_EQ((std::vector<std::wstring>{dir_->File(L"u.db")}), reader_.discarded);
}

// MAXDWORD runs one walker and 0 makes the database large enough for two, so the damaged folder is
// met both ways.
INSTANTIATE_TEST_SUITE_P(OneOrTwoWalkers, DamagedVolumeTest, testing::Values(MAXDWORD, DWORD{0}));

}  // namespace
}  // namespace QOR40Lib::Search
