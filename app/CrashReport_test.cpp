/*
 * Tests the crash handling by running crash_child.exe, which sits beside the test program, in
 * several fault modes. Each mode writes the prompts the child would show into a record file, and
 * the tests check the exit code, the zip archive, the minidump's exception stream and the texts. A
 * child gets its mode, the record path, the answer to give and an optional extra word on its
 * command line. The fixture removes any dump and archive before and after each test, so a test
 * that plants a folder at either path to make a step fail leaves nothing behind. A few tests call
 * the text builders and the thread watcher directly.
 */
#include "CrashReport.h"

#include "ErrorLog.h"
#include "Exception.h"
#include "TestProcess.h"
#include "TestTempDir.h"
#include "ZipTestReader.h"

#include <dbghelp.h>
#include <gtest/gtest.h>

#include <vector>

namespace QOR40Lib::App {
namespace {

using Testing::ReadWholeFile;
using Testing::TempDir;
using Testing::ZipEntryRead;

constexpr const wchar_t* kVersionText = L"3.261213-1200";  // the version crash_child sets
// Message-box styles, which the child's prompt records in hex: the report box is 0x2014 (MB_YESNO
// 0x4, MB_ICONSTOP 0x10, MB_TASKMODAL 0x2000).
constexpr UINT kReportBox = MB_YESNO | MB_ICONSTOP | MB_TASKMODAL;
constexpr UINT kErrorBox = MB_OK | MB_ICONSTOP | MB_TASKMODAL;
// 0x2111: OK and Cancel, with Cancel as the default button.
constexpr UINT kBreakBox = MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONSTOP | MB_TASKMODAL;
// Two minutes, in milliseconds, for any child to end, so that a hanging child fails the test
// instead of blocking it.
constexpr DWORD kChildTimeout = 120000;

// Runs the helper with the arguments and returns its exit code (or a failure of the test).
DWORD RunHelper(const wchar_t* name, const std::wstring& arguments) {
    Testing::ChildProcess child;
    // A helper that cannot be started adds a failure and returns 0 instead of an exit code.
    if (!child.Start(Testing::ProgramBesideThisOne(name), arguments)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return 0;
    }
    DWORD code = 0;
    // After a timeout the failure is added, and code is returned as Wait left it.
    if (!child.Wait(kChildTimeout, code)) ADD_FAILURE() << "the helper did not end";
    return code;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// DeleteFileW fails on a folder, so a folder planted at a report path by the failure tests falls
// through to RemoveTree.
void RemoveFileOrFolder(const std::wstring& path) {
    if (!DeleteFileW(path.c_str())) TempDir::RemoveTree(path);
}

// One record of the record file, with its first field as kind and the rest in order.
struct Prompted {
    std::wstring kind;
    std::vector<std::wstring> fields;
};

// The records crash_child's prompt wrote: kind, then tab-separated fields.
std::vector<Prompted> ReadRecords(const std::wstring& path) {
    const std::string bytes = ReadWholeFile(path);
    // The file holds UTF-16 text; the division drops an odd trailing byte.
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    std::vector<Prompted> records;
    size_t start = 0;
    // Each record ends in U+001E, and text after the last separator is not a record. Example:
    // L"MAIN\tfrozen\x1e" gives kind MAIN and fields {frozen}.
    for (size_t end; (end = text.find(L'\x1e', start)) != std::wstring::npos; start = end + 1) {
        std::vector<std::wstring> fields;
        for (size_t from = start;;) {
            const size_t tab = text.find(L'\t', from);
            // A tab beyond the record's end belongs to a later record, so this field runs to the
            // end instead.
            if (tab == std::wstring::npos || tab > end) {
                fields.push_back(text.substr(from, end - from));
                break;
            }
            fields.push_back(text.substr(from, tab - from));
            from = tab + 1;
        }
        // fields always has at least one entry, so fields[0] exists even for an empty record,
        // whose kind is then empty.
        records.push_back({fields[0], std::vector<std::wstring>(fields.begin() + 1, fields.end())});
    }
    return records;
}

// Lower-case hex without a prefix, compared with what the prompt records: kErrorBox gives "2010".
std::wstring Hex(UINT value) { return System::Format(L"%x", value); }

// The exception stream of a minidump: the faulting thread and the exception code.
bool DumpException(const std::string& dump, DWORD& threadId, DWORD& code) {
    // Every read is checked against the dump's size, so a short or damaged file returns false
    // instead of being read past its end.
    if (dump.size() < sizeof(MINIDUMP_HEADER)) return false;
    MINIDUMP_HEADER header;
    memcpy(&header, dump.data(), sizeof(header));
    // "MDMP" in little-endian order.
    if (header.Signature != 0x504D444D) return false;
    for (ULONG i = 0; i < header.NumberOfStreams; ++i) {
        MINIDUMP_DIRECTORY entry;
        // Directory entries lie back to back from StreamDirectoryRva, so entry i starts i *
        // sizeof(MINIDUMP_DIRECTORY) bytes further on.
        const size_t at = header.StreamDirectoryRva + i * sizeof(entry);
        if (at + sizeof(entry) > dump.size()) return false;
        memcpy(&entry, dump.data() + at, sizeof(entry));
        // Only the first exception stream is read; a dump without one returns false.
        if (entry.StreamType != ExceptionStream) continue;
        MINIDUMP_EXCEPTION_STREAM stream;
        if (entry.Location.Rva + sizeof(stream) > dump.size()) return false;
        memcpy(&stream, dump.data() + entry.Location.Rva, sizeof(stream));
        threadId = stream.ThreadId;
        code = stream.ExceptionRecord.ExceptionCode;
        return true;
    }
    return false;
}

// A child process that installs the crash filter and faults; the report lands on the desktop
// of the test prefix, whose earlier report files are removed before and after each test.
class CrashChildTest : public testing::Test {
protected:
    // Cleaning in both SetUp and TearDown keeps a report left by an earlier run from being read as
    // this test's.
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    void Clean() {
        RemoveFileOrFolder(CrashDumpPath());
        RemoveFileOrFolder(CrashArchivePath());
    }

    // Example: Crash(L"worker", L"yes") runs crash_child.exe with worker, the quoted record path,
    // yes, and a trailing space for the empty extra word.
    DWORD Crash(const std::wstring& mode, const wchar_t* answer, const wchar_t* extra = L"") {
        return RunHelper(L"crash_child.exe", mode + L" \"" + record_ + L"\" " + answer + L" " + extra);
    }
    std::vector<Prompted> Records() const { return ReadRecords(record_); }
    // A failed read fails the test through EXPECT_TRUE but still returns the entries read so far,
    // so callers check the size with ASSERT before indexing.
    std::vector<ZipEntryRead> Archive() const {
        std::vector<ZipEntryRead> entries;
        std::string error;
        EXPECT_TRUE(Testing::ReadZipArchive(CrashArchivePath(), entries, error)) << error;
        return entries;
    }

    // Version 1.2 with kVersionText gives "minidump-1.2.3.261213-1200.dmp", following the pattern
    // that CrashTexts checks.
    static std::string DumpEntry() { return CrashDumpEntryName(1, 2, kVersionText); }
    static std::string LogEntry() { return CrashLogEntryName(1, 2, kVersionText); }
    static std::wstring ReportText(bool archived) { return CrashMessageText(archived, 1, 2, kVersionText); }
    static std::wstring Mail(bool archived) { return CrashMailAddress(archived, 1, 2, kVersionText); }

    // dir_ is declared before record_, so it already exists when record_'s initialiser asks it for
    // a file path.
    TempDir dir_;
    std::wstring record_ = dir_.File(L"record.txt");
};

TEST_F(CrashChildTest, AccessViolationInAWorkerLeavesTheArchiveAndEndsWithMinusOne) {
    EXPECT_EQ(Crash(L"worker", L"yes"), kCrashExitCode);

    // The loose dump is removed only once it is in the archive; the archive-failure test below
    // expects it to stay.
    EXPECT_FALSE(Exists(CrashDumpPath())) << "the archived dump is deleted";
    const std::vector<ZipEntryRead> entries = Archive();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, DumpEntry());
    EXPECT_EQ(entries[1].name, LogEntry());
    // The log entry must be a byte-for-byte copy of the error log file.
    EXPECT_EQ(entries[1].bytes, ReadWholeFile(System::ErrorLog::Path()));

    const std::vector<Prompted> records = Records();
    // With the answer yes there are four records: the faulting thread's id, the report box, the
    // main thread's state and the opened mail address.
    ASSERT_EQ(records.size(), 4u);
    ASSERT_EQ(records[0].kind, L"THREAD");
    DWORD thread = 0, code = 0;
    ASSERT_TRUE(DumpException(entries[0].bytes, thread, code));
    // The THREAD record holds the id in decimal, matched against the dump's exception stream.
    EXPECT_EQ(std::to_wstring(thread), records[0].fields[0]);
    EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));

    EXPECT_EQ(records[1].kind, L"SHOW");
    EXPECT_EQ(records[1].fields, (std::vector<std::wstring>{Hex(kReportBox), L"Zorvex 内部错误", ReportText(true)}));
    EXPECT_EQ(records[2].kind, L"MAIN");
    EXPECT_EQ(records[2].fields[0], L"frozen") << "the main thread is suspended while the report is made";
    EXPECT_EQ(records[3].kind, L"OPEN");
    EXPECT_EQ(records[3].fields[0], Mail(true));
}

// Both threads reach the filter; the second must neither suspend the first nor be reported.
TEST_F(CrashChildTest, TwoThreadsFaultingTogetherStillEndTheProcess) {
    // With the answer no, no address is opened, and a second report would add records beyond these
    // two.
    EXPECT_EQ(Crash(L"two", L"no"), kCrashExitCode);
    const std::vector<Prompted> records = Records();
    ASSERT_EQ(records.size(), 2u);
    // Here records[0] is the box, and its third field is the message text.
    EXPECT_EQ(records[0].fields[2], ReportText(true));
    EXPECT_EQ(records[1].fields[0], L"frozen");
    EXPECT_EQ(Archive().size(), 2u);
}

TEST_F(CrashChildTest, AnExceptionNobodyCatchesEndsInTheReport) {
    EXPECT_EQ(Crash(L"throw", L"no"), kCrashExitCode);
    const std::vector<ZipEntryRead> entries = Archive();
    ASSERT_EQ(entries.size(), 2u);
    DWORD thread = 0, code = 0;
    EXPECT_TRUE(DumpException(entries[0].bytes, thread, code));
    // The error log is UTF-16LE.
    const std::wstring log(reinterpret_cast<const wchar_t*>(entries[1].bytes.data()), entries[1].bytes.size() / 2);
    EXPECT_NE(log.find(L"crash_child: nobody catches this."), std::wstring::npos);
}

TEST_F(CrashChildTest, BreakOnUnhandledHoldsTheProcessUntilOk) {
    EXPECT_EQ(Crash(L"breakpoint", L"no"), kCrashExitCode);
    const std::vector<Prompted> records = Records();
    // The hold box is recorded at records 1 and 2, before the report box at record 3.
    ASSERT_EQ(records.size(), 5u);
    // Style 0x2111 with an empty caption.
    const std::vector<std::wstring> hold{Hex(kBreakBox), L"", L"未处理异常"};
    EXPECT_EQ(records[1].fields, hold);
    EXPECT_EQ(records[2].fields, hold) << "shown again after Cancel";
    EXPECT_EQ(records[3].fields[2], ReportText(true));
}

TEST_F(CrashChildTest, WithoutAnErrorLogTheArchiveHoldsOnlyTheDump) {
    // With the error log deleted and the extra word nolog passed on, the archive must hold the
    // dump alone.
    DeleteFileW(System::ErrorLog::Path().c_str());
    EXPECT_EQ(Crash(L"worker", L"no", L"nolog"), kCrashExitCode);
    const std::vector<ZipEntryRead> entries = Archive();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, DumpEntry());
}

TEST_F(CrashChildTest, AnArchiveThatCannotBeMadeLeavesTheLooseFiles) {
    // A folder at the archive path makes creating the archive fail.
    ASSERT_TRUE(CreateDirectoryW(CrashArchivePath().c_str(), nullptr));
    EXPECT_EQ(Crash(L"worker", L"yes"), kCrashExitCode);
    EXPECT_TRUE(Exists(CrashDumpPath()));
    DWORD thread = 0, code = 0;
    // The dump left loose must still be a complete minidump with its exception stream.
    EXPECT_TRUE(DumpException(ReadWholeFile(CrashDumpPath()), thread, code));
    const std::vector<Prompted> records = Records();
    ASSERT_EQ(records.size(), 4u);
    // Without an archive, the message and the address name the loose files.
    EXPECT_EQ(records[1].fields[2], ReportText(false));
    EXPECT_EQ(records[3].fields[0], Mail(false));
}

TEST_F(CrashChildTest, ADumpFileThatCannotBeCreatedIsReportedAndTheProcessEnds) {
    // A folder at the dump path makes creating the dump file fail, and no archive may appear.
    ASSERT_TRUE(CreateDirectoryW(CrashDumpPath().c_str(), nullptr));
    EXPECT_EQ(Crash(L"worker", L"yes"), kCrashExitCode);
    EXPECT_FALSE(Exists(CrashArchivePath()));
    const std::vector<Prompted> records = Records();
    // Only two records: the error box takes the report's place, and no address is opened.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].fields, (std::vector<std::wstring>{Hex(kErrorBox), L"Zorvex 内部错误", L"创建错误报告文件失败"}));
}

TEST(CrashTexts, LooseFilesMessageAndMail) {
    // The major 4 and minor 5 come before the version text, giving 4.5.6.261213-0930 in every
    // text.
    EXPECT_EQ(CrashMessageText(false, 4, 5, L"6.261213-0930"),
              L"Zorvex 发现一个内部错误，因此必须关闭.\r\n\r\n错误信息被保存到 these files 你的桌面:\r\nZORVEX_ERROR.LOG\r\n"
              L"ZORVEX_MINIDUMP.DMP\r\n\r\n请附加这个文件 e-mail 给: support@brambleworth.example\r\n\r\nZorvex 版本: "
              L"4.5.6.261213-0930\r\n请检查 Zorvex 网站于 https://www.brambleworth.example/zorvex/ 寻求更新.\r\n\r\n"
              L"你打算通过  e-mail  报告这个错误吗?");
    EXPECT_EQ(CrashMailAddress(false, 4, 5, L"6.261213-0930"),
              L"mailto:support@brambleworth.example?subject=Zorvex Internal Error (4.5.6.261213-0930)&body=*** NOTE: "
              L"Attach files ZORVEX_ERROR.LOG and ZORVEX_MINIDUMP.DMP (located on your desktop) to this message");
    EXPECT_EQ(CrashDumpEntryName(4, 5, L"6.261213-0930"), "minidump-4.5.6.261213-0930.dmp");
    EXPECT_EQ(CrashLogEntryName(4, 5, L"6.261213-0930"), "error-4.5.6.261213-0930.log");
}

TEST(CrashWatch, AnInvalidThreadHandleIsRaised) {
    EXPECT_THROW(WatchThreadForCrash(CrashThread::SearchThread, nullptr), System::RootExceptionPtr);
}

}  // namespace
}  // namespace QOR40Lib::App
