/*
 * Tests LaunchHistory through its public calls and real files in a temporary folder: upper-casing
 * and exact lookup, replacement of a repeated text, the 500-entry cap, saving on every fifth Add,
 * and loading of version 0 and version 1 images built by LhFile.
 */
#include "LaunchHistory.h"

#include "ListTestSupport.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

namespace QOR40Lib::UserData {
namespace {

using Testing::ReadBytes;
using Testing::TempDir;
using Testing::WriteBytes;

struct StoredEntry {
    std::wstring text, folder, name;
};

// Builds an lh.db image from the header layout: version 0 puts the count at 4 and leaves version
// and checksum zero; any other version sets the version at 8 and the count at 16, and only then
// seals the checksum over the bytes from 16, so the count is covered.
std::vector<BYTE> LhFile(uint32_t version, const std::vector<StoredEntry>& entries) {
    ByteWriter out(40);
    for (const StoredEntry& e : entries) {
        out.String(e.text);
        out.String(e.folder);
        out.String(e.name);
    }
    const uint32_t count = static_cast<uint32_t>(entries.size());
    if (version == 0) {
        out.PutU32At(4, count);
    } else {
        out.PutU32At(8, version);
        out.PutU32At(16, count);
        out.SealChecksum(12, 16);
    }
    return std::move(out.Bytes());
}

TEST(LaunchHistoryTest, EntriesAreKeptUpperCasedAndFoundByTheirText) {
    LaunchHistory history;
    history.Add(L"report", L"C:\\Docs", L"Report.txt");
    const LaunchEntry* e = history.Find(L"REPORT");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(L"REPORT", e->text);
    EXPECT_EQ(L"C:\\DOCS", e->folder);
    EXPECT_EQ(L"REPORT.TXT", e->name);
    EXPECT_EQ(e, history.Find(L"Report"));
    // Lookup is exact after upper-casing, so a trailing space or a prefix finds nothing.
    EXPECT_EQ(nullptr, history.Find(L"report "));
    EXPECT_EQ(nullptr, history.Find(L"repor"));
}

TEST(LaunchHistoryTest, ALaterPickForTheSameTextReplacesTheOlderOne) {
    LaunchHistory history;
    history.Add(L"a", L"C:\\", L"one");
    history.Add(L"b", L"C:\\", L"two");
    // Re-adding A moves it behind B instead of adding a third entry.
    history.Add(L"A", L"D:\\", L"three");
    ASSERT_EQ(2u, history.Count());
    const std::vector<LaunchEntry> entries = history.Entries();
    EXPECT_EQ(L"B", entries[0].text);
    EXPECT_EQ(L"A", entries[1].text);
    EXPECT_EQ(L"THREE", history.Find(L"a")->name);
}

TEST(LaunchHistoryTest, The501stTextDropsTheOldestWithItsKey) {
    LaunchHistory history;
    // Adds t0 to t500, one more than the cap.
    for (int i = 0; i < 501; ++i) history.Add(L"t" + std::to_wstring(i), L"C:\\", L"n");
    EXPECT_EQ(500u, history.Count());
    EXPECT_EQ(nullptr, history.Find(L"t0"));
    EXPECT_NE(nullptr, history.Find(L"t1"));
    EXPECT_NE(nullptr, history.Find(L"t500"));
    // t1 is already present, so it moves to the back and nothing is evicted.
    history.Add(L"t1", L"C:\\", L"again");
    EXPECT_EQ(500u, history.Count());
    EXPECT_EQ(L"T1", history.Entries().back().text);
}

TEST(LaunchHistoryTest, EveryFifthAdditionSavesTheFile) {
    TempDir dir;
    const std::wstring path = dir.File(L"lh.db");
    LaunchHistory history;
    ASSERT_TRUE(history.Load(path));
    for (int i = 0; i < 4; ++i) history.Add(L"t" + std::to_wstring(i), L"C:\\", L"n");
    // Load created the missing file empty, and four additions have not saved yet.
    EXPECT_EQ(0u, ReadBytes(path).size());
    history.Add(L"t4", L"C:\\", L"n");
    LaunchHistory loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_EQ(5u, loaded.Count());
    EXPECT_EQ(L"T4", loaded.Entries().back().text);
}

TEST(LaunchHistoryTest, AFailedSaveAtTheFifthAdditionIsNotRaised) {
    TempDir dir;
    const std::wstring path = dir.File(L"lh.db");
    LaunchHistory history;
    ASSERT_TRUE(history.Load(path));
    // A folder at the temporary's path makes creating the temporary fail.
    ASSERT_TRUE(CreateDirectoryW(SaveTempPath(path).c_str(), nullptr));
    for (int i = 0; i < 5; ++i) EXPECT_NO_THROW(history.Add(L"t" + std::to_wstring(i), L"C:\\", L"n"));
    EXPECT_EQ(5u, history.Count());
    // The save failed inside Add without raising, so the file stays as Load created it.
    EXPECT_EQ(0u, ReadBytes(path).size());
}

TEST(LaunchHistoryTest, BothVersionsLoadAndVersionOneIsWrittenByteForByte) {
    TempDir dir;
    const std::wstring path = dir.File(L"lh.db");
    const std::vector<StoredEntry> entries = {{L"REPORT", L"C:\\DOCS", L"REPORT.TXT"}, {L"X", L"D:\\", L"X.BIN"}};
    // Each version is loaded and saved again; both must yield the version 1 image byte for byte.
    for (uint32_t version : {0u, 1u}) {
        WriteBytes(path, LhFile(version, entries));
        LaunchHistory history;
        ASSERT_TRUE(history.Load(path)) << version;
        ASSERT_EQ(2u, history.Count());
        EXPECT_EQ(L"REPORT.TXT", history.Find(L"report")->name);
        history.Save();
        EXPECT_EQ(LhFile(1, entries), ReadBytes(path));
    }
    const std::vector<BYTE> v1 = ReadBytes(path);
    EXPECT_EQ(0u, v1[0] | v1[1] | v1[2] | v1[3]);
    EXPECT_EQ(2u, v1[16]);
}

TEST(LaunchHistoryTest, AWrongChecksumOrAnUnknownVersionLeavesTheHistoryEmpty) {
    TempDir dir;
    const std::wstring path = dir.File(L"lh.db");
    std::vector<BYTE> bad = LhFile(1, {{L"A", L"B", L"C"}});
    // Flipping a bit in the last entry byte breaks the checksum.
    bad.back() ^= 0x10;
    WriteBytes(path, bad);
    LaunchHistory history;
    history.Add(L"before", L"C:\\", L"n");
    EXPECT_FALSE(history.Load(path));
    EXPECT_EQ(0u, history.Count());
    // Load discards the entry added before it even though the file is rejected.
    EXPECT_EQ(nullptr, history.Find(L"before"));
    std::vector<BYTE> unknown = LhFile(1, {{L"A", L"B", L"C"}});
    // Version 2 is neither 0 nor kFileVersion, so Parse refuses it.
    unknown[8] = 2;
    WriteBytes(path, unknown);
    EXPECT_FALSE(history.Load(path));
    EXPECT_EQ(0u, history.Count());
}

}  // namespace
}  // namespace QOR40Lib::UserData
