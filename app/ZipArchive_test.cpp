/*
 * Tests the ZIP writer by building archives from files in a temporary folder and reading them back
 * with the test reader, which inflates every entry and checks its CRC-32 and both copies of its
 * header. A parameterized round trip covers the contents, from no entries at all to large random
 * and text files. The fixture tests cover a refused entry, an older file at the same path, an
 * abandoned archive, a folder standing at the path, and a damaged byte.
 */
#include "ZipArchive.h"

#include "TestTempDir.h"
#include "ZipTestReader.h"

#include <gtest/gtest.h>

#include <random>

namespace QOR40Lib::App {
namespace {

using Testing::ReadWholeFile;
using Testing::ReadZipArchive;
using Testing::TempDir;
using Testing::WriteWholeFile;
using Testing::ZipEntryRead;

// The seed makes each case's bytes the same on every run; keeping only the low byte of each 32-bit
// draw still gives data that deflate cannot shrink.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Repeats one log line until the text reaches size, then cuts it to exactly size, so the last line
// may be partial; the repetition makes it compress well.
std::string Text(size_t size) {
    std::string text;
    while (text.size() < size) text += "Sun Dec 13 13:45:00 2026 [0x00080123] Exception: File.Create failed.\r\n";
    text.resize(size);
    return text;
}

TEST(Crc32, GivesTheStandardCheckValue) {
    // Starting from 0 on empty input gives 0, because the initial and final inversions cancel.
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, "", 0), 0u);
    // A running value continues over pieces.
    EXPECT_EQ(Crc32(Crc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
}

// label becomes the test's name through the generator passed to INSTANTIATE_TEST_SUITE_P, so
// labels must be unique identifiers.
struct RoundTripCase {
    const char* label;
    std::vector<std::string> contents;
};

class ZipRoundTrip : public testing::TestWithParam<RoundTripCase> {
protected:
    TempDir dir_;
};

// Every content gets its own source file and the entry name entry-i.bin; the reader returns
// entries in directory order, which is the order they were added.
TEST_P(ZipRoundTrip, EntriesEqualTheirSourcesByteForByte) {
    const RoundTripCase& c = GetParam();
    ZipArchive archive;
    const std::wstring path = dir_.File(L"out.zip");
    ASSERT_TRUE(archive.Create(path.c_str()));
    // With no contents this loop does nothing, and the archive is only the 22-byte end record.
    for (size_t i = 0; i < c.contents.size(); ++i) {
        const std::wstring source = dir_.File((L"source" + std::to_wstring(i)).c_str());
        WriteWholeFile(source, c.contents[i]);
        ASSERT_TRUE(archive.AddFile(source.c_str(), ("entry-" + std::to_string(i) + ".bin").c_str()));
    }
    ASSERT_TRUE(archive.Close());
    EXPECT_FALSE(archive.IsOpen());

    std::vector<ZipEntryRead> entries;
    std::string error;
    ASSERT_TRUE(ReadZipArchive(path, entries, error)) << error;
    ASSERT_EQ(entries.size(), c.contents.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, "entry-" + std::to_string(i) + ".bin");
        // Compares with == inside EXPECT_TRUE, so a failure prints only the entry index and not
        // hundreds of kilobytes of both strings.
        EXPECT_TRUE(entries[i].bytes == c.contents[i]) << "entry " << i << " differs";
    }
}

// Each entry in Values becomes one instance of the round trip above.
INSTANTIATE_TEST_SUITE_P(
    Contents, ZipRoundTrip,
    testing::Values(RoundTripCase{"NoEntries", {}}, RoundTripCase{"EmptyFile", {""}},
                    RoundTripCase{"OneByte", {"x"}},
                    // Exactly one read buffer, then one byte more: the chunk edges.
                    RoundTripCase{"ChunkEdges", {RandomBytes(64 * 1024, 1), RandomBytes(64 * 1024 + 1, 2)}},
                    // A dump-sized incompressible file and a compressible log.
                    RoundTripCase{"DumpAndLog", {RandomBytes(700 * 1024, 3), Text(300 * 1024)}}),
    [](const testing::TestParamInfo<RoundTripCase>& p) { return std::string(p.param.label); });

// archive_ is constructed anew for each test, so each test starts with a writer holding no
// entries.
class ZipArchiveTest : public testing::Test {
protected:
    std::wstring Source(const wchar_t* name, const std::string& bytes) {
        const std::wstring path = dir_.File(name);
        WriteWholeFile(path, bytes);
        return path;
    }
    std::vector<ZipEntryRead> Read(const std::wstring& path) {
        std::vector<ZipEntryRead> entries;
        std::string error;
        // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that
        // returns a value; a failed read gives an empty vector.
        EXPECT_TRUE(ReadZipArchive(path, entries, error)) << error;
        return entries;
    }

    TempDir dir_;
    ZipArchive archive_;
};

TEST_F(ZipArchiveTest, AFailedEntryLeavesTheEntriesBeforeIt) {
    const std::wstring path = dir_.File(L"out.zip");
    const std::wstring first = Source(L"first", Text(5000));
    ASSERT_TRUE(archive_.Create(path.c_str()));
    ASSERT_TRUE(archive_.AddFile(first.c_str(), "first.log"));
    // The source does not exist, so it cannot be opened; the next call gives a name of 128 bytes,
    // one over kMaxNameBytes.
    EXPECT_FALSE(archive_.AddFile(dir_.File(L"missing").c_str(), "missing.log"));
    EXPECT_FALSE(archive_.AddFile(first.c_str(), std::string(ZipArchive::kMaxNameBytes + 1, 'n').c_str()));
    ASSERT_TRUE(archive_.Close());

    const std::vector<ZipEntryRead> entries = Read(path);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "first.log");
    EXPECT_EQ(entries[0].bytes, Text(5000));
}

// The old file is 200 KB and the new archive far smaller: if the old tail stayed, the last 22
// bytes would not be the end record and the reader would fail.
TEST_F(ZipArchiveTest, ReplacesAnOlderLargerArchive) {
    const std::wstring path = dir_.File(L"out.zip");
    WriteWholeFile(path, RandomBytes(200 * 1024, 4));
    const std::wstring source = Source(L"small", "small");
    ASSERT_TRUE(archive_.Create(path.c_str()));
    ASSERT_TRUE(archive_.AddFile(source.c_str(), "small.txt"));
    ASSERT_TRUE(archive_.Close());
    const std::vector<ZipEntryRead> entries = Read(path);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].bytes, "small");
}

TEST_F(ZipArchiveTest, AnAbandonedArchiveIsDeleted) {
    const std::wstring path = dir_.File(L"out.zip");
    const std::wstring source = Source(L"data", Text(100));
    ASSERT_TRUE(archive_.Create(path.c_str()));
    ASSERT_TRUE(archive_.AddFile(source.c_str(), "data.log"));
    archive_.Abandon();
    // INVALID_FILE_ATTRIBUTES means the path no longer exists; after Abandon the writer is closed,
    // so AddFile and Close both fail.
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(archive_.AddFile(source.c_str(), "data.log"));
    EXPECT_FALSE(archive_.Close());
}

TEST_F(ZipArchiveTest, CreateFailsWhereAFolderStands) {
    const std::wstring path = dir_.File(L"folder.zip");
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    EXPECT_FALSE(archive_.Create(path.c_str()));
    EXPECT_FALSE(archive_.IsOpen());
}

// The stored CRC-32 guards the data: a damaged byte in an entry is found by the reader (and
// by any unzip tool), so the round-trip tests above really compare checked data.
TEST_F(ZipArchiveTest, DamagedEntryDataFailsItsCrc) {
    const std::wstring path = dir_.File(L"out.zip");
    const std::wstring source = Source(L"data", RandomBytes(4000, 5));
    ASSERT_TRUE(archive_.Create(path.c_str()));
    ASSERT_TRUE(archive_.AddFile(source.c_str(), "data.bin"));
    ASSERT_TRUE(archive_.Close());

    std::string bytes = ReadWholeFile(path);
    // Stored blocks of incompressible data: flipping a byte in the middle keeps the stream valid.
    bytes[30 + 8 + 2000] ^= 0x01;
    WriteWholeFile(path, bytes);
    std::vector<ZipEntryRead> entries;
    std::string error;
    EXPECT_FALSE(ReadZipArchive(path, entries, error));
    // The flipped byte still inflates, so the failure must come from the CRC-32 check rather than
    // from inflate.
    EXPECT_NE(error.find("CRC-32 mismatch"), std::string::npos) << error;
}

}  // namespace
}  // namespace QOR40Lib::App
