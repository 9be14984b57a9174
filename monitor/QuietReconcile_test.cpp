// Which folders the watcher hands on to be listed with their subtrees under Wine, and when: fed
// with notice sequences as the watcher passes them on (after the stale-path translation).
#include "QuietReconcile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QOR40Lib::Monitor {
namespace {

// Short names for the actions, so the case table fits.
constexpr LONG kAdded = FILE_ACTION_ADDED;
constexpr LONG kRemoved = FILE_ACTION_REMOVED;
constexpr LONG kModified = FILE_ACTION_MODIFIED;
constexpr LONG kOld = FILE_ACTION_RENAMED_OLD_NAME;
constexpr LONG kNew = FILE_ACTION_RENAMED_NEW_NAME;
// What MillisecondsUntilDue returns while nothing is remembered.
constexpr DWORD kNever = INFINITE;

// One step: a notice ('F' from the folder read, 'f' from the file read, 'S' a file notice whose
// path the translation rewrote), a look at the wait ('W': expected milliseconds), or a take
// ('T': the folders handed on, or none when not due).
struct Step {
    char kind;
    // Tick count passed as now to whichever call the step makes.
    DWORD at;
    LONG action = 0;
    const wchar_t* path = L"";
    // Checked only for 'W' steps.
    DWORD wait = 0;
    std::vector<std::wstring> taken = {};
    // With taken, checked for 'T' steps; false expects TakeDue to refuse.
    bool due = true;
};

// The read letter becomes the step's kind.
Step Notice(char read, DWORD at, LONG action, const wchar_t* path) { return {read, at, action, path}; }
Step Wait(DWORD at, DWORD wait) { return {'W', at, 0, L"", wait}; }
Step Take(DWORD at, std::vector<std::wstring> taken) { return {'T', at, 0, L"", 0, std::move(taken)}; }
// Expects TakeDue to return false with an empty list, since TakeDue clears its output before
// deciding.
Step NotDue(DWORD at) { return {'T', at, 0, L"", 0, {}, false}; }

struct PlanCase {
    const char* name;
    std::vector<Step> steps;
    // RememberedFolders after the last step: non-zero only when the sequence ends while activity
    // still holds folders back.
    size_t rememberedAfter;
};

class QuietReconcileTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(QuietReconcileTest, HandsOnTheChurnedFoldersOnceQuiet) {
    QuietReconcile plan;
    // Reused across takes; each take's expectation holds only because TakeDue clears it.
    std::vector<std::wstring> taken;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(::testing::Message() << "step at " << step.at << " kind " << step.kind);
        switch (step.kind) {
            case 'W':
                EXPECT_EQ(step.wait, plan.MillisecondsUntilDue(step.at));
                break;
            case 'T':
                EXPECT_EQ(step.due, plan.TakeDue(step.at, taken));
                EXPECT_EQ(step.taken, taken);
                break;
            default:
                // 'F' sets folderNotice and 'S' sets stale; 'f' sets neither.
                plan.Note(step.action, step.kind == 'F', step.path, step.kind == 'S', step.at);
                break;
        }
    }
    // For StillBusyAfterTheLongestWaitTheFoldersStay, the take at 30000 came 100 ms after a
    // notice, so new\A was handed on but kept, and the notice at 30500 keeps it there.
    EXPECT_EQ(GetParam().rememberedAfter, plan.RememberedFolders());
}

// Worked timings: a folder added at 100 is due at 1100, and the wait at 700 is 1000 − 600 = 400.
// Under lasting activity the wait at 29600 is the sooner of 900 quiet and 400 to the 30000 longest
// wait. Endless activity is handed on at 30000, 90000, 210000, 450000, 930000 and 1410000, the
// gaps doubling to the 480000 cap; the quiet take at 1411000 resets the wait, so new\B is due
// 30000 after it was noted. Across the wrap, 0xFFFFFE00 to 0x200 is 1024 ms, so that take is due.
INSTANTIATE_TEST_SUITE_P(
    Sequences, QuietReconcileTest,
    ::testing::Values(
        PlanCase{"FileChangesInFoldersWineReportsLeaveNothingToDo",
                 {Notice('f', 0, kAdded, L"pre\\a.txt"), Notice('f', 10, kModified, L"pre\\a.txt"),
                  Notice('F', 20, kRemoved, L"pre\\gone"), Notice('F', 30, kModified, L"pre\\sub"), Wait(40, kNever),
                  NotDue(5000)},
                 0},
        PlanCase{"ACreatedFolderIsHandedOnAfterAQuietSecond",
                 {Notice('F', 100, kAdded, L"new\\d1"), Wait(100, 1000), Wait(700, 400), NotDue(1099),
                  Take(1100, {L"new\\d1"}), Wait(1200, kNever), NotDue(5000)},
                 0},
        PlanCase{"NoticesKeepPostponingTheListingUntilTheVolumeIsQuiet",
                 {Notice('F', 0, kAdded, L"new\\d1"), Notice('f', 800, kAdded, L"pre\\x"),
                  Notice('f', 1600, kModified, L"pre\\x"), Wait(2000, 600), NotDue(2599), Take(2600, {L"new\\d1"})},
                 0},
        PlanCase{"FoldersBelowARememberedFolderAreCoveredByIt",
                 {Notice('F', 0, kAdded, L"new\\A\\B"), Notice('F', 1, kAdded, L"new\\A"),
                  Notice('F', 2, kAdded, L"new\\A\\B\\C"), Notice('F', 3, kAdded, L"new\\a b"),
                  Notice('F', 4, kAdded, L"pre\\x\\y"), Take(1004, {L"new\\A", L"new\\a b", L"pre\\x\\y"})},
                 0},
        PlanCase{"CaseIsIgnored",
                 {Notice('F', 0, kAdded, L"New\\Dir"), Notice('F', 1, kAdded, L"NEW\\DIR\\sub"),
                  Notice('F', 2, kAdded, L"new\\dir"), Take(1002, {L"New\\Dir"})},
                 0},
        PlanCase{"ARenamedFolderIsRememberedByItsNewPathOnly",
                 {Notice('F', 0, kAdded, L"new\\A"), Notice('F', 1, kAdded, L"new\\A\\B"),
                  Notice('F', 2, kOld, L"new\\A"), Notice('F', 3, kNew, L"pre\\Z"),
                  Take(1003, {L"pre\\Z"})},
                 0},
        PlanCase{"FoldersInsideAMovedFolderMoveWithIt",
                 {Notice('F', 0, kAdded, L"pre\\p\\A\\B"), Notice('F', 1, kOld, L"pre\\p"),
                  Notice('F', 2, kNew, L"new\\q"), Notice('F', 3, kOld, L"new\\q"), Notice('F', 4, kNew, L"new\\r"),
                  Take(1004, {L"new\\r"})},
                 0},
        PlanCase{"ARenameHalfWithoutItsPartnerMovesNothing",
                 {Notice('F', 0, kAdded, L"new\\A"), Notice('F', 1, kOld, L"new\\A"), Notice('f', 2, kAdded, L"x"),
                  Notice('F', 3, kNew, L"new\\B"), Take(1003, {L"new\\A", L"new\\B"})},
                 0},
        PlanCase{"AStaleNoticeRemembersItsFolderButNeverTheRoot",
                 {Notice('S', 0, kAdded, L"new\\B\\x.txt"), Notice('S', 1, kModified, L"top.txt"),
                  Take(1001, {L"new\\B"})},
                 0},
        PlanCase{"LastingActivityHandsTheFoldersOnButKeepsThemForTheQuiet",
                 {Notice('F', 0, kAdded, L"new\\A"), Notice('f', 29500, kAdded, L"pre\\x"), Wait(29600, 400),
                  Take(30000, {L"new\\A"}), Wait(30000, 500), Notice('F', 30200, kAdded, L"new\\B"),
                  Take(31200, {L"new\\A", L"new\\B"}), NotDue(40000)},
                 0},
        PlanCase{"StillBusyAfterTheLongestWaitTheFoldersStay",
                 {Notice('F', 0, kAdded, L"new\\A"), Notice('f', 29900, kAdded, L"pre\\x"), Take(30000, {L"new\\A"}),
                  Notice('f', 30500, kAdded, L"pre\\y"), Wait(31000, 500)},
                 1},
        PlanCase{"ActivityThatNeverStopsDoublesTheWaitUpToItsCap",
                 {Notice('F', 0, kAdded, L"new\\A"), Notice('f', 29900, kAdded, L"x"), Take(30000, {L"new\\A"}),
                  Notice('f', 89900, kAdded, L"x"), NotDue(89950), Take(90000, {L"new\\A"}),
                  Notice('f', 209900, kAdded, L"x"), Take(210000, {L"new\\A"}), Notice('f', 449900, kAdded, L"x"),
                  Take(450000, {L"new\\A"}), Notice('f', 929900, kAdded, L"x"), Take(930000, {L"new\\A"}),
                  Notice('f', 1409900, kAdded, L"x"), Take(1410000, {L"new\\A"}), Take(1411000, {L"new\\A"}),
                  Notice('F', 1411100, kAdded, L"new\\B"), Notice('f', 1441000, kAdded, L"x"), Take(1441100, {L"new\\B"})},
                 1},
        PlanCase{"TheTickCountWrapsHarmlessly",
                 {Notice('F', 0xFFFFFE00u, kAdded, L"new\\A"), Wait(0xFFFFFF00u, 744), NotDue(0x100),
                  Take(0x200, {L"new\\A"})},
                 0}),
    [](const ::testing::TestParamInfo<PlanCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace QOR40Lib::Monitor
