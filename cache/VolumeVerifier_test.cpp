// The comparison of an index with the disk, on indexes built by scanning the test drive T: and
// then made to differ from it, on the disk or in the index.
#include "VolumeVerifier.h"

#include "CacheTestSupport.h"

#include "DbNodeCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace QOR40Lib;
using namespace QOR40Lib::Cache;
using namespace QOR40Lib::Cache::Testing;
using System::ObjectPtr;

namespace {

// Overwrites the stored size of the parent's first subfolder.
void SetFirstSubfolderSize(DB::QORDb2& db, DWORD parent, LONG size) {
    // Writes through a read-write cursor into a writable mapped view; parent 0 selects the root
    // folder's node, the one MoveNext reaches after connecting. Entry 0 is the first subfolder in
    // upper-case order, and the size goes in as four raw bytes.
    ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessReadWrite);
    cursor->Connect(&db);
    if (parent == 0) {
        cursor->MoveNext();
        parent = cursor->Position();
    }
    db.SetMapped(true, true);
    cursor->Seek(parent);
    wchar_t* text;
    DWORD length;
    cursor->ReadStringInPlace(0, text, length);
    const DirectoryRecord record(text, length * 2);
    std::memcpy(reinterpret_cast<BYTE*>(text) + record.SubfolderSizeOffset(0), &size, 4);
    db.SetMapped(false, false);
    cursor->Disconnect();
}

// Deletes and then recreates the file so that its size changes. The ASSERT ends only this helper,
// not the calling test.
void Rewrite(const std::wstring& path, ULONGLONG size) {
    ASSERT_TRUE(DeleteFileW(path.c_str()));
    MakeFile(path, size);
}

// One parameter of ReportsEachDifferenceOnce; name becomes the instance's test name.
struct VerifyCase {
    const char* name;
    // After the scan: makes the disk or the index differ.
    std::function<void(DB::QORDb2&)> change;
    std::vector<std::wstring> expected;
};

class VerifierTest : public ::testing::Test {
protected:
    // Every case starts from this tree: the root, a, a\deep and gone are the folders, and f.txt,
    // x, d.bin, g.txt and top.txt are the files.
    void SetUp() override {
        EmptyFolder(kVolumeT);
        MakeFolder(L"T:\\a");
        MakeFile(L"T:\\a\\f.txt", 1024);
        MakeFile(L"T:\\a\\x", 10);
        MakeFolder(L"T:\\a\\deep");
        MakeFile(L"T:\\a\\deep\\d.bin", 4096);
        MakeFolder(L"T:\\gone");
        MakeFile(L"T:\\gone\\g.txt", 2048);
        MakeFile(L"T:\\top.txt", 3000);
    }

    // Verifies with a read-only cursor and turns each reported difference into its Text line, in
    // report order.
    std::vector<std::wstring> Verify(DB::QORDb2& db, VerifySummary& summary) {
        ObjectPtr<DB::DbNodeCursor> cursor = new DB::DbNodeCursor(DB::DbAccessRead);
        cursor->Connect(&db);
        std::vector<std::wstring> lines;
        summary = VerifyVolume(*cursor, kVolumeT, kMaxRecordBytes,
                               [&](const VolumeDifference& d) { lines.push_back(d.Text()); });
        cursor->Disconnect();
        return lines;
    }

    TestHost host_;
};

class VolumeVerifierTest : public VerifierTest, public ::testing::WithParamInterface<VerifyCase> {};

// The lines must match the case's expectation in order, and summary.differences must count one per
// line.
TEST_P(VolumeVerifierTest, ReportsEachDifferenceOnce) {
    DB::QORDb2& db = host_.Rebuild();
    GetParam().change(db);
    VerifySummary summary;
    const std::vector<std::wstring> lines = Verify(db, summary);
    EXPECT_EQ(GetParam().expected, lines);
    EXPECT_EQ(GetParam().expected.size(), summary.differences);
}

// The size cases work out as follows. d.bin rewritten to 10240 bytes is 10 KB against the stored
// 4, and because that folder is then unclean, no folder size line follows. a, the root's first
// subfolder (A before GONE), holds 1 KB for f.txt, 1 for x and 4 for deep, so 6 KB is set against
// the 99 written. deep, a's only subfolder, is compared with -1 once its size is made unknown.
INSTANTIATE_TEST_SUITE_P(
    Differences, VolumeVerifierTest,
    ::testing::Values(
        VerifyCase{"NoneAfterAScan", [](DB::QORDb2&) {}, {}},
        VerifyCase{"MissingFile", [](DB::QORDb2&) { MakeFile(L"T:\\a\\deep\\new.txt", 10); },
                   {L"missing file T:\\a\\deep\\new.txt"}},
        VerifyCase{"MissingFolderIsOneLine",
                   [](DB::QORDb2&) {
                       // The new folder is reported once; inside.txt is not, since a folder
                       // missing from the index is not walked.
                       MakeFolder(L"T:\\made");
                       MakeFile(L"T:\\made\\inside.txt", 10);
                   },
                   {L"missing folder T:\\made"}},
        VerifyCase{"ExtraFolderIsOneLine",
                   [](DB::QORDb2&) {
                       // The folder must be emptied before RemoveDirectoryW can remove it; the
                       // g.txt in its record is not reported separately.
                       EXPECT_TRUE(DeleteFileW(L"T:\\gone\\g.txt"));
                       EXPECT_TRUE(RemoveDirectoryW(L"T:\\gone"));
                   },
                   {L"extra folder T:\\gone"}},
        VerifyCase{"ExtraFile", [](DB::QORDb2&) { EXPECT_TRUE(DeleteFileW(L"T:\\top.txt")); },
                   {L"extra file T:\\top.txt"}},
        VerifyCase{"WrongSizeWithoutAFolderSizeAbove", [](DB::QORDb2&) { Rewrite(L"T:\\a\\deep\\d.bin", 10240); },
                   {L"size T:\\a\\deep\\d.bin: 10 KB on the disk, 4 KB in the index"}},
        VerifyCase{"FileBecameAFolder",
                   [](DB::QORDb2&) {
                       // x stays a name on both sides but changes kind, giving one kind line and
                       // no missing or extra line.
                       EXPECT_TRUE(DeleteFileW(L"T:\\a\\x"));
                       MakeFolder(L"T:\\a\\x");
                   },
                   {L"kind T:\\a\\x: a folder on the disk, a file in the index"}},
        VerifyCase{"FolderBecameAFile",
                   [](DB::QORDb2&) {
                       EXPECT_TRUE(DeleteFileW(L"T:\\gone\\g.txt"));
                       EXPECT_TRUE(RemoveDirectoryW(L"T:\\gone"));
                       MakeFile(L"T:\\gone", 1);
                   },
                   {L"kind T:\\gone: a file on the disk, a folder in the index"}},
        VerifyCase{"WrongFolderSize", [](DB::QORDb2& db) { SetFirstSubfolderSize(db, 0, 99); },
                   {L"folder size T:\\a: 6 KB on the disk, 99 KB in the index"}},
        VerifyCase{"UnknownFolderSizeBelow",
                   [](DB::QORDb2& db) { SetFirstSubfolderSize(db, FindFolder(db, {L"a"}), kFolderSizeUnknown); },
                   {L"folder size T:\\a\\deep: 4 KB on the disk, -1 KB in the index"}}),
    [](const ::testing::TestParamInfo<VerifyCase>& p) { return std::string(p.param.name); });

// With no change, no line is reported, and each of the four folders and five files counts once in
// the summary.
TEST_F(VerifierTest, CountsEveryFolderAndFileCompared) {
    DB::QORDb2& db = host_.Rebuild();
    VerifySummary summary;
    EXPECT_EQ(std::vector<std::wstring>{}, Verify(db, summary));
    EXPECT_EQ(4u, summary.folders);  // the root, a, a\deep, gone
    EXPECT_EQ(5u, summary.files);
}

}  // namespace
