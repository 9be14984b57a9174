/*
 * Checks the PathUtil string helpers against table-driven cases, and its file-system helpers
 * against real folders and files made in a TempDir. Parameterized fixtures pair each input path
 * with its expected folder length, root flag, split, drive-root predicates, extension or renamed
 * result. Plain tests cover backslash appending, true-case lookup, hidden and system attribute
 * collection, drive-root find data and prefix comparison. The file-system tests create their
 * folders and files before calling the helper, so each relies on the temporary directory living
 * for the whole test.
 */
#include "PathUtil.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

using namespace QOR40Lib::System;
using QOR40Lib::Testing::TempDir;

namespace {

// One expected outcome for both FolderLength and SplitPath: folderLength and isRoot are what
// FolderLength returns and reports, and folder and name are the two halves SplitPath yields.
struct FolderCase {
    const wchar_t* path;
    int folderLength;
    bool isRoot;
    const wchar_t* folder;
    const wchar_t* name;
};

class FolderLengthTest : public testing::TestWithParam<FolderCase> {};

TEST_P(FolderLengthTest, SplitsAtTheLastBackslash) {
    const FolderCase& c = GetParam();
    // Seeded with the opposite of the expected flag, so the check below passes only if
    // FolderLength really writes the flag instead of leaving it as it was.
    bool isRoot = !c.isRoot;
    EXPECT_EQ(PathUtil::FolderLength(c.path, &isRoot), c.folderLength);
    EXPECT_EQ(isRoot, c.isRoot);
    std::wstring folder, name;
    PathUtil::SplitPath(c.path, folder, name);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
}

// A length of 0 means no split: a bare drive root, a name without a backslash, and a path whose
// only backslash comes first all come back whole as the folder with an empty name. A root folder
// keeps its backslash (3 for C:\b.txt, with isRoot set). A trailing backslash gives the folder
// before it, e.g. 6 for C:\a\b\, and an empty name.
INSTANTIATE_TEST_SUITE_P(Paths, FolderLengthTest,
                         testing::Values(FolderCase{L"C:\\a\\b.txt", 4, false, L"C:\\a", L"b.txt"},
                                         FolderCase{L"C:\\b.txt", 3, true, L"C:\\", L"b.txt"},
                                         FolderCase{L"C:\\", 0, false, L"C:\\", L""},
                                         FolderCase{L"name.txt", 0, false, L"name.txt", L""},
                                         FolderCase{L"C:\\a\\b\\", 6, false, L"C:\\a\\b", L""},
                                         FolderCase{L"\\x", 0, false, L"\\x", L""}));

struct PredicateCase {
    const wchar_t* path;
    bool isDriveRoot;
    bool startsWithDriveRoot;
};

class DriveRootTest : public testing::TestWithParam<PredicateCase> {};

TEST_P(DriveRootTest, RecognisesExactlyLetterColonBackslash) {
    EXPECT_EQ(PathUtil::IsDriveRoot(GetParam().path), GetParam().isDriveRoot);
    EXPECT_EQ(PathUtil::StartsWithDriveRoot(GetParam().path), GetParam().startsWithDriveRoot);
}

INSTANTIATE_TEST_SUITE_P(Paths, DriveRootTest,
                         testing::Values(PredicateCase{L"c:\\", true, true}, PredicateCase{L"Z:\\", true, true},
                                         PredicateCase{L"C:", false, false},
                                         PredicateCase{L"C:\\x", false, true},
                                         PredicateCase{L"1:\\", false, false},
                                         PredicateCase{L"\\\\?\\", false, false}));

struct ExtensionCase {
    const wchar_t* name;
    const wchar_t* extension;
};

class FindExtensionTest : public testing::TestWithParam<ExtensionCase> {};

TEST_P(FindExtensionTest, PointsAtTheLastDotFollowedByACharacter) {
    EXPECT_STREQ(PathUtil::FindExtension(GetParam().name), GetParam().extension);
}

// FindExtension points at the last dot only when a character follows it. No dot, a trailing dot or
// an empty name all give an empty string. A leading dot counts, so all of .profile is the
// extension.
INSTANTIATE_TEST_SUITE_P(Names, FindExtensionTest,
                         testing::Values(ExtensionCase{L"a.txt", L".txt"}, ExtensionCase{L"a.tar.gz", L".gz"},
                                         ExtensionCase{L"noext", L""}, ExtensionCase{L"trailing.", L""},
                                         ExtensionCase{L".profile", L".profile"}, ExtensionCase{L"", L""}));

// AppendBackslash returns whether it changed the string. It adds a backslash only to a non-empty
// path that does not already end in one.
TEST(PathUtilTest, AppendBackslashOnlyWhereMissing) {
    struct {
        const wchar_t* in;
        const wchar_t* out;
        bool appended;
    } cases[] = {{L"C:\\a", L"C:\\a\\", true}, {L"C:\\", L"C:\\", false}, {L"", L"", false}};
    for (const auto& c : cases) {
        std::wstring p = c.in;
        EXPECT_EQ(PathUtil::AppendBackslash(p), c.appended) << c.in;
        EXPECT_EQ(p, c.out);
    }
}

// TrueCasePath gets an all-lowercase copy of a path that exists. It must give back the case stored
// on disk, including the space in the folder name and an uppercase drive letter.
TEST(PathUtilTest, TrueCasePathRestoresStoredCaseAndReportsTheLastComponent) {
    TempDir dir;
    const std::wstring folder = dir.File(L"MixedCase Folder");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring file = folder + L"\\ReadMe.TXT";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    std::wstring lower = file;
    for (auto& ch : lower) ch = static_cast<wchar_t>(towlower(ch));
    std::wstring result;
    EXPECT_TRUE(PathUtil::TrueCasePath(lower, result));
    // 28 is the length of the expected tail, so only the part under the temporary folder is
    // compared; the temporary folder's own path differs from machine to machine.
    EXPECT_EQ(result.substr(result.size() - 28), L"\\MixedCase Folder\\ReadMe.TXT");
    EXPECT_EQ(result[0], towupper(file[0]));

    // When a component is missing, TrueCasePath returns false but still fills result. The existing
    // folder keeps its stored case, and the unresolved components stay as given (a 30-character
    // tail).
    EXPECT_FALSE(PathUtil::TrueCasePath(folder + L"\\missing\\Leaf", result));
    EXPECT_EQ(result.substr(result.size() - 30), L"\\MixedCase Folder\\missing\\Leaf");
}

// HiddenOrSystemOnPath ORs the attributes of every component on the path. A plain folder under a
// hidden one therefore reports hidden, and a missing component makes the call return false.
TEST(PathUtilTest, HiddenOrSystemOnPathOrsEveryComponent) {
    TempDir dir;
    const std::wstring hidden = dir.File(L"hidden");
    ASSERT_TRUE(CreateDirectoryW(hidden.c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const std::wstring inner = hidden + L"\\inner";
    ASSERT_TRUE(CreateDirectoryW(inner.c_str(), nullptr));

    DWORD attributes = 0;
    ASSERT_TRUE(PathUtil::HiddenOrSystemOnPath(inner, attributes));
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    // The same variable still holds the hidden bit from the previous call. The clear bit expected
    // here shows that the call overwrites attributes rather than ORing into the old value.
    ASSERT_TRUE(PathUtil::HiddenOrSystemOnPath(dir.Path(), attributes));
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_FALSE(PathUtil::HiddenOrSystemOnPath(inner + L"\\gone", attributes));
}

// Without the third argument, a drive root is described as a bare directory: exactly the directory
// attribute and a zero write time. Passing true returns attributes that only need to include the
// directory bit.
TEST(PathUtilTest, GetFindDataOfADriveRootIsADirectory) {
    WIN32_FIND_DATAW data;
    ASSERT_TRUE(PathUtil::GetFindData(L"C:\\", data));
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, 0u);
    ASSERT_TRUE(PathUtil::GetFindData(L"C:\\", data, true));
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// The comparison ignores case, and a prefix counts only at a component boundary. C:\WindowsApps is
// not below C:\Windows, while a prefix that already ends in a backslash, such as C:\, matches
// directly.
TEST(PathUtilTest, IsSameOrBelowNeedsABackslashAfterThePrefix) {
    EXPECT_TRUE(PathUtil::IsSameOrBelow(L"C:\\Windows", L"c:\\windows"));
    EXPECT_TRUE(PathUtil::IsSameOrBelow(L"C:\\Windows\\System32", L"C:\\WINDOWS"));
    EXPECT_FALSE(PathUtil::IsSameOrBelow(L"C:\\WindowsApps", L"C:\\Windows"));
    EXPECT_TRUE(PathUtil::IsSameOrBelow(L"C:\\x", L"C:\\"));
}

struct RenameCase {
    const wchar_t* path;
    const wchar_t* oldFolder;
    const wchar_t* newFolder;
    const wchar_t* result;  // null: left alone
};

class ReplaceFolderPrefixTest : public testing::TestWithParam<RenameCase> {};

TEST_P(ReplaceFolderPrefixTest, KeepsTheRestBelowTheRenamedFolder) {
    const RenameCase& c = GetParam();
    std::wstring path = c.path;
    EXPECT_EQ(c.result != nullptr, PathUtil::ReplaceFolderPrefix(path, c.oldFolder, c.newFolder));
    EXPECT_EQ(c.result ? c.result : c.path, path);
}

INSTANTIATE_TEST_SUITE_P(Paths, ReplaceFolderPrefixTest,
                         testing::Values(RenameCase{L"C:\\A", L"c:\\a", L"C:\\B", L"C:\\B"},
                                         RenameCase{L"C:\\A\\Sub\\x", L"C:\\A", L"D:\\New", L"D:\\New\\Sub\\x"},
                                         RenameCase{L"C:\\AB", L"C:\\A", L"C:\\B", nullptr},
                                         RenameCase{L"C:\\A\\x", L"C:\\", L"D:\\", L"D:\\A\\x"},
                                         RenameCase{L"C:\\A\\x", L"C:\\", L"D:\\Old", L"D:\\Old\\A\\x"},
                                         RenameCase{L"C:\\A\\x", L"C:\\A", L"D:\\", L"D:\\x"}));

}  // namespace
