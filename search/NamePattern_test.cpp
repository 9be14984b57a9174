/*
 * Drives ParseNamePattern and PrepareNamePattern through parameterized tables. Each ParseCase row
 * is checked twice: once with outputs and once in validation-only mode with null outputs. Each
 * PrepareCase row checks the kind, the upper-case text and the three flags that a mode produces.
 */
#include "NamePattern.h"

#include <gtest/gtest.h>

namespace QOR40Lib::Search {
namespace {

// One row of the parse table. For refused texts only accepted is compared, so kind and pattern in
// those rows are never read.
struct ParseCase {
    const wchar_t* text;
    bool accepted;
    NameKind kind;
    const wchar_t* pattern;
};

class ParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, SplitsAnchoringFromPattern) {
    const ParseCase& c = GetParam();
    NameKind kind = NameContains;
    std::wstring pattern;
    EXPECT_EQ(c.accepted, ParseNamePattern(c.text, &kind, &pattern)) << c.text;
    // The same call with null outputs must reach the same verdict, so whether a text is accepted
    // cannot depend on having somewhere to write.
    EXPECT_EQ(c.accepted, ParseNamePattern(c.text, nullptr, nullptr)) << "validation alone agrees";
    // Outputs are compared only for accepted texts; nothing is asserted about them after a
    // refusal.
    if (c.accepted) {
        EXPECT_EQ(c.kind, kind) << c.text;
        EXPECT_EQ(c.pattern, pattern) << c.text;
    }
}

// A leading quote or a trailing star gives begins-with, as in "\"report*". A star inside the text,
// as in "a*b", stays in the pattern and leaves the kind as contains, and "*log*" strips both
// stars.
INSTANTIATE_TEST_SUITE_P(
    Anchoring, ParseTable,
    testing::Values(ParseCase{L"report", true, NameContains, L"report"},
                    ParseCase{L"report*", true, NameBeginsWith, L"report"},
                    ParseCase{L"\"report", true, NameBeginsWith, L"report"},
                    ParseCase{L"\"report*", true, NameBeginsWith, L"report"},
                    ParseCase{L"*.txt", true, NameEndsWith, L".txt"},
                    ParseCase{L"report\"", true, NameEndsWith, L"report"},
                    ParseCase{L"*report\"", true, NameEndsWith, L"report"},
                    ParseCase{L"\"report.txt\"", true, NameExact, L"report.txt"},
                    ParseCase{L"*log*", true, NameContains, L"log"},
                    ParseCase{L"a*b", true, NameContains, L"a*b"},
                    ParseCase{L"\"a\"", true, NameExact, L"a"},
                    ParseCase{L"\"a*b\"", true, NameExact, L"a*b"},
                    ParseCase{L"?x?", true, NameContains, L"?x?"},
                    ParseCase{L"*a?b*", true, NameContains, L"a?b"},
                    ParseCase{L"c:\\windows", true, NameContains, L"c:\\windows"}));

// Besides the forbidden wildcard pairs and "|", refusals cover a lone quote, a lone star, a quote
// next to a star at an end, and texts that leave an empty pattern such as "\"\"".
INSTANTIATE_TEST_SUITE_P(
    Refusals, ParseTable,
    testing::Values(ParseCase{L"a**b", false, NameContains, L""}, ParseCase{L"a*?b", false, NameContains, L""},
                    ParseCase{L"a?*b", false, NameContains, L""}, ParseCase{L"a\"b", false, NameContains, L""},
                    ParseCase{L"a|b", false, NameContains, L""}, ParseCase{L"|", false, NameContains, L""},
                    ParseCase{L"\"*ab", false, NameContains, L""}, ParseCase{L"ab*\"", false, NameContains, L""},
                    ParseCase{L"\"\"", false, NameExact, L""}, ParseCase{L"**", false, NameContains, L""},
                    ParseCase{L"\"", false, NameExact, L""}, ParseCase{L"*", false, NameContains, L""},
                    ParseCase{L"", false, NameContains, L""}, ParseCase{L"\"\"\"", false, NameContains, L""}));

// One row for PrepareNamePattern. Match texts are already upper case, and every row must be
// accepted.
struct PrepareCase {
    const wchar_t* matchText;
    SearchMode mode;
    NameKind kind;
    const wchar_t* pattern;
    bool noDot;
    bool hasWildcard;
    bool hasStar;
};

class PrepareTable : public testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareTable, AppliesTheNoDotRuleToCustomEndsWithOnly) {
    const PrepareCase& c = GetParam();
    NamePattern p;
    // ASSERT ends the row on refusal, so the field checks below run only on a prepared pattern.
    ASSERT_TRUE(PrepareNamePattern(c.matchText, c.mode, p));
    EXPECT_EQ(c.kind, p.kind);
    EXPECT_EQ(c.pattern, p.text);
    EXPECT_EQ(c.noDot, p.noDot);
    EXPECT_EQ(c.hasWildcard, p.hasWildcard);
    EXPECT_EQ(c.hasStar, p.hasStar);
}

// "*A.B." keeps its dot because its first dot is not its last, "READ." is contains rather than
// ends-with, and folder-browse mode never drops the dot. "*A?." shows that a wildcard can coexist
// with noDot.
INSTANTIATE_TEST_SUITE_P(
    NamePattern, PrepareTable,
    testing::Values(PrepareCase{L"*.", ModeCustom, NameEndsWith, L"", true, false, false},
                    PrepareCase{L"*READ.", ModeCustom, NameEndsWith, L"READ", true, false, false},
                    PrepareCase{L"READ.\"", ModeCustom, NameEndsWith, L"READ", true, false, false},
                    PrepareCase{L"*A.B.", ModeCustom, NameEndsWith, L"A.B.", false, false, false},
                    PrepareCase{L"READ.", ModeCustom, NameContains, L"READ.", false, false, false},
                    PrepareCase{L"\"READ.\"", ModeCustom, NameExact, L"READ.", false, false, false},
                    PrepareCase{L"*READ.", ModeFolderBrowse, NameEndsWith, L"READ.", false, false, false},
                    PrepareCase{L"*A?.", ModeCustom, NameEndsWith, L"A?", true, true, false},
                    PrepareCase{L"A*B", ModeCustom, NameContains, L"A*B", false, true, true},
                    PrepareCase{L"A?B", ModeCustom, NameContains, L"A?B", false, true, false}));

}  // namespace
}  // namespace QOR40Lib::Search
