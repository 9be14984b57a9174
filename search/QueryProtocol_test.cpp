/*
 * Tests the request and answer wire format, plus PlanSearch. A parameterized table feeds
 * ParseRequest malformed requests, each paired with the exact reason expected. A second table
 * encodes options, parses them back and compares the fields. The remaining tests cover options
 * that cannot be encoded, the status request, strict answer headers, and how PlanSearch applies
 * the search box's checks.
 */
#include "QueryProtocol.h"

#include <gtest/gtest.h>

#include <string>

namespace QOR40Lib::Search {
namespace {

struct BadRequest {
    const char* name;
    std::string bytes;
    const wchar_t* error;
};

// Builds a well-formed custom-search line around textBytes letters. The prefix is 37 bytes, so
// Long(kMaxRequestBytes) is 4134 bytes in total, over the limit.
std::string Long(size_t textBytes) { return "zvq1\tsearch\tsearch\t-\tall\tshort\tplain\t" + std::string(textBytes, 'a') + "\n"; }

class BadRequestTest : public testing::TestWithParam<BadRequest> {};

// Reasons are compared as exact wide strings, so rewording a reason in ParseRequest means changing
// this table too.
TEST_P(BadRequestTest, IsRefusedWithItsReason) {
    ParsedRequest request;
    EXPECT_EQ(GetParam().error, ParseRequest(GetParam().bytes, request));
}

// Each test case is named after its name field, so the names must be unique and valid as test
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, BadRequestTest,
    testing::Values(
        BadRequest{"Empty", "", L"request not terminated"},
        BadRequest{"NoNewline", "zvq1\tstatus", L"request not terminated"},
        BadRequest{"TwoRequests", "zvq1\tstatus\nzvq1\tstatus\n", L"data after the request"},
        BadRequest{"TooLong", Long(kMaxRequestBytes), L"request too long"},
        BadRequest{"OtherProtocol", "zvq2\tstatus\n", L"unknown protocol"},
        BadRequest{"NoTag", "status\n", L"unknown protocol"},
        BadRequest{"UnknownKind", "zvq1\tdelete\n", L"unknown request"},
        BadRequest{"StatusWithField", "zvq1\tstatus\tx\n", L"unknown request"},
        BadRequest{"MissingFields", "zvq1\tsearch\tsearch\t-\tall\n", L"unknown request"},
        BadRequest{"UnknownMode", "zvq1\tsearch\tbrowse\t-\tall\tshort\tplain\tx\n", L"unknown mode"},
        BadRequest{"ModeCase", "zvq1\tsearch\tMusic\t-\tall\tshort\tplain\t\n", L"unknown mode"},
        BadRequest{"UnknownSort", "zvq1\tsearch\tsearch\tbest\tall\tshort\tplain\tab\n", L"unknown sort order"},
        BadRequest{"EmptySort", "zvq1\tsearch\tsearch\t\tall\tshort\tplain\tab\n", L"unknown sort order"},
        BadRequest{"NegativeLimit", "zvq1\tsearch\tsearch\t-\t-1\tshort\tplain\tab\n", L"bad limit"},
        BadRequest{"LeadingZeroLimit", "zvq1\tsearch\tsearch\t-\t01\tshort\tplain\tab\n", L"bad limit"},
        BadRequest{"HugeLimit", "zvq1\tsearch\tsearch\t-\t4294967296\tshort\tplain\tab\n", L"bad limit"},
        BadRequest{"SpaceInLimit", "zvq1\tsearch\tsearch\t-\t 5\tshort\tplain\tab\n", L"bad limit"},
        BadRequest{"UnknownMatch", "zvq1\tsearch\tsearch\t-\tall\tshort\tinitials\tab\n", L"bad match"},
        BadRequest{"MissingMatch", "zvq1\tsearch\tsearch\t-\tall\tshort\tab\n", L"unknown request"},
        BadRequest{"BadFormat", "zvq1\tsearch\tsearch\t-\tall\tLONG\tplain\tab\n", L"bad format"},
        BadRequest{"InvalidUtf8", "zvq1\tsearch\tsearch\t-\tall\tshort\tplain\ta\xff\xfe" "b\n", L"text is not UTF-8"},
        BadRequest{"TruncatedUtf8", "zvq1\tsearch\tsearch\t-\tall\tshort\tplain\tab\xe4\xb8\n", L"text is not UTF-8"},
        BadRequest{"TabInText", "zvq1\tsearch\tsearch\t-\tall\tshort\tplain\ta\tb\n", L"control character in text"},
        BadRequest{"CarriageReturn", "zvq1\tsearch\tsearch\t-\tall\tshort\tplain\tab\r\n", L"control character in text"},
        BadRequest{"NulInText", std::string("zvq1\tsearch\tsearch\t-\tall\tshort\tplain\ta\0b\n", 41), L"control character in text"},
        BadRequest{"CategoryWithText", "zvq1\tsearch\tmusic\t-\tall\tshort\tplain\tab\n", L"a category takes no text"}),
    [](const testing::TestParamInfo<BadRequest>& p) { return std::string(p.param.name); });

// Holds the options a round trip sends, labelled by name.
struct GoodRequest {
    const char* name;
    QueryOptions options;
};

class RoundTripTest : public testing::TestWithParam<GoodRequest> {};

// Compares mode, sort, limit, format, pinyin and text after the encode and parse round trip.
TEST_P(RoundTripTest, ParsesBackToTheSameOptions) {
    const QueryOptions& sent = GetParam().options;
    std::string line;
    ASSERT_TRUE(EncodeSearchRequest(sent, line));
    ParsedRequest request;
    ASSERT_EQ(L"", ParseRequest(line, request));
    EXPECT_EQ(RequestKind::Search, request.kind);
    EXPECT_EQ(sent.mode, request.options.mode);
    EXPECT_EQ(sent.sort, request.options.sort);
    EXPECT_EQ(sent.limit, request.options.limit);
    EXPECT_EQ(sent.longFormat, request.options.longFormat);
    EXPECT_EQ(sent.pinyin, request.options.pinyin);
    EXPECT_EQ(sent.text, request.options.text);
}

// Leaves filters false and derives hasText from the text, the same way ParseRequest does.
QueryOptions Options(SearchMode mode, int16_t sort, size_t limit, bool longFormat, std::wstring text,
                     bool pinyin = false) {
    QueryOptions o;
    o.pinyin = pinyin;
    o.mode = mode;
    o.sort = sort;
    o.limit = limit;
    o.longFormat = longFormat;
    o.hasText = !text.empty();
    o.text = std::move(text);
    return o;
}

// "Category" has no text, because music without filters takes none. 4294967295 is the largest
// limit that travels. "Surrogates" sends a character that is a UTF-16 surrogate pair and must
// survive both conversions. A limit of 0 checks that zero is encoded as "0", not refused.
INSTANTIATE_TEST_SUITE_P(
    Table, RoundTripTest,
    testing::Values(GoodRequest{"Defaults", Options(ModeCustom, SortNone, static_cast<size_t>(-1), false, L"ab")},
                    GoodRequest{"Chinese", Options(ModeCustom, SortSize, 0, true, L"文件 *.txt")},
                    GoodRequest{"Category", Options(ModeMusic, SortRandom, 4294967295u, false, L"")},
                    GoodRequest{"DrivePath", Options(ModeCustom, SortModified, 7, false, L"c:\\windows\\")},
                    GoodRequest{"Surrogates", Options(ModeCustom, SortRank, 1, false, L"\U0001F600x")},
                    GoodRequest{"Pinyin", Options(ModeCustom, SortNone, 3, true, L"hyjl", true)}),
    [](const testing::TestParamInfo<GoodRequest>& p) { return std::string(p.param.name); });

// A tab in the text is refused, and so is a 4096-character text, because the prefix and newline
// push the line past kMaxRequestBytes.
TEST(QueryProtocolTest, OptionsThatCannotTravelAreNotEncoded) {
    std::string line;
    EXPECT_FALSE(EncodeSearchRequest(Options(ModeCustom, SortNone, 5, false, L"a\tb"), line));
    EXPECT_FALSE(EncodeSearchRequest(Options(ModeCustom, SortNone, 5, false, std::wstring(kMaxRequestBytes, L'a')), line));
}

TEST(QueryProtocolTest, StatusRequestParses) {
    ParsedRequest request;
    EXPECT_EQ(L"", ParseRequest(EncodeStatusRequest(), request));
    EXPECT_EQ(RequestKind::Status, request.kind);
}

// Checks that EncodeAnswer's and EncodeError's headers parse back, then that each malformed header
// in the list is refused.
TEST(QueryProtocolTest, AnswerHeadersAreStrict) {
    bool isError = false;
    uint64_t first = 0;
    uint64_t second = 0;
    const std::string answer = EncodeAnswer("C:\\a\n", "1 个对象\n");
    ASSERT_TRUE(ParseAnswerHeader(answer.substr(0, answer.find('\n')), isError, first, second));
    EXPECT_FALSE(isError);
    EXPECT_EQ(5u, first);
    // The expected size is the UTF-8 byte count of the status text, not its character count.
    EXPECT_EQ(std::string("1 个对象\n").size(), second);
    const std::string error = EncodeError(L"busy");
    ASSERT_TRUE(ParseAnswerHeader(error.substr(0, error.find('\n')), isError, first, second));
    EXPECT_TRUE(isError);
    EXPECT_EQ(4u, first);
    // This list includes a missing field, an extra fourth field, a sign, a leading zero, an empty
    // or non-digit error size, a size above kMaxAnswerPartBytes and an unknown first word.
    for (const char* bad : {"", "ok", "ok\t1", "ok\t1\t2\t3", "ok\t-1\t2", "ok\t01\t2", "error\t", "error\tx",
                            "ok\t4294967296000\t0", "fine\t1\t2"}) {
        EXPECT_FALSE(ParseAnswerHeader(bad, isError, first, second)) << bad;
    }
}

// An empty custom text is refused with a reason. A drive folder path becomes a folder browse.
// Music without a sort gets a concrete one. The pinyin flag is passed through to the plan
// unchanged.
TEST(QueryProtocolTest, PlanRunsTheSearchBoxChecks) {
    const SearchPlan refused = PlanSearch(Options(ModeCustom, SortNone, 5, false, L""));
    EXPECT_FALSE(refused.run);
    EXPECT_FALSE(refused.refusal.empty());
    const SearchPlan browse = PlanSearch(Options(ModeCustom, SortNone, 5, false, L"c:\\windows\\"));
    ASSERT_TRUE(browse.run);
    EXPECT_EQ(ModeFolderBrowse, browse.mode);
    const SearchPlan category = PlanSearch(Options(ModeMusic, SortNone, 5, false, L""));
    ASSERT_TRUE(category.run);
    EXPECT_EQ(ModeMusic, category.mode);
    EXPECT_NE(SortNone, category.sort);
    EXPECT_TRUE(PlanSearch(Options(ModeCustom, SortNone, 5, false, L"hyjl", true)).pinyin);
    EXPECT_FALSE(PlanSearch(Options(ModeCustom, SortNone, 5, false, L"hyjl")).pinyin);
}

}  // namespace
}  // namespace QOR40Lib::Search
