/*
 * Tests the saved-search functions and WriteResultList against temporary files, using table-driven
 * suites for describing, reading and command-line parsing. Reader cases are built as raw bytes, so
 * the file format is checked byte for byte without going through the writer. A round trip then
 * ties the writer and the reader together. The result-list fixture writes a three-item set and
 * compares the raw file bytes, UTF-8 included.
 */
#include "SavedSearch.h"

#include "ListTestSupport.h"
#include "ResultListFile.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace QOR40Lib::UserData {
namespace {

using Testing::FileExists;
using Testing::ReadBytes;
using Testing::TempDir;
using Testing::WriteBytes;

struct DescribeCase {
    const wchar_t* text;
    const wchar_t* description;  // null: refused
};

class Describe : public testing::TestWithParam<DescribeCase> {};

TEST_P(Describe, NamesTheKindAndReplacesPathCharacters) {
    const DescribeCase& c = GetParam();
    const std::optional<std::wstring> d = DescribeSearch(c.text);
    ASSERT_EQ(c.description != nullptr, d.has_value()) << c.text;
    if (d) {
        EXPECT_EQ(c.description, *d);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SavedSearch, Describe,
    testing::Values(DescribeCase{L"report*", L"名称开始于 report"},
                    DescribeCase{L"\"Report", L"名称开始于 Report"},
                    DescribeCase{L"\"report.txt\"", L"准确名称 report_txt"},
                    DescribeCase{L"*.txt", L"名称结束于 _txt"},
                    DescribeCase{L"report\"", L"名称结束于 report"},
                    DescribeCase{L"a?b:c\\d", L"a_b_c_d"},
                    DescribeCase{L"*log*", L"_log_"},
                    DescribeCase{L"a**b", nullptr},
                    DescribeCase{L"a|b", nullptr},
                    DescribeCase{L"\"\"", nullptr},
                    DescribeCase{L"", nullptr}));

// Builds a file image: the 20 magic bytes followed by the given text bytes. The copy is skipped
// when there is no text.
std::vector<BYTE> SavedFile(const std::vector<BYTE>& textBytes) {
    std::vector<BYTE> bytes(sizeof(SavedSearchMagic) + textBytes.size());
    std::memcpy(bytes.data(), SavedSearchMagic, sizeof(SavedSearchMagic));
    if (!textBytes.empty()) std::memcpy(bytes.data() + sizeof(SavedSearchMagic), textBytes.data(), textBytes.size());
    return bytes;
}

// Copies the wide string's code units as raw bytes, two per unit, which is the UTF-16LE layout the
// format stores.
std::vector<BYTE> Utf16(const std::wstring& s) {
    std::vector<BYTE> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

TEST(SavedSearch, MagicIsTheTwentyBytesOfTheFormat) {
    // The literal adds its own trailing zero, so its 20 bytes include the magic's final zero byte.
    const char expected[] = "\x00\x20\x1AQOR40SavedSearch";
    ASSERT_EQ(20u, sizeof(SavedSearchMagic));
    EXPECT_EQ(0, std::memcmp(expected, SavedSearchMagic, 20));
}

struct ReadCase {
    const char* name;
    std::vector<BYTE> bytes;
    bool accepted;
    std::wstring text;
};

class Reader : public testing::TestWithParam<ReadCase> {};

TEST_P(Reader, AcceptsAtMost255BytesAfterTheMagic) {
    TempDir dir;
    const std::wstring path = dir.File(L"s.zvs");
    WriteBytes(path, GetParam().bytes);
    std::wstring text = L"unchanged";
    EXPECT_EQ(GetParam().accepted, LoadSavedSearch(path, text));
    if (GetParam().accepted) {
        EXPECT_EQ(GetParam().text, text);
    }
}

std::vector<BYTE> WrongMagic() {
    std::vector<BYTE> b = SavedFile(Utf16(L"abc"));
    // Index 5 is the R of QOR40, inside the magic, so only the magic comparison can refuse this
    // file.
    b[5] = 'x';
    return b;
}

std::vector<BYTE> MagicCutShort() {
    std::vector<BYTE> b = SavedFile({});
    b.pop_back();
    return b;
}

std::vector<BYTE> OddTail() {
    // 127 characters make 254 bytes; the extra byte brings the total to 255, the most the reader
    // takes, and that odd byte is dropped on reading.
    std::vector<BYTE> b = SavedFile(Utf16(std::wstring(127, L'z')));
    b.push_back('q');
    return b;
}

// The 128Characters case holds 256 text bytes, one over the limit. The lambda names each case by
// its name field, so a failure shows which file was read.
INSTANTIATE_TEST_SUITE_P(
    SavedSearch, Reader,
    testing::Values(ReadCase{"MagicOnly", SavedFile({}), true, L""},
                    ReadCase{"ShortText", SavedFile(Utf16(L"report*")), true, L"report*"},
                    ReadCase{"Chinese", SavedFile(Utf16(L"\u6587\u6863")), true, L"\u6587\u6863"},
                    ReadCase{"127Characters", SavedFile(Utf16(std::wstring(127, L'z'))), true, std::wstring(127, L'z')},
                    ReadCase{"255Bytes", OddTail(), true, std::wstring(127, L'z')},
                    ReadCase{"128Characters", SavedFile(Utf16(std::wstring(128, L'z'))), false, L""},
                    ReadCase{"ShorterThanTheMagic", MagicCutShort(), false, L""},
                    ReadCase{"WrongMagic", WrongMagic(), false, L""}),
    [](const testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.name); });

TEST(SavedSearch, AMissingFileIsIgnored) {
    TempDir dir;
    std::wstring text;
    EXPECT_FALSE(LoadSavedSearch(dir.File(L"none.zvs"), text));
}

TEST(SavedSearch, TheWriterStoresWhatTheReaderReturnsAndRefusesTheRest) {
    TempDir dir;
    const std::wstring path = dir.File(L"s.zvs");
    const std::wstring longest(127, L'q');
    WriteSavedSearch(path, longest);
    // The written file must match the hand-built image byte for byte, so the writer adds nothing
    // beyond the magic and the text.
    EXPECT_EQ(SavedFile(Utf16(longest)), ReadBytes(path));
    std::wstring text;
    ASSERT_TRUE(LoadSavedSearch(path, text));
    EXPECT_EQ(longest, text);

    // One text is refused for its length alone and one by the pattern parser; both must raise the
    // same message and leave no file.
    for (const std::wstring& refused : {std::wstring(128, L'q'), std::wstring(L"a**b")}) {
        const std::wstring other = dir.File(L"refused.zvs");
        try {
            WriteSavedSearch(other, refused);
            ADD_FAILURE() << "written";
        } catch (const System::RootExceptionPtr& e) {
            EXPECT_EQ(L"无效搜索标准。", e.GetException()->Message());
        }
        EXPECT_FALSE(FileExists(other)) << "nothing is written before the checks pass";
        EXPECT_FALSE(CanSaveSearch(refused));
    }
    EXPECT_TRUE(CanSaveSearch(longest));
}

// With search filters a text of terms is kept as typed: quotes and "|" inside it are its own.
TEST(SavedSearch, WithFiltersATextOfTermsIsSavedAsTypedAndDescribedAsAFileName) {
    const std::wstring typed = L"in:\"T:\\My Docs\" regex:^(a|b)<2> size:>1mb";
    EXPECT_FALSE(CanSaveSearch(typed)) << "without filters it is one pattern, which the parser refuses";
    ASSERT_TRUE(CanSaveSearch(typed, true));
    // Traced: regex:^(a|b)<2> gives regex_^(a_b)_2_ and size:>1mb gives size__1mb, while blanks,
    // carets and brackets stay.
    EXPECT_EQ(DescribeSearch(typed, true), std::optional<std::wstring>(L"in__T__My Docs_ regex_^(a_b)_2_ size__1mb"));
    // report* is not taken as terms, so even with filters on it falls to the pattern parser and
    // gets the begins-with description.
    EXPECT_EQ(DescribeSearch(L"report*", true), std::optional<std::wstring>(L"名称开始于 report")) << "one name term";
    for (const wchar_t* refused : {L"report size:>huge", L"regex:(a ext:pdf"}) {
        EXPECT_FALSE(CanSaveSearch(refused, true)) << refused;
        EXPECT_FALSE(DescribeSearch(refused, true).has_value()) << refused;
    }

    TempDir dir;
    const std::wstring path = dir.File(L"f.zvs");
    WriteSavedSearch(path, typed, true);
    std::wstring text;
    ASSERT_TRUE(LoadSavedSearch(path, text));
    EXPECT_EQ(typed, text);
}

struct ArgumentCase {
    const wchar_t* commandLine;
    const wchar_t* path;
};

class Argument : public testing::TestWithParam<ArgumentCase> {};

TEST_P(Argument, TakesThePathAfterTheSwitch) {
    EXPECT_EQ(GetParam().path, SavedSearchArgument(GetParam().commandLine));
}

// The switch matches in any case, and the path starts after the first blank that follows it. A
// leading quote is dropped and the path ends at the next quote, so the blank in My Files is kept
// and /minimized is left out. With no blank after the switch the result is empty.
INSTANTIATE_TEST_SUITE_P(
    SavedSearch, Argument,
    testing::Values(ArgumentCase{L"zorvex.exe /search C:\\a.zvs", L"C:\\a.zvs"},
                    ArgumentCase{L"\"C:\\Program Files\\zorvex.exe\" /search \"C:\\My Files\\a.zvs\"", L"C:\\My Files\\a.zvs"},
                    ArgumentCase{L"zorvex.exe /SEARCH \"C:\\x.zvs\" /minimized", L"C:\\x.zvs"},
                    ArgumentCase{L"zorvex.exe /search", L""},
                    ArgumentCase{L"zorvex.exe /minimized", L""}));

TEST(SavedSearch, ArgumentIsCutAt259Characters) {
    const std::wstring longPath = L"C:\\" + std::wstring(300, L'p');
    EXPECT_EQ(longPath.substr(0, 259), SavedSearchArgument(L"z.exe /search " + longPath));
}

// A result set of three items, the second with a Chinese name in a root folder.
class ResultListTest : public testing::Test {
protected:
    ResultListTest() {
        const wchar_t* docs = set_.CopyText(L"C:\\Docs");
        const wchar_t* root = set_.CopyText(L"D:\\");
        set_.Add(Search::ResultItem{set_.CopyText(L"a.txt"), docs, 1, 0, 0, 0, 5, Search::ItemFile});
        set_.Add(Search::ResultItem{set_.CopyText(L"\u6587\u6863"), root, 1, 0, 0, 0, 2, Search::ItemFolder});
        set_.Add(Search::ResultItem{set_.CopyText(L"b.txt"), docs, 1, 0, 0, 0, 5, Search::ItemFile});
    }
    std::string Written(unsigned flags, const IsItemSelected& selected = {}) {
        WriteResultList(path_, &set_, flags, selected);
        const std::vector<BYTE> b = ReadBytes(path_);
        return std::string(b.begin(), b.end());
    }

    TempDir dir_;
    std::wstring path_ = dir_.File(L"list.txt");
    Search::ResultSet set_;
};

TEST_F(ResultListTest, WritesFullPathsAsUtf8LinesEndedByCrLf) {
    EXPECT_EQ("C:\\Docs\\a.txt\r\nD:\\\xE6\x96\x87\xE6\xA1\xA3\r\nC:\\Docs\\b.txt\r\n", Written(0));
}

TEST_F(ResultListTest, NamesOnlyAndSelectedOnlyCombine) {
    // Rows 0 and 2 are selected, which drops the Chinese-named folder item.
    const auto oddRows = [](size_t i) { return i != 1; };
    EXPECT_EQ("a.txt\r\n\xE6\x96\x87\xE6\xA1\xA3\r\nb.txt\r\n", Written(ResultListNamesOnly));
    EXPECT_EQ("C:\\Docs\\a.txt\r\nC:\\Docs\\b.txt\r\n", Written(ResultListSelectedOnly, oddRows));
    EXPECT_EQ("a.txt\r\nb.txt\r\n", Written(ResultListSelectedOnly | ResultListNamesOnly, oddRows));
    // With nothing selected the file is still created, since the set is not empty, and it is left
    // empty.
    EXPECT_EQ("", Written(ResultListSelectedOnly, [](size_t) { return false; }));
}

TEST_F(ResultListTest, AnEmptyOrMissingSetWritesNothing) {
    Search::ResultSet empty;
    WriteResultList(path_, &empty, 0);
    WriteResultList(path_, nullptr, 0);
    EXPECT_FALSE(FileExists(path_));
}

TEST_F(ResultListTest, AnUnwritableTargetRaises) {
    // The folder does not exist, so creating the file fails and its exception escapes the writer.
    EXPECT_THROW(WriteResultList(dir_.File(L"missing\\list.txt"), &set_, 0), System::RootExceptionPtr);
}

}  // namespace
}  // namespace QOR40Lib::UserData
