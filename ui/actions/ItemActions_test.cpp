/*
 * Checks the item actions in two layers. The window-free decisions are compared with fixed values:
 * DecideOpen's step for each flag and modifier combination, path parts, drive roots and the
 * command window's parameters. The shell-backed actions run against real files under T:\actions,
 * which ShellOnTestDrive empties before and after each test. The command window tests start a real
 * cmd.exe on the exact parameters and judge it by where files appear. The delete tests let a
 * helper thread answer the shell's confirmation dialogs, so the calls return on their own.
 */
#include "ItemActions.h"

#include "CacheTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace QOR40Lib::Ui::Actions {
namespace {

using Cache::Testing::EmptyFolder;
using Cache::Testing::MakeFile;
using Cache::Testing::MakeFolder;
using Cache::Testing::MakeThroughLinux;

// One row of the open rules: a label printed on failure, the inputs of DecideOpen and the step it
// must choose. The flags the decision returns are not checked here.
struct OpenCase {
    const char* what;
    DWORD flags;
    Modifiers keys;
    bool isFolder;
    bool removable;
    OpenStep step;
};

class OpenRules : public testing::TestWithParam<OpenCase> {};

// Only the step is compared; c.what names the failing row in the output.
TEST_P(OpenRules, ModifiersChooseTheStep) {
    const OpenCase& c = GetParam();
    EXPECT_EQ(DecideOpen(c.flags, c.keys, c.isFolder, c.removable).step, c.step) << c.what;
}

// The modifier sets use Modifiers' field order shift, ctrl, alt, so kCtrlShift sets the first two.
constexpr Modifiers kNone{};
constexpr Modifiers kShift{true, false, false};
constexpr Modifiers kCtrl{false, true, false};
constexpr Modifiers kCtrlShift{true, true, false};
constexpr Modifiers kAlt{false, false, true};

// Each row traces one rule. The removable row passes Shift with a double click yet expects
// OpenWithShell, because removable media drops ActBrowse. The row with flags 0 shows that
// Ctrl+Shift changes nothing without ActByUser.
INSTANTIATE_TEST_SUITE_P(
    ItemActions, OpenRules,
    testing::Values(
        OpenCase{"double click on a file opens it", kDoubleClickFlags, kNone, false, false, OpenStep::OpenWithShell},
        OpenCase{"double click on a folder browses it", kDoubleClickFlags, kNone, true, false, OpenStep::BrowseItself},
        OpenCase{"Shift+double click on a folder browses its parent", kDoubleClickFlags, kShift, true, false,
                 OpenStep::BrowseParent},
        OpenCase{"Shift+Enter on a file browses its parent", kEnterFlags, kShift, false, false, OpenStep::BrowseParent},
        OpenCase{"Ctrl+Shift+double click on a folder reveals it", kDoubleClickFlags, kCtrlShift, true, false,
                 OpenStep::RevealParent},
        OpenCase{"Ctrl+Shift+Enter on a file reveals it", kEnterFlags, kCtrlShift, false, false, OpenStep::RevealParent},
        OpenCase{"Alt+double click copies the path", kDoubleClickFlags, kAlt, false, false, OpenStep::CopyPath},
        OpenCase{"Alt+Enter shows the properties", kEnterFlags, kAlt, true, false, OpenStep::Properties},
        OpenCase{"Ctrl+Enter copies the path", kEnterFlags, kCtrl, false, false, OpenStep::CopyPath},
        OpenCase{"Ctrl+double click opens as usual", kDoubleClickFlags, kCtrl, false, false, OpenStep::OpenWithShell},
        OpenCase{"modifiers count only for user activations", 0, kCtrlShift, false, false, OpenStep::OpenWithShell},
        OpenCase{"menu browse of a file browses its parent", ActBrowse, kNone, false, false, OpenStep::BrowseParent},
        OpenCase{"menu browse of a folder browses the folder", ActBrowse, kNone, true, false, OpenStep::BrowseItself},
        OpenCase{"menu reveal of a folder reveals it", ActBrowse | ActReveal, kNone, true, false,
                 OpenStep::RevealParent},
        OpenCase{"removable media opens through the shell", kDoubleClickFlags, kShift, false, true,
                 OpenStep::OpenWithShell},
        OpenCase{"a removable folder opens through the shell", kDoubleClickFlags, kNone, true, true,
                 OpenStep::OpenWithShell}));

TEST(ItemActions, PathPartsAndDriveRoots) {
    EXPECT_TRUE(IsDriveRoot(L"C:\\"));
    EXPECT_TRUE(IsDriveRoot(L"t:\\"));
    EXPECT_FALSE(IsDriveRoot(L"C:"));
    EXPECT_FALSE(IsDriveRoot(L"C:\\a"));
    EXPECT_TRUE(AnyDriveRoot({L"C:\\a.txt", L"D:\\"}));
    EXPECT_FALSE(AnyDriveRoot({L"C:\\a.txt", L"D:\\b"}));
    EXPECT_EQ(ParentFolder(L"C:\\a\\b.txt"), L"C:\\a");
    EXPECT_EQ(ParentFolder(L"C:\\a"), L"C:\\");
    // A trailing backslash does not count as a component: "C:\a\sub\" gives "C:\a", not
    // "C:\a\sub".
    EXPECT_EQ(ParentFolder(L"C:\\a\\sub\\"), L"C:\\a");
    EXPECT_EQ(ParentFolder(L"C:\\"), L"");
    EXPECT_EQ(LeafName(L"C:\\a\\b.txt"), L"b.txt");
    EXPECT_EQ(LeafName(L"C:\\"), L"");
    // The expected value is built with an explicit length of 6 (a, zero, b, c, zero, zero), since
    // a wide literal alone would end at its first zero.
    EXPECT_EQ(DoubleZeroList({L"a", L"bc"}), std::wstring(L"a\0bc\0\0", 6));
}

TEST(ItemActions, CommandWindowGetsTheFolderOnlyQuoted) {
    EXPECT_EQ(CommandWindowParameters(L"C:\\a&b"), L"/k cd /d \"C:\\a&b\"");
    // A folder holding '%' leaves only "/k". The folder is then not on the command line, and the
    // window must start in it through its working folder, as the test below does.
    EXPECT_EQ(CommandWindowParameters(L"C:\\100%PATH%"), L"/k");
}

// A window that owns the clipboard while a test writes to it.
class ClipboardOwner {
public:
    // A message-only window (HWND_MESSAGE parent, zero size, never shown) is enough to own the
    // clipboard.
    ClipboardOwner()
        : hwnd_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
    ~ClipboardOwner() { DestroyWindow(hwnd_); }
    HWND Handle() const { return hwnd_; }

private:
    HWND hwnd_;
};

// Reads back both the wide text and the CF_TEXT the system offers from it, so each of the three CR
// LF lines is checked in both forms.
TEST(ItemActions, CopyPathsOfThreeItemsGivesThreeLines) {
    ClipboardOwner owner;
    ASSERT_NE(owner.Handle(), nullptr);
    const std::wstring text = JoinPathLines({L"T:\\one.txt", L"T:\\two\\b.doc", L"T:\\three"});
    CopyTextToClipboard(owner.Handle(), text);

    ASSERT_TRUE(OpenClipboard(owner.Handle()));
    // The handles from GetClipboardData stay owned by the clipboard: they are only locked and
    // unlocked here, never freed.
    const HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(wide))),
              L"T:\\one.txt\r\nT:\\two\\b.doc\r\nT:\\three\r\n");
    GlobalUnlock(wide);
    const HANDLE narrow = GetClipboardData(CF_TEXT);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(narrow))), "T:\\one.txt\r\nT:\\two\\b.doc\r\nT:\\three\r\n");
    GlobalUnlock(narrow);
    CloseClipboard();
}

class ShellOnTestDrive : public testing::Test {
protected:
    // Every test of this fixture works under kRoot; the folder is made and emptied first, so files
    // left by an earlier run cannot change a result.
    void SetUp() override {
        MakeFolder(kRoot);
        EmptyFolder(kRoot);
    }
    void TearDown() override { EmptyFolder(kRoot); }

    static constexpr const wchar_t* kRoot = L"T:\\actions";
};

// Runs the command window's exact command line with a real cmd.exe, feeding it "cd > where.txt"
// and "exit" on its input, started in kRoot; returns false when it did not end in time.
bool RunCommandWindow(const std::wstring& folder, const std::wstring& startFolder) {
    // The program path is built from the length GetSystemDirectoryW returns, so the buffer's
    // unused tail is not copied.
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring program = std::wstring(system, length) + L"\\cmd.exe";
    std::wstring commandLine = L"\"" + program + L"\" " + CommandWindowParameters(folder);

    // The pipe is inheritable so the child can receive its read end as standard input.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    // Without this the child would also inherit the write end, and its input would never reach end
    // of file after the parent closes its copy.
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // commandLine is a writable std::wstring because CreateProcessW may modify the command line
    // buffer it is given.
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        startFolder.c_str(), &startup, &process);
    // The parent's copy of the read end is closed whether or not the process started; a started
    // child holds its own.
    CloseHandle(readEnd);
    if (!started) {
        CloseHandle(writeEnd);
        return false;
    }
    // cd without an argument prints the current folder, so where.txt lands wherever the window
    // ended up; the tests check that place. exit then ends the process.
    const char input[] = "cd > where.txt\r\nexit\r\n";
    DWORD written = 0;
    // sizeof(input) - 1 leaves out the literal's terminating zero.
    WriteFile(writeEnd, input, sizeof(input) - 1, &written, nullptr);
    CloseHandle(writeEnd);
    // Waits at most 30000 ms. A window still running after that is terminated, and false is
    // returned.
    const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended;
}

// The name holds & and >, so if it reached cmd.exe outside quotes, echo would write an x.txt. No
// x.txt may appear in any of the three places it could land.
TEST_F(ShellOnTestDrive, CommandWindowRunsNothingFromTheFolderName) {
    // '>' cannot be in a Win32 name: this folder is made through Linux, as Wine lists it.
    const std::wstring injected = std::wstring(kRoot) + L"\\a&echo PWNED>x.txt";
    MakeThroughLinux(injected, true);
    ASSERT_TRUE(RunCommandWindow(injected, kRoot));
    EXPECT_FALSE(PathExists(std::wstring(kRoot) + L"\\x.txt"));
    EXPECT_FALSE(PathExists(std::wstring(kRoot) + L"\\a\\x.txt"));
    EXPECT_FALSE(PathExists(injected + L"\\x.txt"));
}

TEST_F(ShellOnTestDrive, CommandWindowOpensInFoldersWithSpecialCharacters) {
    for (const wchar_t* name : {L"b&echo PWNED (x)^!", L"c %OS% d"}) {
        const std::wstring folder = std::wstring(kRoot) + L"\\" + name;
        MakeFolder(folder);
        // A name with '%' gets only "/k", so the window starts in the folder itself, as the
        // program then does. Other names start in kRoot and must reach the folder through cd /d.
        ASSERT_TRUE(RunCommandWindow(folder, folder.find(L'%') == std::wstring::npos ? kRoot : folder.c_str()));
        // where.txt inside the folder, and none in kRoot, shows the window ended up in the folder.
        EXPECT_TRUE(PathExists(folder + L"\\where.txt")) << folder;
        EXPECT_FALSE(PathExists(std::wstring(kRoot) + L"\\where.txt")) << folder;
        EXPECT_FALSE(PathExists(std::wstring(kRoot) + L"\\x.txt")) << folder;
    }
}

// Answers, from its own thread, every confirmation dialog of this process that the shell shows
// while it lives (as the user would), each once.
class ShellConfirmationAnswerer {
public:
    // thread_ is declared last, so answer_, stop_ and answered_ are initialised before Watch
    // starts reading them.
    explicit ShellConfirmationAnswerer(int answer) : answer_(answer), thread_([this] { Watch(); }) {}
    // Stops the loop and joins the thread. Tests read Answered inside the answerer's scope and
    // check the result after it.
    ~ShellConfirmationAnswerer() {
        stop_ = true;
        thread_.join();
    }
    int Answered() const { return answered_; }

private:
    // EnumWindows callback: takes the first visible, enabled top-level window of this process
    // whose class is "#32770", the standard dialog class, and returns FALSE to stop the
    // enumeration.
    static BOOL CALLBACK FindDialog(HWND hwnd, LPARAM found) {
        DWORD process = 0;
        GetWindowThreadProcessId(hwnd, &process);
        wchar_t className[16] = {};
        // The 16-character buffer truncates longer class names, and those then cannot match.
        if (process == GetCurrentProcessId() && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) &&
            GetClassNameW(hwnd, className, 16) && wcscmp(className, L"#32770") == 0) {
            *reinterpret_cast<HWND*>(found) = hwnd;
            return FALSE;
        }
        return TRUE;
    }
    // Posts the answer as WM_COMMAND with the button id in the low word. It then waits until that
    // dialog closes or hides before looking again, so no dialog is answered twice. Both loops poll
    // every 10 ms and end once stop_ is set.
    void Watch() {
        while (!stop_) {
            HWND dialog = nullptr;
            EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&dialog));
            if (dialog) {
                PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(answer_), 0);
                ++answered_;
                while (!stop_ && IsWindow(dialog) && IsWindowVisible(dialog)) Sleep(10);
            }
            Sleep(10);
        }
    }

    int answer_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

// A top-level window that owns the shell's dialogs, as the main window does in the program.
class OwnerWindow {
public:
    // A WS_POPUP window with no parent, never shown, that the shell's dialogs get as their owner.
    OwnerWindow()
        : hwnd_(CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)) {}
    ~OwnerWindow() { DestroyWindow(hwnd_); }
    HWND Handle() const { return hwnd_; }

private:
    HWND hwnd_;
};

// permanent selects Shift+Delete, answer is the button id the answerer posts, and result and
// deleted are what must follow.
struct DeleteCase {
    const char* what;
    bool permanent;
    int answer;
    ShellResult result;
    bool deleted;
};

class DeleteThroughTheShell : public ShellOnTestDrive, public testing::WithParamInterface<DeleteCase> {};

// The shell confirms a delete (FOF_WANTNUKEWARNING asks before a permanent one even without
// FOF_ALLOWUNDO), so the delete returns once the user answered.
TEST_P(DeleteThroughTheShell, DeletesAfterTheUsersAnswerOnly) {
    const DeleteCase& c = GetParam();
    // A file and a folder holding a file are deleted together, while other.txt sits beside them
    // and must survive any answer.
    const std::wstring one = std::wstring(kRoot) + L"\\one.txt";
    const std::wstring two = std::wstring(kRoot) + L"\\two";
    const std::wstring other = std::wstring(kRoot) + L"\\other.txt";
    MakeFile(one, 10);
    MakeFolder(two);
    MakeFile(two + L"\\inner.txt", 10);
    MakeFile(other, 10);
    OwnerWindow owner;
    ASSERT_NE(owner.Handle(), nullptr);
    ShellResult result = ShellResult::Failed;
    {
        // The answerer lives only around DeleteItems, so its thread is joined before the result is
        // checked. At least one answered dialog proves the shell asked.
        ShellConfirmationAnswerer answerer(c.answer);
        result = DeleteItems(owner.Handle(), {one, two}, c.permanent);
        EXPECT_GE(answerer.Answered(), 1) << c.what;
    }
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(PathExists(one), !c.deleted) << c.what;
    EXPECT_EQ(PathExists(two), !c.deleted) << c.what;
    EXPECT_TRUE(PathExists(other)) << c.what;
}

// IDYES confirms and IDCANCEL cancels. A cancel must give Aborted and leave both items in place,
// for the recycle bin as for a permanent delete.
INSTANTIATE_TEST_SUITE_P(
    ItemActions, DeleteThroughTheShell,
    testing::Values(DeleteCase{"to the recycle bin", false, IDYES, ShellResult::Done, true},
                    DeleteCase{"permanently (Shift+Delete)", true, IDYES, ShellResult::Done, true},
                    DeleteCase{"cancelled", false, IDCANCEL, ShellResult::Aborted, false},
                    DeleteCase{"permanent, cancelled", true, IDCANCEL, ShellResult::Aborted, false}));

TEST_F(ShellOnTestDrive, RootsAndMissingItemsAreRefused) {
    const std::wstring file = std::wstring(kRoot) + L"\\here.txt";
    MakeFile(file, 1);
    struct Case {
        std::wstring path;
        const wchar_t* rename;
        const wchar_t* remove;
    };
    // "T:\" and "t:\" both count as roots. A missing file refuses a rename but not a delete, and
    // DeleteRefusal gets each path beside an existing file, so one root in a list of two is
    // enough.
    for (const Case& c : {Case{L"T:\\", kRootRenameText, kRootDeleteText}, Case{L"t:\\", kRootRenameText, kRootDeleteText},
                          Case{file, nullptr, nullptr},
                          Case{std::wstring(kRoot) + L"\\gone.txt", kFileNotFoundText, nullptr}}) {
        EXPECT_EQ(RenameRefusal(c.path), c.rename) << c.path;
        EXPECT_EQ(DeleteRefusal({file, c.path}), c.remove) << c.path;
    }
}

TEST_F(ShellOnTestDrive, RenameKeepsTheFolderAndTouchesNothingElse) {
    const std::wstring old = std::wstring(kRoot) + L"\\old.txt";
    const std::wstring other = std::wstring(kRoot) + L"\\other.txt";
    MakeFile(old, 10);
    MakeFile(other, 10);
    // Only the leaf changes: the new name lands in kRoot, the same folder, and its neighbour
    // other.txt is untouched.
    EXPECT_EQ(RenameItem(nullptr, old, L"new.txt"), ShellResult::Done);
    EXPECT_FALSE(PathExists(old));
    EXPECT_TRUE(PathExists(std::wstring(kRoot) + L"\\new.txt"));
    EXPECT_TRUE(PathExists(other));
}

TEST_F(ShellOnTestDrive, RenameOntoAnotherItemsNameTouchesNeither) {
    const std::wstring old = std::wstring(kRoot) + L"\\old.txt";
    const std::wstring other = std::wstring(kRoot) + L"\\other.txt";
    MakeFile(old, 10);
    MakeFile(other, 20);
    // OTHER.txt differs from other.txt only in case, so it names the existing item. NameTaken must
    // come back, and other.txt keeps its 20 bytes, which tell it apart from old.txt's 10.
    EXPECT_EQ(RenameItem(nullptr, old, L"OTHER.txt"), ShellResult::NameTaken);
    EXPECT_TRUE(PathExists(old));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(other.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 20u);
}

}  // namespace
}  // namespace QOR40Lib::Ui::Actions
