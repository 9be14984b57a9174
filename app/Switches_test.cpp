/*
 * Checks ParseSwitches with gtest. Switches found anywhere on the line combine, matching is
 * case-sensitive, the uninstaller's data answers stay apart from "/RemoveDB", and "/search" counts
 * only with a following blank.
 */
#include "Switches.h"

#include <gtest/gtest.h>

namespace QOR40Lib::App {
namespace {

TEST(Switches, AreFoundAnywhereAndCombine) {
    const Switches s = ParseSwitches(L"zorvex.exe /minimized /FinishSetup");
    EXPECT_TRUE(s.minimized);
    EXPECT_TRUE(s.finishSetup);
    EXPECT_FALSE(s.uninstall);
    EXPECT_FALSE(s.removeDb);
    EXPECT_FALSE(s.install);
    EXPECT_FALSE(s.search);
}

TEST(Switches, AreCaseSensitive) {
    // Each spelling here differs from its switch only in letter case, so all four flags stay
    // false.
    const Switches s = ParseSwitches(L"zorvex.exe /MINIMIZED /removedb /install /Search x");
    EXPECT_FALSE(s.minimized);
    EXPECT_FALSE(s.removeDb);
    EXPECT_FALSE(s.install);
    EXPECT_FALSE(s.search);
}

// The uninstaller's answers stand apart from the index removal whose name they resemble.
TEST(Switches, DataAnswersAreTheirOwn) {
    const Switches remove = ParseSwitches(L"zorvex.exe /uninst /RemoveData");
    EXPECT_TRUE(remove.uninstall);
    EXPECT_TRUE(remove.removeData);
    EXPECT_FALSE(remove.removeDb);
    EXPECT_FALSE(remove.keepData);
    const Switches index = ParseSwitches(L"zorvex.exe /RemoveDB");
    EXPECT_TRUE(index.removeDb);
    EXPECT_FALSE(index.removeData);
    EXPECT_TRUE(ParseSwitches(L"zorvex.exe /uninst /KeepData").keepData);
}

TEST(Switches, SearchNeedsItsBlank) {
    // Text before "/search " and the file name after it do not stop the substring from being
    // found.
    EXPECT_TRUE(ParseSwitches(L"z.exe /minimized /search C:\\s.zvs").search);
    // At the end of the line "/search" has no blank after it, so "/search " is not found.
    EXPECT_FALSE(ParseSwitches(L"z.exe /search").search);
}

}  // namespace
}  // namespace QOR40Lib::App
