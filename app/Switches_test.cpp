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
    const Switches s = ParseSwitches(L"zorvex.exe /MINIMIZED /removedb /install /Search x");
    EXPECT_FALSE(s.minimized);
    EXPECT_FALSE(s.removeDb);
    EXPECT_FALSE(s.install);
    EXPECT_FALSE(s.search);
}

TEST(Switches, SearchTakesTheRestOfTheLineAsTheFile) {
    struct Case {
        const wchar_t* line;
        const wchar_t* file;
        bool minimized;
    };
    const Case cases[] = {
        {L"z.exe /search \"C:\\My Searches\\a b.zvs\" /minimized", L"C:\\My Searches\\a b.zvs", true},
        {L"z.exe /minimized /search C:\\s.zvs", L"C:\\s.zvs", true},
        {L"z.exe /search   C:\\s.zvs  ", L"C:\\s.zvs", false},
        {L"z.exe /search \"C:\\unclosed.zvs", L"C:\\unclosed.zvs", false},
    };
    for (const Case& c : cases) {
        const Switches s = ParseSwitches(c.line);
        EXPECT_TRUE(s.search) << c.line;
        EXPECT_EQ(s.searchFile, c.file) << c.line;
        EXPECT_EQ(s.minimized, c.minimized) << c.line;
    }
    EXPECT_FALSE(ParseSwitches(L"z.exe /search").search);  // the blank belongs to the switch
}

}  // namespace
}  // namespace QOR40Lib::App
