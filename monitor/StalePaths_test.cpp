// The translation of the stale paths that Wine's subtree watch reports after folder renames,
// fed with notice sequences as Wine delivers them (the first one recorded on the test drive).
#include "StalePaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QOR40Lib::Monitor {
namespace {

// One notice as it arrives: action, from the folder read (F) or the file read (f), path.
struct Input {
    // The FILE_ACTION_* value is passed to Translate as is, and the expected lines print it as a
    // decimal number: 1 added, 2 removed, 3 modified, 4 old name, 5 new name.
    LONG action;
    // Only 'F' makes Translate treat the notice as a folder notice. Any other character, 'f'
    // included, passes false, so the translator keeps no folder state from that notice.
    char read;
    // Relative to the volume root, with no leading backslash. Translate splits it at the last
    // backslash into folder and name.
    const wchar_t* path;
};

// One notice sequence, fed to a fresh translator. State carries from notice to notice within a
// case, never from one case to the next.
struct TranslationCase {
    const char* name;
    // Given in order of arrival. In ParentRenamedAfterItsChild, P\X\f becomes Q\Y\f because the
    // longer recorded path P\X wins over P. There, p\x\h also shows that the match ignores case.
    std::vector<Input> inputs;
    // Every translated notice, in order: action, a blank, the path.
    std::vector<std::wstring> expected;
    // Entries left in the renamed list after the last notice. In RemovedFolderIsForgotten,
    // removing B drops the A-to-B entry, so 0. In FolderRenamedBackNeedsNoTranslation, renaming B
    // back to A drops it, because current equals recorded again.
    size_t renamedFoldersAfter;
};

class StalePathTest : public ::testing::TestWithParam<TranslationCase> {};

// Translate clears out on each call, so each input's notices must be copied into seen before the
// next call.
TEST_P(StalePathTest, GivesTheCurrentPaths) {
    StalePathTranslator translator;
    std::vector<std::wstring> seen;
    std::vector<TranslatedNotice> out;
    for (const Input& in : GetParam().inputs) {
        translator.Translate(in.action, in.read == 'F', in.path, out);
        for (const TranslatedNotice& n : out) seen.push_back(std::to_wstring(n.action) + L" " + n.path);
    }
    // Comparing whole vectors checks both the count and the order. A notice that has two current
    // paths lists the renamed folder first, then the recorded one. In
    // FolderCreatedUnderARecordedPathSharesIt, A\n1 gives B\n1 and then A\n1: the A-to-B entry
    // matches first, and its shared flag sends the search on to the unrenamed A.
    EXPECT_EQ(GetParam().expected, seen);
    // Entries are counted, so the extra entries that RenameEither keeps for an unplaceable rename
    // count too. For example, RemovalUnderASharedPathForgetsNothing ends with 2.
    EXPECT_EQ(GetParam().renamedFoldersAfter, translator.RenamedFolders());
}

constexpr LONG kAdded = FILE_ACTION_ADDED;
constexpr LONG kRemoved = FILE_ACTION_REMOVED;
constexpr LONG kModified = FILE_ACTION_MODIFIED;
constexpr LONG kOld = FILE_ACTION_RENAMED_OLD_NAME;
constexpr LONG kNew = FILE_ACTION_RENAMED_NEW_NAME;

// The last argument names each instance after its case, so a failing sequence shows up under its
// own name.
INSTANTIATE_TEST_SUITE_P(
    Sequences, StalePathTest,
    ::testing::Values(
        TranslationCase{"RecordedOnTheTestDrive",
                        {{kAdded, 'F', L"A"},
                         {kOld, 'F', L"A"},
                         {kNew, 'F', L"B"},
                         {kAdded, 'f', L"A\\x"},
                         {kModified, 'f', L"A\\x"},
                         {kAdded, 'F', L"A\\C"},
                         {kAdded, 'f', L"A\\C\\y"},
                         {kOld, 'F', L"A\\C"},
                         {kNew, 'F', L"A\\D"},
                         {kAdded, 'f', L"A\\C\\z"},
                         {kOld, 'f', L"A\\x"},
                         {kNew, 'f', L"A\\x2"},
                         {kOld, 'F', L"A\\D"},
                         {kNew, 'F', L"pre\\D"},
                         {kAdded, 'f', L"A\\C\\w"},
                         {kOld, 'F', L"B"},
                         {kNew, 'F', L"E"},
                         {kAdded, 'f', L"A\\e1"}},
                        {L"1 A", L"4 A", L"5 B", L"1 B\\x", L"3 B\\x", L"1 B\\C", L"1 B\\C\\y", L"4 B\\C", L"5 B\\D",
                         L"1 B\\D\\z", L"4 B\\x", L"5 B\\x2", L"4 B\\D", L"5 pre\\D", L"1 pre\\D\\w", L"4 B", L"5 E",
                         L"1 E\\e1"},
                        2},
        TranslationCase{"FolderCreatedUnderARecordedPathSharesIt",
                        {{kOld, 'F', L"A"},
                         {kNew, 'F', L"B"},
                         {kAdded, 'F', L"A"},
                         {kAdded, 'f', L"A\\n1"},
                         {kOld, 'F', L"A\\s"},
                         {kNew, 'F', L"A\\t"},
                         {kRemoved, 'F', L"A"},
                         {kAdded, 'f', L"A\\q"}},
                        {L"4 A", L"5 B", L"1 A", L"1 B\\n1", L"1 A\\n1", L"2 B\\s", L"2 A\\s", L"1 B\\t", L"1 A\\t",
                         L"2 A", L"1 B\\q"},
                        2},
        TranslationCase{"RemovalUnderASharedPathForgetsNothing",
                        {{kOld, 'F', L"d2\\d33"},
                         {kNew, 'F', L"d11\\v2"},
                         {kOld, 'F', L"d11"},
                         {kNew, 'F', L"n33"},
                         {kAdded, 'F', L"d11"},
                         {kAdded, 'F', L"d11\\v2"},
                         {kRemoved, 'F', L"d11\\v2"},
                         {kAdded, 'f', L"d2\\d33\\x"}},
                        {L"4 d2\\d33", L"5 d11\\v2", L"4 d11", L"5 n33", L"1 d11", L"1 n33\\v2", L"1 d11\\v2",
                         L"2 n33\\v2", L"2 d11\\v2", L"1 n33\\v2\\x"},
                        2},
        TranslationCase{"RemovedFolderIsForgotten",
                        {{kOld, 'F', L"A"}, {kNew, 'F', L"B"}, {kRemoved, 'F', L"B"}, {kAdded, 'F', L"A"},
                         {kAdded, 'f', L"A\\x"}},
                        {L"4 A", L"5 B", L"2 B", L"1 A", L"1 A\\x"},
                        0},
        TranslationCase{"FolderRenamedBackNeedsNoTranslation",
                        {{kOld, 'F', L"A"}, {kNew, 'F', L"B"}, {kOld, 'F', L"B"}, {kNew, 'F', L"A"},
                         {kAdded, 'f', L"A\\x"}},
                        {L"4 A", L"5 B", L"4 B", L"5 A", L"1 A\\x"},
                        0},
        TranslationCase{"ParentRenamedAfterItsChild",
                        {{kOld, 'F', L"P\\X"},
                         {kNew, 'F', L"P\\Y"},
                         {kOld, 'F', L"P"},
                         {kNew, 'F', L"Q"},
                         {kAdded, 'f', L"P\\X\\f"},
                         {kAdded, 'f', L"P\\Z\\g"},
                         {kAdded, 'f', L"p\\x\\h"}},
                        {L"4 P\\X", L"5 P\\Y", L"4 P", L"5 Q", L"1 Q\\Y\\f", L"1 Q\\Z\\g", L"1 Q\\Y\\h"},
                        2},
        TranslationCase{"FileRenamesLeaveFolderPathsAlone",
                        {{kOld, 'f', L"A"}, {kNew, 'f', L"B"}, {kAdded, 'f', L"A\\x"}},
                        {L"4 A", L"5 B", L"1 A\\x"},
                        0},
        TranslationCase{"UnpairedHalfChangesNothing",
                        {{kOld, 'F', L"A"}, {kAdded, 'f', L"A\\x"}, {kNew, 'F', L"B"}, {kAdded, 'f', L"A\\y"}},
                        {L"4 A", L"1 A\\x", L"5 B", L"1 A\\y"},
                        0}),
    [](const ::testing::TestParamInfo<TranslationCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace QOR40Lib::Monitor
