/*
 * Checks the notice rules, the LiesBelow boundary and the paths BuildIgnoredPaths built on this
 * machine. SampleIgnoredPaths puts every special folder on one C: root, so per-volume cases differ
 * only in the role passed. kMainVolume turns on every per-volume rule, and kOtherVolume turns them
 * all off.
 */
#include "IgnoredPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace QOR40Lib::Monitor {
namespace {

IgnoredPaths SampleIgnoredPaths() {
    IgnoredPaths p;
    p.prefetch = L"WINDOWS\\Prefetch\\";
    p.config = L"WINDOWS\\system32\\config\\";
    p.userData = L"Users\\me\\UserData\\";
    p.ntuserPrefix = L"Users\\me\\ntuser.dat";
    p.internetCache = L"Users\\me\\Cache\\";
    p.history = L"Users\\me\\History\\";
    p.cookies = L"Users\\me\\Cookies\\";
    p.tempShort = L"Users\\ME~1\\Temp\\";
    p.tempLong = L"Users\\me\\Temp\\";
    // IsIgnoredNotice never reads the roots; it uses only the role it is given.
    p.systemRoot = L"C:\\";
    p.profileRoot = L"C:\\";
    p.tempRoot = L"C:\\";
    return p;
}

// The volume that holds the Windows folder, the profile and the temporary folder.
constexpr VolumeRole kMainVolume{true, true, true};
// With no role, only the length, folder-read, restore and temporary-file rules apply.
constexpr VolumeRole kOtherVolume{false, false, false};

struct NoticeCase {
    const wchar_t* path;
    DWORD action;
    bool folderRead;
    VolumeRole role;
    bool ignored;
};

class IgnoredNoticeTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(IgnoredNoticeTest, DropsOnlyTheRulesMatches) {
    const NoticeCase& c = GetParam();
    EXPECT_EQ(c.ignored, IsIgnoredNotice(c.path, c.action, c.folderRead, c.role, SampleIgnoredPaths()))
        << c.path;
}

// Each group pairs matches with near misses that must be kept: the folder itself, a longer sibling
// name like configs, or another role.
INSTANTIATE_TEST_SUITE_P(
    Rules, IgnoredNoticeTest,
    ::testing::Values(
        // Temporary files: file read only, more than 4 characters.
        NoticeCase{L"REPORT.TMP", FILE_ACTION_ADDED, false, kOtherVolume, true},
        NoticeCase{L"docs\\draft.tmp", FILE_ACTION_MODIFIED, false, kOtherVolume, true},
        NoticeCase{L"X.TMP", FILE_ACTION_ADDED, true, kOtherVolume, false},
        NoticeCase{L".TMP", FILE_ACTION_ADDED, false, kOtherVolume, false},
        NoticeCase{L"a.tmpx", FILE_ACTION_ADDED, false, kOtherVolume, false},
        // Folder reads never report time changes of folders.
        NoticeCase{L"docs", FILE_ACTION_MODIFIED, true, kOtherVolume, true},
        NoticeCase{L"docs", FILE_ACTION_MODIFIED, false, kOtherVolume, false},
        NoticeCase{L"docs", FILE_ACTION_RENAMED_OLD_NAME, true, kOtherVolume, false},
        // System volume: registry hives and prefetch data, strictly below the folders.
        NoticeCase{L"WINDOWS\\system32\\config\\software", FILE_ACTION_MODIFIED, false, kMainVolume, true},
        NoticeCase{L"windows\\SYSTEM32\\CONFIG\\sam.log", FILE_ACTION_MODIFIED, false, kMainVolume, true},
        NoticeCase{L"WINDOWS\\system32\\config\\software", FILE_ACTION_MODIFIED, false, kOtherVolume, false},
        NoticeCase{L"WINDOWS\\system32\\config", FILE_ACTION_MODIFIED, false, kMainVolume, false},
        NoticeCase{L"WINDOWS\\system32\\configs\\a", FILE_ACTION_ADDED, false, kMainVolume, false},
        NoticeCase{L"WINDOWS\\Prefetch\\APP.pf", FILE_ACTION_ADDED, false, kMainVolume, true},
        // Profile volume: the hive and its logs, the browser folders, UserData.
        NoticeCase{L"Users\\me\\NTUSER.DAT", FILE_ACTION_MODIFIED, false, kMainVolume, true},
        NoticeCase{L"Users\\me\\ntuser.dat.LOG1", FILE_ACTION_MODIFIED, false, kMainVolume, true},
        NoticeCase{L"Users\\me\\ntuser.dat", FILE_ACTION_MODIFIED, false, kOtherVolume, false},
        NoticeCase{L"Users\\me\\Cache\\x.htm", FILE_ACTION_ADDED, false, kMainVolume, true},
        NoticeCase{L"Users\\me\\History\\h.dat", FILE_ACTION_ADDED, false, kMainVolume, true},
        NoticeCase{L"Users\\me\\Cookies\\c.txt", FILE_ACTION_ADDED, false, kMainVolume, true},
        NoticeCase{L"Users\\me\\UserData\\u.xml", FILE_ACTION_ADDED, false, kMainVolume, true},
        NoticeCase{L"Users\\me\\Documents\\u.xml", FILE_ACTION_ADDED, false, kMainVolume, false},
        // Temp volume: both forms of the temporary folder.
        NoticeCase{L"Users\\me\\Temp\\a.txt", FILE_ACTION_ADDED, false, kMainVolume, true},
        NoticeCase{L"Users\\ME~1\\Temp\\a.txt", FILE_ACTION_ADDED, false, kMainVolume, true},
        NoticeCase{L"Users\\me\\Temp\\a.txt", FILE_ACTION_ADDED, false, kOtherVolume, false},
        // System restore data on every volume.
        NoticeCase{L"System Volume Information\\_restore{1234}\\RP1\\x", FILE_ACTION_ADDED, false,
                   kOtherVolume, true},
        NoticeCase{L"System Volume Information\\tracking.log", FILE_ACTION_ADDED, false, kOtherVolume,
                   false}));

TEST(IgnoredNoticeTest, DropsPathsThatWouldNotFitWithTheRoot) {
    const IgnoredPaths p = SampleIgnoredPaths();
    // 256 + 3 = 259 stays under MAX_PATH (260). 257 + 3 = 260 reaches it and is dropped.
    const std::wstring fits(256, L'a');
    const std::wstring tooLong(257, L'a');
    EXPECT_FALSE(IsIgnoredNotice(fits, FILE_ACTION_ADDED, false, kOtherVolume, p));
    EXPECT_TRUE(IsIgnoredNotice(tooLong, FILE_ACTION_ADDED, false, kOtherVolume, p));
}

TEST(LiesBelowTest, NeedsABackslashAfterTheFolder) {
    // The folder matches with or without its final backslash, and case is ignored.
    EXPECT_TRUE(LiesBelow(L"A\\B\\c", L"a\\b\\"));
    EXPECT_TRUE(LiesBelow(L"A\\B\\c", L"a\\b"));
    // A folder does not lie below itself.
    EXPECT_FALSE(LiesBelow(L"A\\B", L"a\\b\\"));
    // A sibling whose name begins with the folder's (BC after B) does not count.
    EXPECT_FALSE(LiesBelow(L"A\\BC\\d", L"a\\b\\"));
    // An empty folder never matches.
    EXPECT_FALSE(LiesBelow(L"A\\B\\c", L""));
}

TEST(BuildIgnoredPathsTest, GivesRelativeFoldersOfThisSystem) {
    // These paths stay empty unless BuildIgnoredPaths has run in this process, in which case the
    // first ASSERT fails.
    const IgnoredPaths& p = GetIgnoredPaths();
    for (const std::wstring* folder : {&p.prefetch, &p.config, &p.userData, &p.tempShort, &p.tempLong}) {
        ASSERT_FALSE(folder->empty());
        // No drive letter and colon remain, so the root was cut off.
        EXPECT_NE(L':', (*folder)[1]) << *folder;
        EXPECT_EQ(L'\\', folder->back()) << *folder;
    }
    // ntuserPrefix is a plain prefix with no backslash, so it also matches the hive's log files.
    EXPECT_NE(L'\\', p.ntuserPrefix.back());
    // The system root compared with itself checks RoleOfRoot's comparison.
    const VolumeRole system = RoleOfRoot(p.systemRoot, p);
    EXPECT_TRUE(system.system);
    const VolumeRole test = RoleOfRoot(L"T:\\", p);
    EXPECT_FALSE(test.system || test.profile || test.temp);
}

}  // namespace
}  // namespace QOR40Lib::Monitor
