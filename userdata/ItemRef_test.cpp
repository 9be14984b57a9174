/*
 * Tests ItemRef: path joining through owned, favourite and monitor references, the kilobyte count,
 * the conversion from find data, owned copies that outlive their result set, friendly display
 * names and drive-type queries.
 */
#include "ItemRef.h"

#include "Favourites.h"
#include "MonitorList.h"
#include "ResultSet.h"
#include "TimeConv.h"

#include <gtest/gtest.h>

#include <memory>

namespace QOR40Lib::UserData {
namespace {

struct PathCase {
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* fullPath;
    const wchar_t* displayName;
};

class FullPath : public testing::TestWithParam<PathCase> {};

// The same name and folder must give the same path whether owned or borrowed from a record or an
// entry.
TEST_P(FullPath, JoinsFolderAndNameWithOneBackslash) {
    const PathCase& c = GetParam();
    const ItemRef owned(c.name, c.folder, 0, 0, 0, Search::ItemFile);
    EXPECT_EQ(c.fullPath, owned.FullPath());
    EXPECT_EQ(c.displayName, owned.DisplayName());
    FavouriteRecord record;
    record.name = c.name;
    record.folder = c.folder;
    EXPECT_EQ(c.fullPath, ItemRef(record).FullPath());
    MonitorEntry entry;
    entry.name = c.name;
    entry.folder = c.folder;
    EXPECT_EQ(c.fullPath, ItemRef(entry).FullPath());
}

// An empty folder gives the name alone. An empty name gives the folder alone, and the display name
// then falls back to the folder.
INSTANTIATE_TEST_SUITE_P(ItemRef, FullPath,
                         testing::Values(PathCase{L"C:\\Docs", L"a.txt", L"C:\\Docs\\a.txt", L"a.txt"},
                                         PathCase{L"C:\\", L"a.txt", L"C:\\a.txt", L"a.txt"},
                                         PathCase{L"", L"a.txt", L"a.txt", L"a.txt"},
                                         PathCase{L"C:\\", L"", L"C:\\", L"C:\\"},
                                         PathCase{L"C:\\Docs", L"", L"C:\\Docs", L"C:\\Docs"}));

struct SizeCase {
    ULONGLONG bytes;
    uint32_t kb;
};

class FindDataSize : public testing::TestWithParam<SizeCase> {};

TEST_P(FindDataSize, CountsKilobytesAsTheListsDo) {
    WIN32_FIND_DATAW data{};
    data.nFileSizeHigh = static_cast<DWORD>(GetParam().bytes >> 32);
    data.nFileSizeLow = static_cast<DWORD>(GetParam().bytes);
    wcscpy_s(data.cFileName, L"f.bin");
    EXPECT_EQ(GetParam().kb, ItemRef(data, L"C:\\").SizeKB());
    EXPECT_EQ(GetParam().kb, SizeInKB(GetParam().bytes));
}

// 5 << 30 bytes spans both size halves and gives 5 << 20 KB.
INSTANTIATE_TEST_SUITE_P(ItemRef, FindDataSize,
                         testing::Values(SizeCase{0, 0}, SizeCase{1, 1}, SizeCase{1023, 1}, SizeCase{1024, 1},
                                         SizeCase{2047, 1}, SizeCase{2048, 2},
                                         SizeCase{5ULL << 30, 5u << 20}));

TEST(ItemRef, FindDataGivesTimesKindAndAnOwnedName) {
    WIN32_FIND_DATAW data{};
    wcscpy_s(data.cFileName, L"Sub");
    // A hidden attribute next to the directory bit still gives a folder.
    data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN;
    data.ftLastWriteTime = System::SecondsToFileTime(1700000000);
    data.ftCreationTime = System::SecondsToFileTime(1600000000);
    const ItemRef item(data, L"D:\\Work");
    EXPECT_EQ(RefOwned, item.RefKind());
    EXPECT_EQ(Search::ItemFolder, item.Kind());
    EXPECT_EQ(1700000000u, item.Modified());
    EXPECT_EQ(1600000000u, item.Created());
    EXPECT_EQ(L"Sub", item.Name());
    EXPECT_EQ(3u, item.NameLength());
    EXPECT_EQ(L"D:\\Work\\Sub", item.FullPath());
    data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    EXPECT_EQ(Search::ItemFile, ItemRef(data, L"D:\\Work").Kind());
}

TEST(ItemRef, AResultRowCopiedOutlivesItsSet) {
    auto set = std::make_unique<Search::ResultSet>();
    const wchar_t* folder = set->CopyText(L"C:\\Music");
    // The fields read back below show the ResultItem's sizes, modified and created values as 40,
    // 50 and 60 for the second row.
    set->Add(Search::ResultItem{set->CopyText(L"one.mp3"), folder, 1, 2, 3, 0, 7, Search::ItemFile});
    set->Add(Search::ResultItem{set->CopyText(L"Two.mp3"), folder, 40, 50, 60, 0, 7, Search::ItemFile});
    const ItemRef row(*set, 1);
    EXPECT_EQ(RefResultRow, row.RefKind());
    EXPECT_EQ(L"C:\\Music\\Two.mp3", row.FullPath());
    EXPECT_EQ(L"TWO.MP3", row.UpperName());
    EXPECT_EQ(40u, row.SizeKB());
    EXPECT_EQ(50u, row.Modified());
    EXPECT_EQ(60u, row.Created());
    ItemRef copy = row.OwnedCopy();
    // Destroys the set and its texts; the owned copy must not depend on them.
    set.reset();
    EXPECT_EQ(RefOwned, copy.RefKind());
    EXPECT_EQ(L"Two.mp3", copy.Name());
    EXPECT_EQ(L"C:\\Music", copy.Folder());
    EXPECT_EQ(L"C:\\Music\\Two.mp3", copy.FullPath());
    EXPECT_EQ(40u, copy.SizeKB());
    const ItemRef second = copy;
    EXPECT_EQ(L"C:\\Music", second.Folder()) << "copies keep their own texts";
}

class Names : public ShellFolderNames {
public:
    bool FriendlyName(std::wstring_view path, std::wstring& name) const override {
        // Knows exactly one path.
        if (path != L"C:\\Users\\me\\Documents") return false;
        name = L"My Documents";
        return true;
    }
};

TEST(ItemRef, DisplayNameUsesTheFriendlyNameOfAKnownFolderOnly) {
    const Names names;
    EXPECT_EQ(L"My Documents", ItemRef(L"Documents", L"C:\\Users\\me", 0, 0, 0, Search::ItemFolder).DisplayName(&names));
    // A file inside the known folder keeps its own name; only an exact path match is replaced.
    EXPECT_EQ(L"a.txt", ItemRef(L"a.txt", L"C:\\Users\\me\\Documents", 0, 0, 0, Search::ItemFile).DisplayName(&names));
}

TEST(ItemRef, DriveTypeComesFromTheFirstLetterOfTheFolder) {
    wchar_t windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    // The Windows directory's drive is expected to be neither removable, CD-ROM nor remote.
    const ItemRef local(L"x", windows, 0, 0, 0, Search::ItemFile);
    EXPECT_FALSE(local.IsRemovableOrCdRom());
    EXPECT_FALSE(local.IsRemote());
    // An empty folder gives an unknown drive type, which is not remote.
    EXPECT_FALSE(ItemRef(L"x", L"", 0, 0, 0, Search::ItemFile).IsRemote());
}

}  // namespace
}  // namespace QOR40Lib::UserData
