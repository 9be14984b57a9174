/*
 * Tests the moment file through its public functions in a temporary folder. A written moment reads
 * back for its own index time only, and no side file is left behind. A parameterised suite writes
 * a good file, damages its bytes in one way per case, writes them back and expects no moment; a
 * last test checks a missing file.
 */
#include "IndexMoment.h"

#include "Clock.h"

#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace QOR40Lib::Cache {
namespace {

// Reads at most 64 bytes, enough to see a file longer than 24; a file that cannot be opened gives
// an empty vector.
std::vector<BYTE> ReadAll(const std::wstring& path) {
    std::vector<BYTE> bytes(64);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD read = 0;
    if (h != INVALID_HANDLE_VALUE) {
        ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        CloseHandle(h);
    }
    bytes.resize(read);
    return bytes;
}

void WriteAll(const std::wstring& path, const std::vector<BYTE>& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // ASSERT_NE returns from this helper only, not from the calling test.
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

// The index time and the moment are different values, so a read of the wrong field would show in
// the comparison.
const FILETIME kBuilt = MakeFileTime(133000000000000000LL);
const FILETIME kMoment = MakeFileTime(133000000123456789LL);

TEST(IndexMomentTest, WrittenMomentIsReadForItsIndexOnly) {
    QOR40Lib::Testing::TempDir data;
    const std::wstring path = IndexMomentPath(data.Path(), L"3ABC");
    EXPECT_EQ(data.Path() + L"\\3ABC.since.db", path);
    WriteIndexMoment(path, kBuilt, kMoment);
    EXPECT_EQ(kIndexMomentBytes, ReadAll(path).size());
    FILETIME moment{};
    ASSERT_TRUE(ReadIndexMoment(path, kBuilt, moment));
    EXPECT_EQ(FileTimeValue(kMoment), FileTimeValue(moment));
    // Another build of the index (a rebuild, or a reset after a crash) has no moment yet.
    EXPECT_FALSE(ReadIndexMoment(path, MakeFileTime(FileTimeValue(kBuilt) + 1), moment));
    EXPECT_TRUE(ReadIndexMoment(path, kBuilt, moment));
    // After a successful write the side file has been moved away, so it no longer exists.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((data.Path() + L"\\3ABC.since.saving.db").c_str()));
}

struct Damage {
    const char* name;
    std::function<void(std::vector<BYTE>&)> apply;
};

class IndexMomentDamageTest : public ::testing::TestWithParam<Damage> {};

// Each case starts from a freshly written good file, so exactly one kind of damage is tested at a
// time.
TEST_P(IndexMomentDamageTest, DamagedFileGivesNoMoment) {
    QOR40Lib::Testing::TempDir data;
    const std::wstring path = IndexMomentPath(data.Path(), L"3ABC");
    WriteIndexMoment(path, kBuilt, kMoment);
    std::vector<BYTE> bytes = ReadAll(path);
    GetParam().apply(bytes);
    WriteAll(path, bytes);
    FILETIME moment{};
    EXPECT_FALSE(ReadIndexMoment(path, kBuilt, moment));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, IndexMomentDamageTest,
    ::testing::Values(Damage{"Empty", [](std::vector<BYTE>& b) { b.clear(); }},
                      Damage{"Short", [](std::vector<BYTE>& b) { b.resize(20); }},
                      Damage{"Long", [](std::vector<BYTE>& b) { b.push_back(0); }},
                      Damage{"Tag", [](std::vector<BYTE>& b) { b[0] = 'X'; }},
                      Damage{"Moment", [](std::vector<BYTE>& b) { b[13] ^= 1; }},
                      Damage{"Checksum", [](std::vector<BYTE>& b) { b[23] ^= 0x80; }}),
    [](const ::testing::TestParamInfo<Damage>& p) { return std::string(p.param.name); });

TEST(IndexMomentTest, MissingFileGivesNoMoment) {
    QOR40Lib::Testing::TempDir data;
    FILETIME moment{};
    EXPECT_FALSE(ReadIndexMoment(IndexMomentPath(data.Path(), L"3ABC"), kBuilt, moment));
}

}  // namespace
}  // namespace QOR40Lib::Cache
