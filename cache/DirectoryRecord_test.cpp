/*
 * Unit tests of the folder record. They cover the kilobyte size rule and the record time
 * conversion, and a round trip through WriteDirectoryRecord, the readers and the name iterators.
 * They also read a record placed at an odd address and check that IsWellFormed rejects damaged
 * headers, a missing separator and a value shorter than its header.
 */
#include "DirectoryRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace QOR40Lib::Cache;

namespace {

struct KbCase {
    ULONGLONG bytes;
    DWORD kb;
};

class SizeInKbTest : public ::testing::TestWithParam<KbCase> {};

TEST_P(SizeInKbTest, FollowsTheFileEntryRule) { EXPECT_EQ(SizeInKb(GetParam().bytes), GetParam().kb); }

// 1024 bytes shift to 1, 1048575 to 1023, and 5 GB to 5,242,880. 4 TB plus 3072 bytes shifts to
// 2^32 + 3, and its low 32 bits are 3.
INSTANTIATE_TEST_SUITE_P(Sizes, SizeInKbTest,
                         ::testing::Values(KbCase{0, 0}, KbCase{1, 1}, KbCase{1023, 1}, KbCase{1024, 1},
                                           KbCase{1048575, 1023}, KbCase{5ULL << 30, 5242880},
                                           KbCase{(4ULL << 40) + 3072, 3}));  // 4 TB wraps

TEST(RecordTimeTest, CountsSecondsSince1970) {
    FILETIME ft;
    // One day of ticks past the epoch plus 9,999,999 ticks: the truncating division must drop the
    // fraction and give exactly 86400.
    const ULONGLONG v = 116444736000000000ULL + 86400ULL * 10000000ULL + 9999999ULL;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    EXPECT_EQ(FileTimeToRecordTime(ft), 86400u);
}

TEST(DirectoryRecordTest, EmptyFolderIsTwelveBytes) {
    std::vector<wchar_t> buffer;
    WriteDirectoryRecord(buffer, {}, {}, {}, {});
    // Six code units: the 12-byte header, with all three offsets at 12.
    ASSERT_EQ(buffer.size(), 6u);
    const DirectoryRecord r(buffer.data(), 12);
    EXPECT_TRUE(r.IsWellFormed());
    EXPECT_EQ(r.SubfolderNamesEnd(), 12u);
    EXPECT_EQ(r.FileNamesEnd(), 12u);
    EXPECT_EQ(r.FileTableStart(), 12u);
    EXPECT_TRUE(SubfolderNameIterator(r).AtEnd());
    EXPECT_TRUE(FileNameIterator(r).AtEnd());
}

TEST(DirectoryRecordTest, WritesNamesAndTablesThatReadBack) {
    std::vector<wchar_t> buffer;
    const std::wstring a = L"Docs", b = L"x", f1 = L"a.txt", f2 = L"B";
    // Entries are node, hiddenOrSystem, sizeKb; the -1 is kFolderSizeUnknown.
    WriteDirectoryRecord(buffer, {{a.c_str(), 4}, {b.c_str(), 1}}, {{0x10000, 1, -1}, {0x20000, 0, 7}},
                         {{f1.c_str(), 5}, {f2.c_str(), 1}}, {{3, 100, 50}, {0, 7, 8}});
    const DirectoryRecord r(buffer.data(), static_cast<DWORD>(buffer.size() * 2));
    ASSERT_TRUE(r.IsWellFormed());
    // The names take 2 x (4+1 + 1+1) and 2 x (5+1 + 1+1) bytes, the two subfolder entries 20 and
    // the two file entries 24.
    EXPECT_EQ(r.ByteLength(), 12u + 2 * (5 + 2 + 6 + 2) + 20 + 24);
    EXPECT_EQ(r.SubfolderNamesEnd(), 12u + 2 * 7);
    EXPECT_EQ(r.FileTableStart() - r.FileNamesEnd(), 20u);
    ASSERT_EQ(r.SubfolderCount(), 2);
    ASSERT_EQ(r.FileCount(), 2);
    EXPECT_EQ(r.Subfolder(0).node, 0x10000u);
    EXPECT_EQ(r.Subfolder(0).hiddenOrSystem, 1);
    EXPECT_EQ(r.Subfolder(0).sizeKb, -1);
    EXPECT_EQ(r.Subfolder(1).sizeKb, 7);
    EXPECT_EQ(r.File(0).lastWrite, 100u);
    EXPECT_EQ(r.File(1).created, 8u);

    std::vector<std::wstring> names;
    for (SubfolderNameIterator it(r); !it.AtEnd(); it.Next()) names.push_back(it.NameString());
    for (FileNameIterator it(r); !it.AtEnd(); it.Next()) {
        // The file iterator's index restarts at 0, while names already holds the two subfolder
        // names.
        EXPECT_EQ(it.Index(), static_cast<int>(names.size()) - 2);
        names.push_back(it.NameString());
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{a, b, f1, f2}));
}

TEST(DirectoryRecordTest, IteratorsReadUnalignedRecords) {
    std::vector<wchar_t> buffer;
    const std::wstring n = L"name";
    WriteDirectoryRecord(buffer, {{n.c_str(), 4}}, {{5, 0, 0}}, {}, {});
    // Copying one byte past the vector's start puts every name and field at an odd address.
    std::vector<BYTE> shifted(buffer.size() * 2 + 1);
    std::memcpy(shifted.data() + 1, buffer.data(), buffer.size() * 2);
    const DirectoryRecord r(shifted.data() + 1, static_cast<DWORD>(buffer.size() * 2));
    ASSERT_TRUE(r.IsWellFormed());
    SubfolderNameIterator it(r);
    wchar_t copy[8];
    it.CopyName(copy);
    EXPECT_STREQ(copy, L"name");
    EXPECT_EQ(r.Subfolder(0).node, 5u);
}

// Damaged records are recognised before any reader trusts their offsets.
TEST(DirectoryRecordTest, RejectsDamagedHeadersAndTables) {
    std::vector<wchar_t> good;
    const std::wstring n = L"ab";
    WriteDirectoryRecord(good, {{n.c_str(), 2}}, {{5, 0, 0}}, {{n.c_str(), 2}}, {{1, 2, 3}});
    const DWORD bytes = static_cast<DWORD>(good.size() * 2);
    struct Damage {
        const char* what;
        DWORD offset;
        DWORD value;
    } damages[] = {
        {"subfolder names end below the header", 0, 10},
        {"file names end before subfolder names", 4, 12},
        {"table start beyond the value", 8, bytes + 2},
        {"file table not a multiple of 12", 8, bytes - 10},
        {"odd offset", 0, 19},
    };
    // Each damage overwrites one header offset of a fresh copy. For example, a FileNamesEnd of 12
    // falls below a SubfolderNamesEnd of 18, and a FileTableStart of bytes - 10 leaves 10 bytes,
    // which is not a whole FileEntry.
    for (const Damage& d : damages) {
        std::vector<wchar_t> copy = good;
        std::memcpy(reinterpret_cast<BYTE*>(copy.data()) + d.offset, &d.value, 4);
        EXPECT_FALSE(DirectoryRecord(copy.data(), bytes).IsWellFormed()) << d.what;
    }
    std::vector<wchar_t> noSeparator = good;
    // The header is units 0 to 5 and "ab" is units 6 and 7, so unit 8 is the separator. Without it
    // the section counts no names against one entry.
    noSeparator[6 + 2] = L'x';  // the subfolder name's "|"
    EXPECT_FALSE(DirectoryRecord(noSeparator.data(), bytes).IsWellFormed()) << "names do not match the entries";
    // 10 bytes are fewer than the 12-byte header.
    EXPECT_FALSE(DirectoryRecord(good.data(), 10).IsWellFormed()) << "shorter than the header";
    // A null pointer gives length 0, the empty record.
    EXPECT_TRUE(DirectoryRecord(nullptr, 0).IsWellFormed()) << "an empty node";
}

}  // namespace
