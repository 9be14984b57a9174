#include "ResultSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QOR40Lib::Search {
namespace {

// Runs added last run first come back in run order, each run's items in their own order: the
// way a second walker's items, taken from the back, rejoin the first walker's.
TEST(ResultSetTest, ReverseRunOrderPutsRunsInOrderAndKeepsEachRunsOrder) {
    using Runs = std::vector<std::vector<int>>;  // item sizes of each run, as added: the last run first
    const Runs cases[] = {
        {},
        {{1, 2, 3}},
        {{7, 8}, {4, 5, 6}, {1, 2, 3}},
        {{9}, {}, {5, 6, 7, 8}, {}, {1, 2, 3, 4}},
        {{}, {}, {}},
        {{3}, {2}, {1}},
    };
    for (const Runs& runs : cases) {
        ResultSet set;
        const wchar_t* name = set.CopyText(L"n");
        std::vector<size_t> ends;
        std::vector<uint32_t> expected;
        for (const std::vector<int>& run : runs) {
            for (int size : run) set.Add(ResultItem{name, name, static_cast<uint32_t>(size), 0, 0, 0, 1, ItemFile});
            ends.push_back(set.Count());
            expected.insert(expected.begin(), run.begin(), run.end());
        }
        set.ReverseRunOrder(ends);
        std::vector<uint32_t> sizes;
        for (size_t i = 0; i < set.Count(); ++i) sizes.push_back(set.At(i)->size);
        EXPECT_EQ(expected, sizes) << "runs: " << runs.size();
    }
}

}  // namespace
}  // namespace QOR40Lib::Search
