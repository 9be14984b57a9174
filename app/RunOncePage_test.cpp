/*
 * Table-driven checks of RunOnceAddress, with each row's file-system name passed through
 * FileSystemCode so that the mapping is tested in the same address. A second test checks that this
 * build configures no site, so the address for this system is empty.
 */
#include "RunOncePage.h"

#include <gtest/gtest.h>

namespace QOR40Lib::App {
namespace {

// One row: inputs for RunOnceAddress, the file-system name as GetVolumeInformation would report
// it, and the exact address expected.
struct AddressCase {
    const wchar_t* site;
    ProductVersion version;
    int os;
    const wchar_t* fileSystem;
    LCID lcid;
    const wchar_t* expected;
};

class RunOnceAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(RunOnceAddressTest, CarriesVersionSystemFileSystemAndLocale) {
    const AddressCase& c = GetParam();
    // For example, the first row formats {4, 2, 1031}, os 2, "NTFS"→2 and lcid 2052 into
    // "ver=4.2.1031&os=2&fs=2&lcid=2052".
    EXPECT_EQ(RunOnceAddress(c.site, c.version, c.os, FileSystemCode(c.fileSystem), c.lcid), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunOnceAddressTest,
    testing::Values(
        AddressCase{L"https://zorvex.example", {4, 2, 1031}, 2, L"NTFS", 2052,
                    L"https://zorvex.example/zorvex/runonce/?ver=4.2.1031&os=2&fs=2&lcid=2052"},
        AddressCase{L"http://h", {1, 0, 7}, 1, L"FAT32", 1033, L"http://h/zorvex/runonce/?ver=1.0.7&os=1&fs=3&lcid=1033"},
        AddressCase{L"http://h", {1, 0, 7}, 2, L"FAT", 1028, L"http://h/zorvex/runonce/?ver=1.0.7&os=2&fs=4&lcid=1028"},
        // Anything else, and a name that differs only in case, counts as "other".
        AddressCase{L"http://h", {1, 0, 7}, 2, L"exFAT", 1033, L"http://h/zorvex/runonce/?ver=1.0.7&os=2&fs=1&lcid=1033"},
        AddressCase{L"http://h", {1, 0, 7}, 2, L"ntfs", 1033, L"http://h/zorvex/runonce/?ver=1.0.7&os=2&fs=1&lcid=1033"},
        // No site: no address, so nothing is opened.
        AddressCase{L"", {4, 2, 1031}, 2, L"NTFS", 2052, L""}));

// This holds only while the build defines no ZORVEX_WEB_SITE; a build that names a site fails both
// expectations.
TEST(RunOncePage, ThisBuildNamesNoSiteSoNothingIsOpened) {
    EXPECT_EQ(WebSite(), L"");
    EXPECT_EQ(RunOnceAddressHere(ProductVersion{4, 2, 1031}), L"");
}

}  // namespace
}  // namespace QOR40Lib::App
