/*
 * Exercises the three Stream implementations (File, BufferedFileStream and MMF) on real files in a
 * TempDir. Helper functions write and read whole files through File. OpenStream opens the same
 * file as any of the three kinds, so one parameterized test can compare how each reacts to a read
 * past the end. The remaining tests pin down behaviour particular to one class: page buffering and
 * flushing in BufferedFileStream, size and mapping rules in MMF, and locking and error messages in
 * File.
 */
#include "BufferedFileStream.h"
#include "Exception.h"
#include "File.h"
#include "MMF.h"
#include "TestTempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace QOR40Lib::System;
using QOR40Lib::Testing::TempDir;

namespace {

std::vector<BYTE> Pattern(size_t n, BYTE seed) {
    std::vector<BYTE> v(n);
    // Bytes step by 7 from seed and wrap at 256, e.g. seed 1 gives 1, 8, 15, and so on.
    // Neighbouring bytes therefore differ, and a shifted or misplaced copy cannot compare equal.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(seed + i * 7);
    return v;
}

void WriteRawFile(const std::wstring& path, const std::vector<BYTE>& bytes) {
    File f;
    f.Create(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (!bytes.empty()) f.Write(bytes.data(), static_cast<LONGLONG>(bytes.size()));
    f.Close();
}

// Sharing both read and write lets this open succeed while a test's own stream still holds the
// file with write access.
std::vector<BYTE> ReadRawFile(const std::wstring& path) {
    File f;
    f.Create(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    std::vector<BYTE> bytes(static_cast<size_t>(f.GetLength()));
    if (!bytes.empty()) f.Read(bytes.data(), static_cast<LONGLONG>(bytes.size()));
    return bytes;
}

// Each kind of stream opened on a 10-byte file.
struct StreamKind {
    const char* name;
    LONGLONG positionAfterFailedRead;  // after reading 8 bytes from position 6
};

// Holds all three stream objects but opens only the one named by kind, and stream_ points at it.
// For MMF the File stays open underneath, because the mapping is built on its handle. Declaring
// mmf_ after file_ destroys the mapping before that handle.
class OpenStream {
public:
    OpenStream(const std::string& kind, const std::wstring& path) {
        if (kind == "File") {
            file_.Create(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
            stream_ = &file_;
        } else if (kind == "BufferedFileStream") {
            buffered_.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
            stream_ = &buffered_;
        } else {
            file_.Create(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
            mmf_.Create(file_.Handle(), true, false);
            mmf_.MapView(true);
            stream_ = &mmf_;
        }
    }
    Stream& operator*() { return *stream_; }

private:
    File file_;
    BufferedFileStream buffered_;
    MMF mmf_;
    Stream* stream_ = nullptr;
};

class ReadPastEndTest : public testing::TestWithParam<StreamKind> {};

// Reading 8 bytes from position 6 of a 10-byte file asks for 4 bytes beyond the end. Every kind
// raises ERROR_HANDLE_EOF. File leaves the position at the end (10), while the buffered and mapped
// streams leave it where the read began (6).
TEST_P(ReadPastEndTest, RaisesCode38WithTheStreamsPositionRule) {
    TempDir dir;
    const std::wstring path = dir.File(L"ten.bin");
    WriteRawFile(path, Pattern(10, 1));
    OpenStream open(GetParam().name, path);
    Stream& s = *open;
    s.SeekFromStart(6);
    BYTE buffer[8];
    try {
        s.Read(buffer, 8);
        FAIL() << "read past the end succeeded";
    } catch (ObjectPtr<Win32Exception>& e) {
        EXPECT_EQ(e->Status(), static_cast<DWORD>(ERROR_HANDLE_EOF));
        // 22 characters cover the fixed text and the opening of the parenthesised part; the rest
        // of the message is not compared.
        EXPECT_EQ(e->Message().substr(0, 22), L"Read: Read past EOF (0");
    }
    EXPECT_EQ(s.GetPosition(), GetParam().positionAfterFailedRead);
}

INSTANTIATE_TEST_SUITE_P(Streams, ReadPastEndTest,
                         testing::Values(StreamKind{"File", 10}, StreamKind{"BufferedFileStream", 6},
                                         StreamKind{"MMF", 6}),
                         [](const testing::TestParamInfo<StreamKind>& param) { return param.param.name; });

// The write at 4000 crosses the page boundary at 4096. It must read back through the buffer and,
// after Close, appear in the file with every other byte unchanged.
TEST(BufferedFileStreamTest, WriteStraddlingAPageIsReadBackFromTheFile) {
    TempDir dir;
    const std::wstring path = dir.File(L"pages.bin");
    WriteRawFile(path, Pattern(6000, 3));
    const std::vector<BYTE> patch = Pattern(200, 99);
    {
        BufferedFileStream s;
        s.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
        s.SeekFromStart(4000);
        s.Write(patch.data(), 200);  // 96 bytes in page 0, 104 in page 1
        std::vector<BYTE> back(200);
        s.SeekFromStart(4000);
        s.Read(back.data(), 200);
        EXPECT_EQ(back, patch);
        s.Close();
    }
    std::vector<BYTE> expected = Pattern(6000, 3);
    std::copy(patch.begin(), patch.end(), expected.begin() + 4000);
    EXPECT_EQ(ReadRawFile(path), expected);
}

// A 4097-byte write, one byte more than a page, bypasses the buffer. The dirty page holding the
// earlier 4-byte write is flushed first, then the large write reaches disk and the length becomes
// 4147. Reading back must reload the page instead of returning stale buffered bytes.
TEST(BufferedFileStreamTest, LargeWriteGoesStraightToTheFileAndThePageIsReloaded) {
    TempDir dir;
    const std::wstring path = dir.File(L"direct.bin");
    WriteRawFile(path, Pattern(100, 5));
    BufferedFileStream s;
    // The stream shares read access so that ReadRawFile can open the file while the stream is
    // still open.
    s.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, 0);
    BYTE small[4] = {1, 2, 3, 4};
    s.SeekFromStart(10);
    s.Write(small, 4);  // page 0 buffered and dirty
    const std::vector<BYTE> big = Pattern(4097, 77);
    s.SeekFromStart(50);
    s.Write(big.data(), 4097);
    EXPECT_EQ(s.GetLength(), 50 + 4097);
    // The direct write is on disk before any flush.
    std::vector<BYTE> onDisk = ReadRawFile(path);
    ASSERT_EQ(onDisk.size(), 4147u);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), onDisk.begin() + 50));
    EXPECT_EQ(onDisk[10], 1) << "the dirty page was flushed before the direct write";
    std::vector<BYTE> back(4097);
    s.SeekFromStart(50);
    s.Read(back.data(), 4097);
    EXPECT_EQ(back, big);
}

// Page 0 is loaded with the old pattern before the file is cut to 0 and extended to 2000. Reading
// afterwards must still give zeros, showing that truncation discards the buffered page.
TEST(BufferedFileStreamTest, SetEndOfFileTruncatesAndRegrowsWithZeros) {
    TempDir dir;
    const std::wstring path = dir.File(L"trunc.bin");
    WriteRawFile(path, Pattern(3000, 9));
    BufferedFileStream s;
    s.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    BYTE b;
    s.SeekFromStart(100);
    s.Read(&b, 1);  // page 0 in the buffer
    s.SeekFromStart(0);
    s.SetEndOfFile();
    EXPECT_EQ(s.GetLength(), 0);
    s.SeekFromStart(2000);
    s.SetEndOfFile();
    std::vector<BYTE> back(2000);
    s.SeekFromStart(0);
    s.Read(back.data(), 2000);
    EXPECT_EQ(back, std::vector<BYTE>(2000, 0)) << "old bytes must not come back from the page buffer";
}

// A read-only MMF refuses AdjustSize with status 0x80070005 (E_ACCESSDENIED) even when the size
// would not change, and its existing view stays mapped.
TEST(MMFTest, AdjustSizeIsRefusedReadOnlyEvenWithoutASizeChange) {
    TempDir dir;
    const std::wstring path = dir.File(L"ro.bin");
    WriteRawFile(path, Pattern(64, 1));
    File f;
    f.Create(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    MMF m;
    m.Create(f.Handle(), false, false);
    m.MapView(false);
    try {
        m.AdjustSize(64);
        FAIL();
    } catch (ObjectPtr<Win32Exception>& e) {
        EXPECT_EQ(e->Status(), 0x80070005u);
        EXPECT_EQ(e->Message().substr(0, 47), L"AdjustSize failed. MMF opened in read-only mode");
    }
    EXPECT_TRUE(m.IsMapped());
}

// A writable MMF over a handle that may only read: growing cannot map, and what follows must
// raise instead of reading or writing through a missing view.
TEST(MMFTest, FailedAdjustSizeKeepsTheSizeAndLaterAccessRaises) {
    TempDir dir;
    const std::wstring path = dir.File(L"ro-handle.bin");
    WriteRawFile(path, Pattern(64, 1));
    File f;
    f.Create(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    MMF m;
    m.Create(f.Handle(), true, false);
    m.MapView(false);
    // Growing to 4096 fails because the handle cannot write. The size stays 64, but the view is
    // gone.
    EXPECT_THROW(m.AdjustSize(4096), RootExceptionPtr);
    EXPECT_EQ(m.Size(), 64u);
    EXPECT_EQ(m.GetLength(), 64);
    EXPECT_FALSE(m.IsMapped());

    BYTE buffer[16] = {};
    // With no view, Read raises ERROR_INVALID_HANDLE and Write raises as well; neither moves the
    // position from 0.
    m.SeekFromStart(0);
    try {
        m.Read(buffer, sizeof(buffer));
        FAIL() << "read without a view";
    } catch (ObjectPtr<Win32Exception>& e) {
        EXPECT_EQ(e->Status(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_THROW(m.Write(buffer, sizeof(buffer)), RootExceptionPtr);
    EXPECT_EQ(m.GetPosition(), 0);
}

TEST(MMFTest, WriteGrowsTheFileAndCloseLeavesTheHandleOpen) {
    TempDir dir;
    const std::wstring path = dir.File(L"grow.bin");
    WriteRawFile(path, Pattern(16, 1));
    File f;
    f.Create(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    {
        MMF m;
        m.Create(f.Handle(), true, true);
        m.MapView(true);
        const std::vector<BYTE> tail = Pattern(100, 50);
        m.SeekFromStart(16);
        // Writing 100 bytes at the end of the 16-byte file grows it to 116, and the new bytes can
        // be reached through PointerAt.
        m.Write(tail.data(), 100);
        EXPECT_EQ(m.Size(), 116u);
        EXPECT_EQ(m.PointerAt(16)[99], tail[99]);
        // Close releases only the mapping. The File opened outside this block keeps working, as
        // the checks after it show.
        m.Close();
    }
    // The caller's handle still works after the mapping is gone.
    EXPECT_EQ(f.GetLength(), 116);
    f.SeekFromEnd(0);
    BYTE extra = 0xAB;
    f.Write(&extra, 1);
    EXPECT_EQ(f.GetLength(), 117);
}

// A second handle that locks the range already locked by the first raises ERROR_LOCK_VIOLATION,
// with a message naming LockFileEx. After a.Unlock the same lock succeeds.
TEST(FileTest, SecondLockOfTheRangeFailsWithLockViolation) {
    TempDir dir;
    const std::wstring path = dir.File(L"lock.bin");
    WriteRawFile(path, Pattern(8, 1));
    File a, b;
    a.Create(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    b.Create(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    a.LockFile(0, 0x80000000ULL);
    try {
        b.LockFile(0, 0x80000000ULL);
        FAIL();
    } catch (ObjectPtr<Win32Exception>& e) {
        EXPECT_EQ(e->Status(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
        EXPECT_EQ(e->Message().substr(0, 34), L"File.LockFile failed. (LockFileEx)");
    }
    a.Unlock();
    b.LockFile(0, 0x80000000ULL);
    EXPECT_TRUE(b.IsLocked());
}

TEST(FileTest, CreateFailureNamesTheCall) {
    File f;
    try {
        f.Create(L"Q:\\no\\such\\folder\\x.bin", GENERIC_READ, 0, OPEN_EXISTING, 0);
        FAIL();
    } catch (ObjectPtr<Win32Exception>& e) {
        EXPECT_EQ(e->Message().substr(0, 34), L"File.Create failed. (CreateFile) (");
        // A File.Create failure reports module 0, and the File stays closed.
        EXPECT_EQ(e->Module(), 0);
    }
    EXPECT_FALSE(f.IsOpen());
}

}  // namespace
