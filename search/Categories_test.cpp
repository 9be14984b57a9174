/*
 * Tests the category lists and regions, the folder classification table, and that a walk's cached
 * classifier agrees with ClassifyFolder. Classification runs against a fixed set of fake class
 * folders, so results depend only on the paths in Folders. A parameterised table drives the
 * single-path cases, and the classifier test replays many paths in two orders against two folder
 * sets.
 */
#include "Categories.h"
#include "FolderClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace QOR40Lib::Search {
namespace {

// Linear search for an exact, case-sensitive match of extension in the mode's list.
bool Lists(SearchMode mode, std::wstring_view extension) {
    const auto list = CategoryExtensions(mode);
    return std::find(list.begin(), list.end(), extension) != list.end();
}

TEST(Categories, ExtensionListsOfEachCategory) {
    EXPECT_EQ(6u, CategoryExtensions(ModeMusic).size());
    EXPECT_EQ(11u, CategoryExtensions(ModeVideo).size());
    EXPECT_EQ(7u, CategoryExtensions(ModePictures).size());
    EXPECT_EQ(3u, CategoryExtensions(ModePrograms).size());
    EXPECT_EQ(7u, CategoryExtensions(ModeDocuments).size());
    EXPECT_EQ(23u, CategoryExtensions(ModeDownloads).size());
    // These come from different source lists (archives, video, documents, programs), so downloads
    // must hold entries from each of them.
    for (auto ext : {L".GZ", L".MPEG", L".DIVX", L".ZIP", L".PDF", L".EXE"}) EXPECT_TRUE(Lists(ModeDownloads, ext));
    EXPECT_TRUE(Lists(ModeMusic, L".WAV"));
    // .WAV is the one music extension left out of downloads.
    EXPECT_FALSE(Lists(ModeDownloads, L".WAV"));
    EXPECT_TRUE(Lists(ModeDocuments, L".HTML"));
    EXPECT_TRUE(CategoryExtensions(ModeCustom).empty());
    EXPECT_TRUE(CategoryExtensions(ModeShowAll).empty());
    // Each extension once per category, upper case with its dot.
    for (int m = ModeMusic; m <= ModeDownloads; ++m) {
        // Covers the six modes from ModeMusic to ModeDownloads, relying on their values being
        // consecutive.
        const auto list = CategoryExtensions(static_cast<SearchMode>(m));
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(L'.', list[i][0]);
            // Compares each entry with every later one, so any duplicate within one list fails.
            for (size_t k = i + 1; k < list.size(); ++k) EXPECT_NE(list[i], list[k]);
        }
    }
}

TEST(Categories, EachSearchHonoursItsRegion) {
    EXPECT_EQ(UserData::BlockCustomSearch, RegionOfMode(ModeCustom));
    EXPECT_EQ(UserData::BlockMusic, RegionOfMode(ModeMusic));
    EXPECT_EQ(UserData::BlockVideo, RegionOfMode(ModeVideo));
    EXPECT_EQ(UserData::BlockPictures, RegionOfMode(ModePictures));
    EXPECT_EQ(UserData::BlockPrograms, RegionOfMode(ModePrograms));
    EXPECT_EQ(UserData::BlockDocuments, RegionOfMode(ModeDocuments));
    EXPECT_EQ(UserData::BlockDownloads, RegionOfMode(ModeDownloads));
    // Modes that are neither a category nor custom fall to the default branch, BlockAllRegions.
    EXPECT_EQ(UserData::BlockAllRegions, RegionOfMode(ModeShowAll));
    EXPECT_EQ(UserData::BlockAllRegions, RegionOfMode(ModeFolderBrowse));
}

// Fixed class folders keep the cases independent of the machine; programFiles and personal are
// chosen so that neither contains the other.
ClassFolders Folders() {
    ClassFolders f;
    f.windows = L"C:\\Windows";
    f.recent = L"C:\\Users\\u\\Recent";
    f.internetCache = L"C:\\Users\\u\\INetCache";
    f.startMenu = L"C:\\Users\\u\\Start Menu";
    f.commonStartMenu = L"C:\\ProgramData\\Start Menu";
    f.temporary = L"C:\\Users\\u\\Temp";
    f.programFiles = L"C:\\Program Files";
    f.personal = L"C:\\Users\\u\\Documents";
    return f;
}

struct ClassCase {
    const wchar_t* folder;
    SearchMode mode;
    RankWeight value;
    RankWeight bonus;
    bool skipped;
};

class ClassTable : public testing::TestWithParam<ClassCase> {};

TEST_P(ClassTable, ClassBonusAndPlacesLeftOut) {
    const ClassCase& c = GetParam();
    const FolderClass fc = ClassifyFolder(Folders(), c.folder, c.mode);
    EXPECT_EQ(c.value, fc.value) << c.folder << " mode " << int(c.mode);
    EXPECT_EQ(c.bonus, fc.bonus) << c.folder << " mode " << int(c.mode);
    EXPECT_EQ(c.skipped, fc.skipped) << c.folder << " mode " << int(c.mode);
}

// Cases follow the rows in order. C:\Windows2 and C:\Program Files (x86) share a prefix but are
// not below their class folder, and c:\WINDOWS matches despite its case. Program Files searched
// for pictures is skipped with no bonus, because that row comes before the -2 bonus.
INSTANTIATE_TEST_SUITE_P(
    FolderClass, ClassTable,
    testing::Values(ClassCase{L"C:\\Windows\\System32", ModeMusic, 49, 0, true},
                    ClassCase{L"c:\\WINDOWS", ModeVideo, 49, 0, true},
                    ClassCase{L"C:\\Windows\\Media", ModeDownloads, 49, 0, true},
                    ClassCase{L"C:\\Windows\\Web", ModePictures, 49, 0, true},
                    ClassCase{L"C:\\Windows\\Help", ModeDocuments, 49, 0, true},
                    ClassCase{L"C:\\Windows\\System32", ModePrograms, 49, 0, false},
                    ClassCase{L"C:\\Windows\\System32", ModeCustom, 49, 0, false},
                    ClassCase{L"C:\\Windows2", ModeMusic, 0, 0, false},
                    ClassCase{L"C:\\Users\\u\\Recent", ModeCustom, 48, 0, false},
                    ClassCase{L"C:\\Users\\u\\INetCache\\X1", ModePictures, 48, 0, false},
                    ClassCase{L"C:\\Users\\u\\Start Menu\\Programs", ModePrograms, 21800, 0, false},
                    ClassCase{L"C:\\ProgramData\\Start Menu", ModeCustom, 21800, 0, false},
                    ClassCase{L"C:\\Users\\u\\Temp\\x", ModeMusic, 47, 0, false},
                    ClassCase{L"C:\\Users\\u\\Temp\\x", ModePictures, 47, 0, true},
                    ClassCase{L"C:\\Users\\u\\Temp", ModeDocuments, 47, 0, true},
                    ClassCase{L"C:\\Users\\u\\Temp", ModePrograms, 47, 0, false},
                    ClassCase{L"C:\\Program Files\\App", ModePictures, 0, 0, true},
                    ClassCase{L"C:\\Program Files", ModeDocuments, 0, 0, true},
                    ClassCase{L"C:\\Program Files\\App", ModeMusic, 0, -2, false},
                    ClassCase{L"C:\\Program Files\\App", ModeCustom, 0, -2, false},
                    ClassCase{L"C:\\Program Files (x86)", ModeCustom, 0, 0, false},
                    ClassCase{L"C:\\Users\\u\\Documents\\Songs", ModeMusic, 0, 50, false},
                    ClassCase{L"C:\\Users\\u\\Documents", ModePictures, 0, 50, false},
                    ClassCase{L"D:\\Data", ModeCustom, 0, 0, false}));

// A walk's classifier reuses answers for the same leading units: over paths in walk order and
// in other orders, next to and below every class folder, with a class folder that is a drive
// root, it must answer as ClassifyFolder does for each path alone.
TEST(FolderClass, ClassifierOfAWalkAnswersAsEachFolderAlone) {
    // With programFiles at the drive root D:\, every D: path is below it, the root included, which
    // tests a key for a folder that already ends in a backslash.
    ClassFolders rooted = Folders();
    rooted.programFiles = L"D:\\";
    const std::vector<std::wstring> paths = {
        L"C:\\", L"C:\\Windows", L"C:\\Windows\\System32", L"C:\\Windows\\System32\\x", L"C:\\Windows2",
        L"C:\\Windows2\\a", L"c:\\WINDOWS\\b", L"C:\\Window", L"C:\\Users", L"C:\\Users\\u",
        L"C:\\Users\\u\\Temp", L"C:\\Users\\u\\Temp\\x", L"C:\\Users\\u\\Tempo", L"C:\\Users\\u\\Temp\\x",
        L"C:\\Users\\u\\Documents", L"C:\\Users\\u\\Documents\\Songs", L"C:\\Users\\u\\DocumentsX",
        L"C:\\Users\\u\\Start Menu\\Programs", L"C:\\Users\\u\\INetCache", L"C:\\Program Files",
        L"C:\\Program Files\\App", L"C:\\Program Files (x86)", L"D:\\", L"D:\\Data", L"D:\\Data\\x", L"E:\\Windows",
        L"C:\\Windows"};
    for (const ClassFolders& folders : {Folders(), rooted}) {
        for (SearchMode mode : {ModeCustom, ModeMusic, ModeVideo, ModePictures, ModePrograms, ModeDocuments, ModeDownloads}) {
            FolderClassifier classifier(folders, mode);
            // The second pass walks the paths backwards, so each answer is reached from a
            // different previously cached key.
            for (int pass = 0; pass < 2; ++pass) {
                for (size_t k = 0; k < paths.size(); ++k) {
                    const std::wstring& path = pass == 0 ? paths[k] : paths[paths.size() - 1 - k];
                    // ClassifyFolder asks the system for every folder, so it serves as the
                    // reference for the cached classifier.
                    const FolderClass expected = ClassifyFolder(folders, path, mode);
                    const FolderClass got = classifier.Classify(path);
                    EXPECT_EQ(expected.value, got.value) << path << " mode " << int(mode);
                    EXPECT_EQ(expected.bonus, got.bonus) << path << " mode " << int(mode);
                    EXPECT_EQ(expected.skipped, got.skipped) << path << " mode " << int(mode);
                }
            }
        }
    }
}

// Every folder of a default ClassFolders is empty, so nothing matches and the result is the zero
// class.
TEST(FolderClass, EmptyFolderPathsNeverMatch) {
    const FolderClass fc = ClassifyFolder(ClassFolders{}, L"C:\\Windows", ModeMusic);
    EXPECT_EQ(0, fc.value);
    EXPECT_FALSE(fc.skipped);
}

}  // namespace
}  // namespace QOR40Lib::Search
