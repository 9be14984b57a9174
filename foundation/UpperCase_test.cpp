/*
 * Tests the upper-case table and the small conversions beside it: mappings of Latin, Greek and
 * full-width letters, agreement of the table-free path over all 65536 code units, length-limited
 * and in-place copies, FILETIME round trips, special-folder lookups and CSIDL names, and reading a
 * file's version record together with its error.
 */
#include "Exception.h"
#include "FileVersion.h"
#include "SpecialFolders.h"
#include "TimeConv.h"
#include "UpperCase.h"

#include <gtest/gtest.h>

#include <shlobj.h>

using namespace QOR40Lib::System;

namespace {

class UpperCaseTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Builds the table once for the suite, unless an earlier suite in the process has already
        // built it.
        if (!UpperCaseTable::IsBuilt()) UpperCaseTable::Build();
    }
};

TEST_F(UpperCaseTest, TableMapsLatinGreekAndFullWidthLetters) {
    struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"MiXeD case 123", L"MIXED CASE 123"},
        {L"\x03b1\x03b2\x03b3 \x0391", L"\x0391\x0392\x0393 \x0391"},  // Greek alpha beta gamma
        {L"\xff41\xff42\xff3a", L"\xff21\xff22\xff3a"},                // full-width a b Z
        {L"stra\x00dfe \x00e9", L"STRA\x00dfE \x00c9"},                // sharp s has no single-unit upper case
        {L"", L""},
    };
    for (const auto& c : cases) {
        wchar_t out[64];
        UpperCopy(c.in, out, -1);
        EXPECT_STREQ(out, c.out);
    }
    EXPECT_EQ(UpperCaseTable::Map(0xFFFF), 0);
    EXPECT_EQ(UpperCaseTable::Map(0), 0);
}

TEST_F(UpperCaseTest, MappingWithoutTheTableGivesTheTablesEntryForEveryCodeUnit) {
    // Holds every code unit from 0 to 0xFFFF; both 0 and 0xFFFF come out as 0 on either path.
    std::wstring every(0x10000, L'\0');
    for (size_t c = 0; c < every.size(); ++c) every[c] = static_cast<wchar_t>(c);
    const std::wstring expected = UpperCased(every);
    const std::wstring actual = UpperCasedWithoutTable(every);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t c = 0; c < every.size(); ++c) {
        ASSERT_EQ(actual[c], expected[c]) << "code unit " << c;
    }
}

TEST_F(UpperCaseTest, CopyWithLengthTerminatesAtLengthAndMayRunInPlace) {
    wchar_t buffer[] = L"abcdef";
    // Writes 0 at buffer[3] first and then ABC over abc, leaving e and f in place.
    UpperCopy(buffer, buffer, 3);
    EXPECT_STREQ(buffer, L"ABC");
    EXPECT_EQ(buffer[4], L'e') << "nothing past the terminator is touched";
}

TEST(TimeConvTest, ConvertsBothWays) {
    const FILETIME epoch = SecondsToFileTime(0);
    EXPECT_EQ((static_cast<ULONGLONG>(epoch.dwHighDateTime) << 32) | epoch.dwLowDateTime, 116444736000000000ULL);
    // 4102444800 lies past the signed 32-bit range of seconds.
    for (LONGLONG seconds : {0LL, 1LL, 1700000000LL, 4102444800LL}) {
        EXPECT_EQ(FileTimeToSeconds(SecondsToFileTime(seconds)), seconds);
    }
}

TEST(SpecialFoldersTest, ResolvesTheShellFoldersAndNamesTheirCsidls) {
    EXPECT_EQ(SpecialFolders::Csidl(SpecialFolders::DesktopDirectory), 16);
    EXPECT_EQ(SpecialFolders::Csidl(SpecialFolders::CommonDesktopDirectory), 25);
    EXPECT_FALSE(SpecialFolders::RequirePath(SpecialFolders::DesktopDirectory).empty());
    EXPECT_FALSE(SpecialFolders::Path(SpecialFolders::Windows).empty());
    EXPECT_STREQ(SpecialFolders::CsidlName(5), L"PERSONAL");
    EXPECT_STREQ(SpecialFolders::CsidlName(13), L"MYMUSIC");
    EXPECT_STREQ(SpecialFolders::CsidlName(46), L"COMMON_DOCUMENTS");
    // A CSIDL with CSIDL_FLAG_CREATE added still gives the folder's name.
    EXPECT_STREQ(SpecialFolders::CsidlName(16 | CSIDL_FLAG_CREATE), L"DESKTOPDIRECTORY");
}

TEST(FileVersionTest, ReadsTheFixedRecordOrNamesTheFailingCall) {
    const std::wstring kernel = SpecialFolders::RequirePath(SpecialFolders::System) + L"\\kernel32.dll";
    const VS_FIXEDFILEINFO info = GetFixedFileVersion(kernel.c_str());
    // Checks the fixed record's signature field to show that the record was read.
    EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
    try {
        GetFixedFileVersion(L"C:\\no-such-file.dll");
        FAIL();
    } catch (ObjectPtr<Win32Exception>& e) {
        // A file that does not exist fails at the size query, so the message starts with the name
        // of that call.
        EXPECT_EQ(e->Message().substr(0, 31), L"GetFileVersionInfoSize failed. ");
        EXPECT_EQ(e->Module(), ModuleSystem);
    }
}

}  // namespace
