/*
 * Checks the blocked-folder store against a table of IsBlocked cases: subfolder and
 * this-folder-only entries, drive roots, case differences and the download-folder exception. It
 * also covers editing by region, reading the download folder from a throwaway volatile registry
 * key, and the list file. BuildFile writes files of every version byte by byte, without the
 * store's writer, so loading is checked against the documented layout. Saving is checked by
 * reading back the header bytes and then loading the file into a second store. Each damaged file
 * must fail and leave the store empty.
 */
#include "BlockedFolders.h"

#include "Checksum.h"
#include "Exception.h"
#include "File.h"
#include "ListTestSupport.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace QOR40Lib::UserData {
namespace {

using Testing::ReadBytes;
using Testing::TempDir;
using Testing::WriteBytes;
using AnyLibraryException = System::RootExceptionPtr;

// A volatile registry key of its own under HKEY_CURRENT_USER that stands for the user's root
// key: it is never written to disk and is deleted with its subkeys when the test ends.
class PrivateHive {
public:
    // The key name joins the process id and a per-process counter, so that parallel test processes
    // and several hives in one process never share a key. The status is kept so that tests can
    // assert Ok before using the key.
    PrivateHive() {
        static LONG counter = 0;
        path_ = L"Software\\ZorvexTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(InterlockedIncrement(&counter));
        status_ = RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &root_, nullptr);
    }
    // root_ stays null when creation failed. Otherwise the subkeys are removed first, then the key
    // itself by name.
    ~PrivateHive() {
        if (!root_) return;
        RegDeleteTreeW(root_, nullptr);
        RegCloseKey(root_);
        RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
    }
    bool Ok() const { return status_ == ERROR_SUCCESS; }
    HKEY Root() const { return root_; }

    // The data includes the terminator, (size + 1) * 2 bytes, so an empty string is 2 bytes and
    // falls under the store's more-than-3-bytes rule.
    void SetDownloadDir(const std::wstring& value, DWORD type = REG_SZ) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root_, L"Software\\Kazaa\\LocalContent", 0, nullptr,
                                                 REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegSetValueExW(key, L"DownloadDir", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * 2));
        RegCloseKey(key);
    }

private:
    std::wstring path_;
    HKEY root_ = nullptr;
    LONG status_ = 0;
};

struct BlockCase {
    const wchar_t* blocked;        // blocked with subfolders unless thisFolderOnly
    bool thisFolderOnly;
    const wchar_t* alsoBlocked;    // a second entry, or null
    const wchar_t* downloadDir;    // the Kazaa download folder, or null
    const wchar_t* path;
    bool pathIsFolder;
    bool expected;
};

class IsBlockedTable : public testing::TestWithParam<BlockCase> {};

// The hive lives only inside the if block, so the store must have copied the download folder
// before the key is deleted. The store's lock is held around IsBlocked, as that call requires.
TEST_P(IsBlockedTable, JudgesTheFolderOfThePath) {
    const BlockCase& c = GetParam();
    TempDir dir;
    BlockedFolders store;
    if (c.downloadDir) {
        PrivateHive hive;
        ASSERT_TRUE(hive.Ok());
        hive.SetDownloadDir(c.downloadDir);
        store.LoadDownloadFolders(hive.Root());
        ASSERT_EQ(1u, store.DownloadFolders().size());
    }
    store.Block(c.blocked, BlockCustomSearch, !c.thisFolderOnly);
    if (c.alsoBlocked) store.Block(c.alsoBlocked, BlockCustomSearch, true);
    System::ScopedLock lock(store.Lock());
    EXPECT_EQ(c.expected, store.IsBlocked(c.path, BlockCustomSearch, c.pathIsFolder)) << c.path;
    EXPECT_FALSE(store.IsBlocked(c.path, BlockMusic, c.pathIsFolder)) << "other regions are unaffected";
}

// Worked cases: "C:\AB\z.txt" is not under "C:\A". The file "C:\A" is judged by its folder "C:\",
// so it is not blocked. A this-folder-only root hides files directly on the drive, but not
// "C:\A\y.txt". In the download folder, a file directly inside stays visible unless the exact
// spelling "C:\A\Dl" is itself listed.
INSTANTIATE_TEST_SUITE_P(
    BlockedFolders, IsBlockedTable,
    testing::Values(
        BlockCase{L"C:\\A", false, nullptr, nullptr, L"C:\\A\\x.txt", false, true},
        BlockCase{L"C:\\A", false, nullptr, nullptr, L"C:\\A\\B\\y.txt", false, true},
        BlockCase{L"C:\\A", false, nullptr, nullptr, L"C:\\AB\\z.txt", false, false},
        BlockCase{L"C:\\A", false, nullptr, nullptr, L"c:\\a\\b\\Y.TXT", false, true},
        BlockCase{L"C:\\A", false, nullptr, nullptr, L"C:\\A", true, true},
        BlockCase{L"C:\\A", false, nullptr, nullptr, L"C:\\A", false, false},
        BlockCase{L"C:\\A", false, nullptr, nullptr, L"C:\\x.txt", false, false},
        BlockCase{L"C:\\A", true, nullptr, nullptr, L"C:\\A\\x.txt", false, true},
        BlockCase{L"C:\\A", true, nullptr, nullptr, L"C:\\A\\B\\y.txt", false, false},
        BlockCase{L"C:\\A", true, nullptr, nullptr, L"C:\\A\\B", true, false},
        BlockCase{L"C:\\", false, nullptr, nullptr, L"C:\\x.txt", false, true},
        BlockCase{L"C:\\", false, nullptr, nullptr, L"C:\\A\\B\\y.txt", false, true},
        BlockCase{L"C:\\", false, nullptr, nullptr, L"C:\\", true, true},
        BlockCase{L"C:\\", false, nullptr, nullptr, L"D:\\x.txt", false, false},
        BlockCase{L"C:\\", true, nullptr, nullptr, L"C:\\A\\y.txt", false, false},
        BlockCase{L"C:\\A", false, nullptr, L"C:\\A\\Dl", L"C:\\A\\Dl\\song.mp3", false, false},
        BlockCase{L"C:\\A", false, nullptr, L"C:\\A\\Dl", L"C:\\A\\Dl\\Sub\\song.mp3", false, true},
        BlockCase{L"C:\\A", false, nullptr, L"C:\\A\\Dl", L"C:\\A\\x.txt", false, true},
        BlockCase{L"C:\\A", false, L"C:\\A\\Dl", L"C:\\A\\Dl", L"C:\\A\\Dl\\song.mp3", false, true},
        BlockCase{L"C:\\A", false, L"C:\\A\\Dl", L"C:\\A\\Dl", L"C:\\A\\Dl\\Sub\\song.mp3", false, true},
        BlockCase{L"C:\\A", false, L"C:\\a\\dl", L"C:\\A\\Dl", L"C:\\A\\Dl\\song.mp3", false, false}));

// The second Block differs only in case, so it updates the flag and keeps the first spelling. The
// same path in another region is a separate entry, giving two in all.
TEST(BlockedFolders, BlockingTheSamePathTwiceKeepsOneEntryAndUpdatesItsFlag) {
    BlockedFolders store;
    store.Block(L"C:\\A", BlockMusic, true);
    store.Block(L"c:\\a", BlockMusic, false);
    store.Block(L"C:\\A", BlockVideo, true);
    const auto music = store.Snapshot(BlockMusic);
    ASSERT_EQ(1u, music.size());
    EXPECT_EQ(L"C:\\A", music[0].path);
    EXPECT_FALSE(music[0].includeSubfolders);
    EXPECT_EQ(BlockMusic, music[0].region);
    EXPECT_EQ(2u, store.Snapshot(BlockAllRegions).size());
}

// Unblock ignores case. A single region leaves the other lists alone, and region 0 removes the
// path everywhere.
TEST(BlockedFolders, UnblockRemovesFromOneRegionOrFromAll) {
    BlockedFolders store;
    for (BlockRegion r : {BlockMusic, BlockVideo, BlockFavourites}) store.Block(L"C:\\A", r, true);
    store.Block(L"C:\\B", BlockMusic, true);
    store.Unblock(L"c:\\A", BlockVideo);
    EXPECT_TRUE(store.Snapshot(BlockVideo).empty());
    EXPECT_EQ(2u, store.Snapshot(BlockMusic).size());
    store.Unblock(L"C:\\a", BlockAllRegions);
    const auto all = store.Snapshot(BlockAllRegions);
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ(L"C:\\B", all[0].path);
    store.UnblockAll();
    EXPECT_TRUE(store.Snapshot(BlockAllRegions).empty());
}

// Block accepts regions 1 to 9 only, so both 10 and 0 raise.
TEST(BlockedFolders, RegionsOutsideOneToNineAreRefused) {
    BlockedFolders store;
    EXPECT_THROW(store.Block(L"C:\\A", static_cast<BlockRegion>(10), true), AnyLibraryException);
    EXPECT_THROW(store.Block(L"C:\\A", BlockAllRegions, true), AnyLibraryException);
}

// A value given in short form comes back as the long path, compared without regard to case. An
// empty value and a REG_EXPAND_SZ value each leave the list empty.
TEST(BlockedFolders, DownloadFolderComesFromTheKazaaValueInItsLongForm) {
    TempDir dir;
    PrivateHive hive;
    ASSERT_TRUE(hive.Ok());
    BlockedFolders store;
    store.LoadDownloadFolders(hive.Root());
    EXPECT_TRUE(store.DownloadFolders().empty()) << "no value, no download folder";

    const std::wstring longDir = dir.File(L"Kazaa Downloads");
    ASSERT_TRUE(CreateDirectoryW(longDir.c_str(), nullptr));
    wchar_t shortDir[MAX_PATH];
    ASSERT_NE(0u, GetShortPathNameW(longDir.c_str(), shortDir, MAX_PATH));
    hive.SetDownloadDir(shortDir);
    store.LoadDownloadFolders(hive.Root());
    ASSERT_EQ(1u, store.DownloadFolders().size());
    EXPECT_EQ(0, lstrcmpiW(longDir.c_str(), store.DownloadFolders()[0].c_str()));

    hive.SetDownloadDir(L"");
    store.LoadDownloadFolders(hive.Root());
    EXPECT_TRUE(store.DownloadFolders().empty()) << "3 bytes or fewer are ignored";

    hive.SetDownloadDir(L"C:\\Downloads", REG_EXPAND_SZ);
    store.LoadDownloadFolders(hive.Root());
    EXPECT_TRUE(store.DownloadFolders().empty()) << "only REG_SZ is read";
}

// ---- bfolders.db ----

struct FileEntry {
    std::wstring path;
    uint8_t thisFolderOnly;
    uint32_t added;
};

// Appends the low `bytes` bytes of v, least significant first, matching the little-endian file
// layout.
void Put(std::vector<BYTE>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// A file in the entry form of the given version with one list per region given.
std::vector<BYTE> BuildFile(uint32_t version, const std::vector<std::vector<FileEntry>>& regions) {
    // The 36 header bytes start as zeros. Only the first 8 are overwritten once the body is known.
    std::vector<BYTE> out(36, 0);
    for (const auto& region : regions) {
        Put(out, region.size(), 4);
        for (const FileEntry& e : region) {
            if (version == 1) {
                Put(out, e.path.size(), 4);
            } else {
                Put(out, e.path.size(), 2);
                Put(out, e.thisFolderOnly, 1);
                if (version >= 3) Put(out, e.added, 4);
            }
            for (wchar_t c : e.path) Put(out, static_cast<uint16_t>(c), 2);
        }
    }
    std::vector<BYTE> header;
    Put(header, version, 4);
    // The checksum is written for every version, even though Parse checks it only for version 5.
    Put(header, DB::Checksum(out.data() + 8, out.size() - 8), 4);
    std::memcpy(out.data(), header.data(), 8);
    return out;
}

// Region r (from 0) gets "C:\R<r+1>", flag r % 2 and added time 1000 + r. Region 0 gets a second
// entry with a non-ASCII path, so a load yields count + 1 entries.
std::vector<std::vector<FileEntry>> SampleRegions(int count) {
    std::vector<std::vector<FileEntry>> regions(static_cast<size_t>(count));
    for (int r = 0; r < count; ++r)
        regions[static_cast<size_t>(r)].push_back(
            FileEntry{L"C:\\R" + std::to_wstring(r + 1), static_cast<uint8_t>(r % 2), 1000u + static_cast<uint32_t>(r)});
    regions[0].push_back(FileEntry{L"D:\\Music\\\u97f3\u4e50", 0, 77});
    return regions;
}

struct VersionCase {
    uint32_t version;
    int regions;
};

class LoadVersion : public testing::TestWithParam<VersionCase> {};

// In the snapshot, entry 0 is "C:\R1" and entry 1 is the extra music entry; after that, entry i is
// region i. Version 1 ignores the stored flag and always includes subfolders. Versions below 3
// replace the stored time 1000 + r - 1 with the load time, which is far larger.
TEST_P(LoadVersion, ReadsEachEntryFormAndRegionCount) {
    const VersionCase& c = GetParam();
    TempDir dir;
    const std::wstring file = dir.File(L"bfolders.db");
    WriteBytes(file, BuildFile(c.version, SampleRegions(c.regions)));
    BlockedFolders store;
    ASSERT_TRUE(store.Load(file));
    const auto all = store.Snapshot(BlockAllRegions);
    ASSERT_EQ(static_cast<size_t>(c.regions + 1), all.size());
    EXPECT_EQ(L"C:\\R1", all[0].path);
    EXPECT_EQ(L"D:\\Music\\\u97f3\u4e50", all[1].path);
    EXPECT_EQ(BlockMusic, all[1].region);
    for (size_t i = 2; i < all.size(); ++i) {
        const int r = static_cast<int>(i);
        EXPECT_EQ(L"C:\\R" + std::to_wstring(r), all[i].path);
        EXPECT_EQ(r, all[i].region);
        EXPECT_EQ(c.version == 1 || (r - 1) % 2 == 0, all[i].includeSubfolders);
        const uint32_t stored = 1000u + static_cast<uint32_t>(r - 1);
        if (c.version >= 3) {
            EXPECT_EQ(stored, all[i].added);
        } else {
            EXPECT_GT(all[i].added, 1600000000u) << "old versions take the load time";
        }
    }
    // Favourites is empty exactly when the file holds only eight regions.
    EXPECT_TRUE(store.Snapshot(BlockFavourites).empty() == (c.regions == 8));
}

INSTANTIATE_TEST_SUITE_P(BlockedFolders, LoadVersion,
                         testing::Values(VersionCase{1, 8}, VersionCase{2, 8}, VersionCase{3, 8}, VersionCase{4, 9},
                                         VersionCase{5, 9}));

// A missing file is created empty, which gives Save a path to write to. The written header must
// show version 5, a matching checksum and zeros from offset 8 to 35, and a second store must load
// identical entries back.
TEST(BlockedFolders, SaveWritesVersionFiveThatLoadsBack) {
    TempDir dir;
    const std::wstring file = dir.File(L"bfolders.db");
    BlockedFolders store;
    ASSERT_TRUE(store.Load(file)) << "a missing file is created empty";
    store.Block(L"C:\\Windows", BlockMusic, true);
    store.Block(L"E:\\\u4e0b\u8f7d", BlockFavourites, false);
    store.Block(L"C:\\Temp", BlockCustomSearch, true);
    store.Save();

    const std::vector<BYTE> bytes = ReadBytes(file);
    ASSERT_GE(bytes.size(), 36u);
    EXPECT_EQ(5, bytes[0]);
    uint32_t checksum;
    std::memcpy(&checksum, bytes.data() + 4, 4);
    EXPECT_EQ(DB::Checksum(bytes.data() + 8, bytes.size() - 8), checksum);
    for (size_t i = 8; i < 36; ++i) EXPECT_EQ(0, bytes[i]);

    BlockedFolders loaded;
    ASSERT_TRUE(loaded.Load(file));
    const auto before = store.Snapshot(BlockAllRegions);
    const auto after = loaded.Snapshot(BlockAllRegions);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].path, after[i].path);
        EXPECT_EQ(before[i].region, after[i].region);
        EXPECT_EQ(before[i].added, after[i].added);
        EXPECT_EQ(before[i].includeSubfolders, after[i].includeSubfolders);
    }
}

// Without a prior Load there is no remembered path, so Save raises.
TEST(BlockedFolders, SaveWithoutLoadRaises) {
    BlockedFolders store;
    EXPECT_THROW(store.Save(), AnyLibraryException);
}

// Each damaged file ends in a reported failure with every region emptied.
struct DamageCase {
    const char* name;
    std::vector<BYTE> (*make)();
};

std::vector<BYTE> Valid() { return BuildFile(5, SampleRegions(9)); }

// The version cases start from version 4 so that only the range check can reject them. HugeCount
// sets the first region count at offset 36 to 0xFFFFFFFF. HugeVersionOneLength sets the first
// entry's u32 length at offsets 40 to 43 to 0x7FFFFFFF. LengthPastEnd sets the first u16 length to
// 0xFFFF, past the end of the file.
const DamageCase kDamage[] = {
    {"ShortHeader", [] { return std::vector<BYTE>(20, 0); }},
    {"VersionZero", [] { auto b = BuildFile(4, SampleRegions(9)); b[0] = 0; return b; }},
    {"VersionSix", [] { auto b = BuildFile(4, SampleRegions(9)); b[0] = 6; return b; }},
    {"ChecksumMismatch", [] { auto b = Valid(); b.back() ^= 1; return b; }},
    {"Truncated", [] { auto b = Valid(); b.resize(b.size() - 3); return b; }},
    {"HeaderOnly", [] { auto b = BuildFile(4, {}); b.resize(36); return b; }},
    {"HugeCount", [] { auto b = BuildFile(4, SampleRegions(9)); b[36] = b[37] = b[38] = b[39] = 0xFF; return b; }},
    {"HugeVersionOneLength",
     [] {
         auto b = BuildFile(1, SampleRegions(8));
         b[40] = b[41] = b[42] = 0xFF;
         b[43] = 0x7F;
         return b;
     }},
    {"LengthPastEnd", [] { auto b = BuildFile(3, SampleRegions(8)); b[40] = 0xFF; b[41] = 0xFF; return b; }},
};

class DamagedFile : public testing::TestWithParam<DamageCase> {};

// The entry blocked before Load must be gone too, because Load clears the regions whether or not
// it succeeds.
TEST_P(DamagedFile, FailsAndLeavesEveryRegionEmpty) {
    TempDir dir;
    const std::wstring file = dir.File(L"bfolders.db");
    WriteBytes(file, GetParam().make());
    BlockedFolders store;
    store.Block(L"C:\\Before", BlockMusic, true);
    EXPECT_FALSE(store.Load(file));
    EXPECT_TRUE(store.Snapshot(BlockAllRegions).empty());
}

INSTANTIATE_TEST_SUITE_P(BlockedFolders, DamagedFile, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<DamageCase>& param) { return std::string(param.param.name); });

// A zero-length file loads as empty and succeeds, unlike the 20-byte ShortHeader case, which
// fails.
TEST(BlockedFolders, EmptyFileLoadsNothingAndSucceeds) {
    TempDir dir;
    const std::wstring file = dir.File(L"bfolders.db");
    WriteBytes(file, {});
    BlockedFolders store;
    EXPECT_TRUE(store.Load(file));
    EXPECT_TRUE(store.Snapshot(BlockAllRegions).empty());
}

// The folder does not exist, so the file can be neither opened nor created, and Load reports
// failure.
TEST(BlockedFolders, UnopenableFileFails) {
    TempDir dir;
    BlockedFolders store;
    EXPECT_FALSE(store.Load(dir.File(L"missing-folder\\bfolders.db")));
}

}  // namespace
}  // namespace QOR40Lib::UserData
