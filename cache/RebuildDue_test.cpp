#include "RebuildDue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QOR40Lib::Cache;

namespace {

constexpr LONGLONG kHour = 36000000000;
constexpr LONG kFourDays = 345600;

LONGLONG LocalTime(WORD day, WORD hour, WORD minute) {
    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 3;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    return FileTimeValue(ft);
}

// Local time runs two hours ahead of UTC, so that a missing conversion shows.
class FakeClock : public Clock {
public:
    FILETIME NowUtc() const override { return MakeFileTime(local_ - offset_); }
    SYSTEMTIME NowLocal() const override {
        const FILETIME ft = MakeFileTime(local_);
        SYSTEMTIME st;
        FileTimeToSystemTime(&ft, &st);
        return st;
    }
    FILETIME UtcToLocal(const FILETIME& utc) const override { return MakeFileTime(FileTimeValue(utc) + offset_); }

    LONGLONG local_ = 0;
    LONGLONG offset_ = 2 * kHour;
};

struct Step {
    WORD day, hour, minute;
    bool due;
};

struct DueCase {
    const char* name;
    LONGLONG lastLocal;  // 0: never indexed; else a local time converted to UTC
    std::vector<Step> steps;
    LONG interval = kFourDays;  // as the cache holds it: a registry value of 2^31 or more is negative
};

class DueTableTest : public ::testing::TestWithParam<DueCase> {};

TEST_P(DueTableTest, FollowsIntervalAndPreferredTime) {
    FakeClock clock;
    const DueCase& c = GetParam();
    const FILETIME last = MakeFileTime(c.lastLocal == 0 ? 0 : c.lastLocal - clock.offset_);
    SYSTEMTIME preferred{};
    preferred.wHour = 4;
    FILETIME slot{};
    for (const Step& s : c.steps) {
        clock.local_ = LocalTime(s.day, s.hour, s.minute);
        EXPECT_EQ(IsRebuildDue(last, c.interval, preferred, slot, clock), s.due)
            << "day " << s.day << " " << s.hour << ":" << s.minute;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schedule, DueTableTest,
    ::testing::Values(
        DueCase{"NeverIndexed", 0, {{1, 12, 0, true}}},
        DueCase{"IndexInTheFuture", LocalTime(9, 0, 0), {{1, 12, 0, true}}},
        // Indexed day 1 at 10:00, program running all along: at 04:00 on day 4 the index is
        // 2 days 18 hours old (x = 3 d 18 h, not above 4 days); day 5 uses the preferred time.
        DueCase{"RunningBeforePreferredTime",
                LocalTime(1, 10, 0),
                {{1, 11, 0, false},
                 {4, 3, 50, false},
                 {4, 4, 10, false},
                 {5, 3, 50, false},
                 {5, 4, 0, true},
                 {5, 4, 10, false}}},
        // Started on day 5 after 04:00: today's preferred time no longer counts, the interval does.
        DueCase{"StartedAfterPreferredTime",
                LocalTime(1, 10, 0),
                {{5, 5, 0, false}, {5, 9, 59, false}, {5, 10, 0, true}}},
        // Started on day 5 before 04:00: the preferred time counts that same day.
        DueCase{"StartedBeforePreferredTime", LocalTime(1, 10, 0), {{5, 3, 0, false}, {5, 4, 10, true}}},
        // A fresh index is not rebuilt at the preferred time.
        DueCase{"FreshIndex", LocalTime(5, 3, 0), {{5, 3, 30, false}, {5, 4, 10, false}, {6, 4, 10, false}}},
        // Intervals of 0 or less never elapse, by age or at the preferred time; a missing index
        // and one dated in the future are still due.
        DueCase{"IntervalZero", LocalTime(1, 10, 0), {{1, 11, 0, false}, {2, 4, 10, false}, {30, 12, 0, false}}, 0},
        DueCase{"Interval0x80000000",
                LocalTime(1, 10, 0),
                {{1, 11, 0, false}, {2, 4, 10, false}, {30, 12, 0, false}},
                static_cast<LONG>(0x80000000u)},
        DueCase{"Interval0xFFFFFFFF",
                LocalTime(1, 10, 0),
                {{1, 11, 0, false}, {2, 4, 10, false}, {30, 12, 0, false}},
                static_cast<LONG>(0xFFFFFFFFu)},
        DueCase{"NeverIndexedWithInterval0xFFFFFFFF", 0, {{1, 12, 0, true}}, static_cast<LONG>(0xFFFFFFFFu)},
        DueCase{"InTheFutureWithIntervalZero", LocalTime(9, 0, 0), {{1, 12, 0, true}}, 0}),
    [](const ::testing::TestParamInfo<DueCase>& p) { return std::string(p.param.name); });

TEST(DueTest, FirstTestSetsTheSlotToThePassedPreferredTimeOrToNow) {
    FakeClock clock;
    SYSTEMTIME preferred{};
    preferred.wHour = 4;
    const FILETIME last = MakeFileTime(LocalTime(5, 1, 0) - clock.offset_);

    FILETIME slot{};
    clock.local_ = LocalTime(5, 6, 0);
    IsRebuildDue(last, kFourDays, preferred, slot, clock);
    EXPECT_EQ(FileTimeValue(slot), LocalTime(5, 4, 0));

    slot = FILETIME{};
    clock.local_ = LocalTime(5, 2, 30);
    IsRebuildDue(last, kFourDays, preferred, slot, clock);
    EXPECT_EQ(FileTimeValue(slot), LocalTime(5, 2, 30));
}

}  // namespace
