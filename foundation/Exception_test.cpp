/*
 * Tests the exact Text() of exceptions and nested chains, how Win32Exception builds its message,
 * what QOR_RAISE and ThrowIfFailed throw and how handlers catch it, the reference counting of
 * Object and ObjectPtr, and the layout of error-log entries. Each case builds its own objects. The
 * ErrorLogTest cases share the one log file at ErrorLog::Path() and judge what was written by
 * comparing its size before and after a raise.
 */
#include "DbException.h"
#include "ErrorLog.h"
#include "Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QOR40Lib::System;
using QOR40Lib::DB::DbException;

namespace {

// One parameterized case: a label for readers, a factory that builds the exception fresh on each
// run, and the exact Text() expected from it.
struct TextCase {
    const char* what;
    ObjectPtr<Exception> (*make)();
    std::wstring expected;
};

// The outer DbException "A" is returned. The expected text names it first, with each inner
// exception bracketed after "[InnerException: ".
ObjectPtr<Exception> ThreeDeepChain() {
    auto* win32 = new Win32Exception(2, L"C");
    // The Win32 message carries the system text; the chain is checked on its description.
    auto* inner = new DbException(0x30001, L"B", nullptr, win32);
    return new DbException(0x30002, L"A", nullptr, inner);
}

class ExceptionTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ExceptionTextTest, FullTextIsExact) {
    EXPECT_EQ(GetParam().make()->Text(), GetParam().expected);
}

// The name generator yields Case0, Case1 and so on, because gtest names must be identifiers and
// the labels contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Texts, ExceptionTextTest,
    testing::Values(
        TextCase{"plain exception without status has no status part",
                 [] { return ObjectPtr<Exception>(new Exception(L"broken", 0)); }, L"Exception: broken"},
        TextCase{"status is printed in hexadecimal",
                 [] { return ObjectPtr<Exception>(new Exception(L"broken", 0x3f)); },
                 L"Exception: broken, status code = 0x3f"},
        TextCase{"DbException never prints its status",
                 [] { return ObjectPtr<Exception>(new DbException(0x30025, L"bad")); }, L"DbException: bad"},
        TextCase{"three-deep chain nests twice, outer first",
                 ThreeDeepChain,
                 L"DbException: A [InnerException: DbException: B [InnerException: Win32Exception 0x2: " +
                     Win32Exception::ComposeMessage(2, L"C") + L" ] ]"}),
    [](const testing::TestParamInfo<TextCase>& param) { return "Case" + std::to_string(param.index); });

// Code 0 reports no failure, so the constructor stores E_FAIL (0x80004005) as the status and puts
// it in the message.
TEST(Win32ExceptionTest, CodeZeroBecomesEFail) {
    ObjectPtr<Win32Exception> e(new Win32Exception(0, L"ctx"));
    EXPECT_EQ(e->Status(), 0x80004005u);
    EXPECT_NE(e->Message().find(L"0x80004005"), std::wstring::npos);
}

// Expected layout: the context, " (", the code as 0x plus eight hex digits, a space, the system
// text with its line breaks removed, then ")". Description() adds "Win32Exception 0x2: " in front,
// with the code in short hex.
TEST(Win32ExceptionTest, MessageWrapsCodeAndSystemTextInParentheses) {
    ObjectPtr<Win32Exception> e(new Win32Exception(ERROR_FILE_NOT_FOUND, L"File.Create failed. (CreateFile)"));
    const std::wstring& m = e->Message();
    const std::wstring prefix = L"File.Create failed. (CreateFile) (0x00000002 ";
    ASSERT_EQ(m.substr(0, prefix.size()), prefix);
    EXPECT_EQ(m.back(), L')');
    EXPECT_GT(m.size(), prefix.size() + 1) << "the system's text is included";
    EXPECT_EQ(m.find(L'\r'), std::wstring::npos);
    EXPECT_EQ(m.find(L'\n'), std::wstring::npos);
    EXPECT_EQ(e->Description(), L"Win32Exception 0x2: " + m);
}

// With an empty context the message starts with the code itself and has no parentheses and no
// trailing space.
TEST(Win32ExceptionTest, EmptyContextHasNoParentheses) {
    ObjectPtr<Win32Exception> e(new Win32Exception(ERROR_ACCESS_DENIED, L""));
    const std::wstring& m = e->Message();
    ASSERT_EQ(m.substr(0, 11), L"0x00000005 ");
    EXPECT_NE(m.back(), L')');
    EXPECT_NE(m.back(), L' ');
    EXPECT_EQ(m.find(L'\n'), std::wstring::npos);
}

// The carrier is thrown as a pointer to the raised type. C++ catch clauses apply no user
// conversions between class types, so ObjectPtr<Exception> does not match a raised Win32Exception.
// RootExceptionPtr does match a raised DbException and gives access to it through GetException().
TEST(RaiseTest, CatchableByTypedPointerAndByRoot) {
    bool typed = false;
    try {
        QOR_RAISE(ModuleSystem, new Win32Exception(ERROR_ACCESS_DENIED, L"typed"));
    } catch (ObjectPtr<Exception>&) {
        FAIL() << "a Win32Exception is not an ObjectPtr<Exception>";
    } catch (ObjectPtr<Win32Exception>& e) {
        typed = true;
        EXPECT_EQ(e->Status(), 5u);
        EXPECT_EQ(e->Module(), ModuleSystem);
        // Module and a nonzero line are recorded from the call site of the macro.
        EXPECT_NE(e->Line(), 0);
    }
    EXPECT_TRUE(typed);

    bool root = false;
    try {
        QOR_RAISE(ModuleDbFile, new DbException(0x30025, L"root"));
    } catch (RootExceptionPtr& e) {
        root = true;
        EXPECT_EQ(e.GetException()->Status(), 0x30025u);
        EXPECT_EQ(e.GetException()->Message(), L"root");
    }
    EXPECT_TRUE(root);
}

// ThrowIfFailed returns its first argument unless it equals the failure value in the second. On
// failure it raises a Win32Exception built from GetLastError, with module and line both 0.
TEST(RaiseTest, ThrowIfFailedPassesResultOrRaisesLastError) {
    EXPECT_EQ(ThrowIfFailed(7, 0, L"fine"), 7);
    // ThrowIfFailed(0, 0, ...) fails without any Win32 call, so the last error must be set here to
    // make the raised status predictable.
    SetLastError(ERROR_INVALID_HANDLE);
    try {
        ThrowIfFailed(0, 0, L"Some call failed.");
        FAIL();
    } catch (ObjectPtr<Win32Exception>& e) {
        EXPECT_EQ(e->Status(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(e->Module(), 0);
        EXPECT_EQ(e->Line(), 0);
        EXPECT_EQ(e->Message().substr(0, 19), L"Some call failed. (");
    }
}

// The handler's copy outlives the carrier, which is destroyed at the end of the catch. A count of
// 1 shows that the raise keeps no reference of its own after that.
TEST(RaiseTest, CarrierHoldsOneReferenceAndHandlerCanKeepIt) {
    ObjectPtr<Exception> kept;
    try {
        QOR_RAISE(ModuleNone, new Exception(L"kept", 0));
    } catch (ObjectPtr<Exception>& e) {
        kept = e;
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->RefCount(), 1);
}

// Lives on the stack. SetUncounted turns AddRef and Release into no-ops, so the extra Release in
// the test cannot delete it and the count stays 0.
class Uncounted : public Object {
public:
    Uncounted() { SetUncounted(); }
    std::wstring Text() const override { return L"static"; }
};

TEST(ObjectTest, UncountedObjectIgnoresReleases) {
    Uncounted object;
    object.AddRef();
    object.Release();
    object.Release();
    EXPECT_EQ(object.RefCount(), 0);
    EXPECT_EQ(object.Text(), L"static");
}

// Appends to the caller's vector, so the test can check the order of FinalRelease and the
// destructor.
class Tracked : public Object {
public:
    explicit Tracked(std::vector<std::string>& events) : events_(events) {}
    ~Tracked() override { events_.push_back("destroyed"); }
    void FinalRelease() override { events_.push_back("final-release"); }
    std::wstring Text() const override { return L"tracked"; }

private:
    std::vector<std::string>& events_;
};

// After a.Reset(), b still holds one reference, so nothing runs. When b goes out of scope the
// count reaches 0, and FinalRelease runs before delete.
TEST(ObjectTest, LastReleaseRunsFinalReleaseThenDestroys) {
    std::vector<std::string> events;
    {
        ObjectPtr<Tracked> a(new Tracked(events));
        ObjectPtr<Tracked> b = a;
        a.Reset();
        EXPECT_TRUE(events.empty());
    }
    EXPECT_EQ(events, (std::vector<std::string>{"final-release", "destroyed"}));
}

// Shares read and write access so the file can be read while the log writer has it open. Returns
// an empty vector when the file cannot be opened, and trims to the bytes actually read.
std::vector<BYTE> ReadWholeFile(const std::wstring& path) {
    std::vector<BYTE> bytes;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return bytes;
    bytes.resize(GetFileSize(h, nullptr));
    DWORD read = 0;
    if (!bytes.empty()) ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(h);
    bytes.resize(read);
    return bytes;
}

// Reads the bytes from the offset on as UTF-16 code units; a trailing odd byte is dropped by the
// division by 2.
std::wstring AsWide(const std::vector<BYTE>& bytes, size_t from) {
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + from), (bytes.size() - from) / 2);
}

// The entry is expected to be an asctime timestamp, then " [", a bracketed hex value, "] ",
// Text(), a space and CRLF. It is appended after the bytes already in the file, and the file has
// no byte-order mark.
TEST(ErrorLogTest, EntryIsWrittenAtRaiseTimeWithExactLayout) {
    const std::wstring path = ErrorLog::Path();
    const size_t before = ReadWholeFile(path).size();
    try {
        Raise(new Exception(L"logged entry", 0), ModuleDbFile, 496);
    } catch (RootExceptionPtr&) {
    }
    const std::vector<BYTE> after = ReadWholeFile(path);
    ASSERT_GT(after.size(), before);
    ASSERT_GE(after.size(), 2u);
    EXPECT_FALSE(after[0] == 0xFF && after[1] == 0xFE) << "no byte-order mark";
    const std::wstring entry = AsWide(after, before);

    // asctime: "Www Mmm dd hh:mm:ss yyyy\n"
    ASSERT_GE(entry.size(), 25u);
    // An asctime string is 24 characters plus a newline: a space at index 3, colons at 13 and 16,
    // and the newline at 24.
    EXPECT_EQ(entry[3], L' ');
    EXPECT_EQ(entry[13], L':');
    EXPECT_EQ(entry[16], L':');
    EXPECT_EQ(entry[24], L'\n');
    EXPECT_EQ(entry.substr(25), L" [0x000101f0] Exception: logged entry \r\n");
}

// FormatEntry builds the entry without writing it. A length of 1023 + 2 shows that the body is cut
// to 1023 characters and CRLF is still appended, so the entry ends with "x\r\n" and not with the
// usual trailing space.
TEST(ErrorLogTest, LongTextIsCutAt1023Characters) {
    ObjectPtr<Exception> e(new Exception(std::wstring(3000, L'x'), 0));
    const std::wstring entry = ErrorLog::FormatEntry(L"Sun Dec 13 08:46:03 2026\n", *e, 1, 2);
    EXPECT_EQ(entry.size(), 1023u + 2u);
    EXPECT_EQ(entry.substr(entry.size() - 3), L"x\r\n");
}

TEST(ErrorLogTest, EntryIsDroppedSilentlyWhileTheLogIsHeldOpen) {
    const std::wstring path = ErrorLog::Path();
    const size_t before = ReadWholeFile(path).size();
    // Share mode 0 denies every other open, so the log writer cannot open the file. The raise must
    // still throw, and the file size must stay the same.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    bool raised = false;
    try {
        QOR_RAISE(ModuleNone, new Exception(L"dropped", 0));
    } catch (RootExceptionPtr&) {
        raised = true;
    }
    CloseHandle(holder);
    EXPECT_TRUE(raised) << "the raise goes on";
    EXPECT_EQ(ReadWholeFile(path).size(), before);
}

}  // namespace
