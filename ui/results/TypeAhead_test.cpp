#include "TypeAhead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QOR40Lib::Ui {
namespace {

const std::vector<std::wstring> kRows = {L"Report.doc", L"re", L"readme.txt", L"报告.txt", L"REPORT final.doc", L"a"};

struct FindCase {
    const wchar_t* typed;
    int start;
    bool wrap;
    bool partial;
    int expected;
};

class TypeAheadTable : public testing::TestWithParam<FindCase> {};

TEST_P(TypeAheadTable, FindsTheFirstRowThatBeginsWithTheText) {
    const FindCase& c = GetParam();
    const int row = FindTypedRow(TypeAheadQuery{c.typed, c.start, c.wrap, c.partial}, static_cast<int>(kRows.size()),
                                 [](int i) { return std::wstring_view(kRows[static_cast<size_t>(i)]); });
    EXPECT_EQ(c.expected, row) << c.typed << " from " << c.start;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypeAheadTable,
    testing::Values(FindCase{L"rep", 0, false, true, 0},           // case ignored
                    FindCase{L"rea", 0, false, true, 2},
                    FindCase{L"报", 0, false, true, 3},
                    FindCase{L"report f", 0, false, true, 4},      // the longer name
                    FindCase{L"rep", 1, false, true, 4},           // from the start row on
                    FindCase{L"rep", 5, true, true, 0},            // wraps to row 0
                    FindCase{L"rep", 5, false, true, -1},          // no wrap asked for
                    FindCase{L"rex", 0, true, true, 1},            // only "re" agrees: partial
                    FindCase{L"rex", 0, true, false, -1},          // not without partial
                    FindCase{L"zzz", 0, true, true, -1},
                    FindCase{L"", 0, true, true, -1}));

TEST(TypeAhead, NothingInAnEmptyList) {
    EXPECT_EQ(-1, FindTypedRow(TypeAheadQuery{L"a", 0, true, true}, 0, [](int) { return std::wstring_view(); }));
}

}  // namespace
}  // namespace QOR40Lib::Ui
