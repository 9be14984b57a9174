#include "RecycledMemory.h"

#include "ResultSet.h"

#include <gtest/gtest.h>

#include <cstring>

namespace QOR40Lib::Search {
namespace {

class RecycledMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { RecycledMemory::ReleaseAll(); }
    void TearDown() override { RecycledMemory::ReleaseAll(); }
};

// A region given back serves the next request of up to its size and down to half of it, with
// its pages as they were left; a request it would serve with more than twice the memory gets
// fresh memory instead.
TEST_F(RecycledMemoryTest, AKeptRegionServesRequestsBetweenHalfAndAllOfItsSize) {
    size_t granted = 0;
    void* region = RecycledMemory::Take(1 << 20, granted);
    ASSERT_NE(nullptr, region);
    ASSERT_EQ(size_t{1} << 20, granted);
    std::memset(region, 0x5A, granted);
    RecycledMemory::Give(region, granted);
    EXPECT_EQ(granted, RecycledMemory::KeptBytes());

    struct Case {
        size_t bytes;
        bool reused;
    };
    const Case cases[] = {{(1 << 20) + 1, false}, {(1 << 19) - RecycledMemory::kGranularity, false}, {1 << 19, true},
                          {1 << 20, true},        {700000, true}};
    for (const Case& c : cases) {
        size_t got = 0;
        void* p = RecycledMemory::Take(c.bytes, got);
        ASSERT_NE(nullptr, p);
        EXPECT_GE(got, c.bytes);
        EXPECT_EQ(0u, got % RecycledMemory::kGranularity);
        EXPECT_EQ(c.reused, p == region) << c.bytes;
        if (p == region) {
            EXPECT_EQ(0x5A, static_cast<unsigned char*>(p)[granted - 1]) << "the pages are kept as left";
        }
        RecycledMemory::Give(p, got);
    }
}

TEST_F(RecycledMemoryTest, ReleaseAllLeavesNothingKeptAndMemoryBeyondTheLimitIsNotKept) {
    size_t granted = 0;
    void* big = RecycledMemory::Take(RecycledMemory::kKeepLimit + 1, granted);
    ASSERT_NE(nullptr, big);
    RecycledMemory::Give(big, granted);
    EXPECT_EQ(0u, RecycledMemory::KeptBytes());
    void* small = RecycledMemory::Take(4096, granted);
    ASSERT_NE(nullptr, small);
    RecycledMemory::Give(small, granted);
    EXPECT_EQ(granted, RecycledMemory::KeptBytes());
    RecycledMemory::ReleaseAll();
    EXPECT_EQ(0u, RecycledMemory::KeptBytes());
}

// The item array of a set that follows a larger one comes with the larger one's committed
// pages; once the search is over the set keeps only what its items need.
TEST_F(RecycledMemoryTest, ASetReusesTheArrayOfAnEarlierOneAndReleasesWhatItDoesNotNeed) {
    const size_t manyItems = 300000;
    size_t largeBytes = 0;
    {
        ResultSet large;
        const wchar_t* name = large.CopyText(L"x");
        for (size_t i = 0; i < manyItems; ++i) large.Add(ResultItem{name, name, 0, 0, 0, 0, 1, ItemFile});
        largeBytes = large.MemoryBytes();
    }
    EXPECT_GE(RecycledMemory::KeptBytes(), manyItems * sizeof(ResultItem*));
    ResultSet small;
    const wchar_t* name = small.CopyText(L"y");
    ResultItem* added = small.Add(ResultItem{name, name, 7, 0, 0, 0, 1, ItemFile});
    EXPECT_EQ(added, small.At(0));
    EXPECT_EQ(7u, small.At(0)->size);
    EXPECT_GT(small.MemoryBytes(), manyItems * sizeof(ResultItem*)) << "the earlier array came back committed";
    small.ReleaseSpareArray();
    EXPECT_LT(small.MemoryBytes(), largeBytes / 2);
    EXPECT_EQ(added, small.At(0)) << "the items stay where they are";
}

}  // namespace
}  // namespace QOR40Lib::Search
