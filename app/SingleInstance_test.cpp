// One instance per user, tested with real processes of zorvex.exe (beside this test program):
// a second start hands over to the first and ends; an unusable data folder is reported.
#include "AppTestSupport.h"
#include "SingleInstance.h"

#include "DataFolder.h"

#include "MainResources.h"
#include "SavedSearch.h"

#include "TestTempDir.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

namespace QOR40Lib::App {
namespace {

constexpr DWORD kWait = 30000;
constexpr wchar_t kMainClass[] = L"QOR40WndClass";

std::wstring ProgramPath() {
    wchar_t module[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring path(module, n);
    // Wine names a program started from a folder outside its drives "unix\...", which only
    // the "\\?\" form of the path reaches.
    if (path.size() < 2 || path[1] != L':') path = L"\\\\?\\" + path;
    return path.substr(0, path.find_last_of(L'\\')) + L"\\zorvex.exe";
}

class Process {
public:
    // program: a path relative to the build folder (default: zorvex.exe beside this program).
    explicit Process(const std::wstring& arguments, const wchar_t* program = nullptr, const wchar_t* command = nullptr) {
        std::wstring path = ProgramPath();
        if (program) {
            // The "\\?\" form takes no "..": the build folder is cut off by hand.
            const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
            path = folder.substr(0, folder.find_last_of(L'\\') + 1) + program;
        }
        Start(path, command ? std::wstring(command) + L" " + arguments : arguments);
    }
    void Start(const std::wstring& program, const std::wstring& arguments) {
        std::wstring line = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_)) {
            CloseHandle(info_.hThread);
        }
    }
    ~Process() {
        if (info_.hProcess) {
            if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
            CloseHandle(info_.hProcess);
        }
    }
    bool Started() const { return info_.hProcess != nullptr; }
    DWORD Id() const { return info_.dwProcessId; }
    // The exit code, or STILL_ACTIVE when it did not end in time.
    DWORD Wait(DWORD ms = kWait) const {
        WaitForSingleObject(info_.hProcess, ms);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION info_{};
};

HWND WindowOf(const Process& process) {
    HWND found = nullptr;
    Testing::PumpUntil(
        [&] {
            for (HWND w = FindWindowW(kMainClass, nullptr); w; w = FindWindowExW(nullptr, w, kMainClass, nullptr)) {
                DWORD id = 0;
                GetWindowThreadProcessId(w, &id);
                if (id == process.Id()) found = w;
            }
            return found != nullptr;
        },
        kWait);
    return found;
}

HWND MessageBoxOf(const Process& process) {
    HWND found = nullptr;
    Testing::PumpUntil(
        [&] {
            for (HWND w = FindWindowW(L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
                DWORD id = 0;
                GetWindowThreadProcessId(w, &id);
                if (id == process.Id() && IsWindowVisible(w)) found = w;
            }
            return found != nullptr;
        },
        kWait);
    return found;
}

std::wstring TextOf(HWND hwnd) {
    wchar_t text[600] = {};
    SendMessageW(hwnd, WM_GETTEXT, 600, reinterpret_cast<LPARAM>(text));
    return text;
}

// The interface is enabled (the mode toolbar 205 in rebar 207) once the cache is ready.
// The window is found while it still creates its children: they are looked up each time.
bool WaitReady(HWND main) {
    return Testing::PumpUntil(
        [&] {
            HWND rebar = GetDlgItem(main, 207);
            HWND modeBar = rebar ? GetDlgItem(rebar, 205) : nullptr;
            return modeBar && IsWindowEnabled(modeBar);
        },
        kWait);
}

HWND SearchBoxOf(HWND main) {
    HWND rebar = GetDlgItem(main, 207);
    return rebar ? GetDlgItem(rebar, 210) : nullptr;
}

class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        if (FindWindowW(kMainClass, nullptr)) GTEST_SKIP() << "a Zorvex window of this session is open";
    }
    // Ends the first instance through its window, as the program is ended.
    void CloseFirst(Process& first, HWND window) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(first.Wait(), 0u);
    }
};

TEST_F(SingleInstanceTest, SecondStartBringsTheWindowForwardAndEnds) {
    Process first(L"/minimized");
    ASSERT_TRUE(first.Started());
    HWND window = WindowOf(first);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));  // started minimised: in the notification area only

    Process second(L"");
    EXPECT_EQ(second.Wait(), 0u);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(IsIconic(window));
    CloseFirst(first, window);
}

TEST_F(SingleInstanceTest, MinimizedSecondStartSendsNothing) {
    Process first(L"/minimized");
    HWND window = WindowOf(first);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitReady(window));  // the saved mode has been selected
    SendMessageW(SearchBoxOf(window), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"unchanged"));
    Process second(L"/minimized");
    EXPECT_EQ(second.Wait(), 0u);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(TextOf(SearchBoxOf(window)), L"unchanged");
    CloseFirst(first, window);
}

TEST_F(SingleInstanceTest, SavedSearchIsSetAndRunEvenWhenMinimized) {
    // The cache of the user's data folder is brought up to date first (with C:, which holds
    // Wine's own notepad.exe), so that the search the hand-over runs has the index to answer from.
    Process scan(L"", L"tools\\zvfind.exe", L"--drives C scan");
    ASSERT_EQ(scan.Wait(600000), 0u);
    QOR40Lib::Testing::TempDir folder;
    const std::wstring file = folder.File(L"notepad search.zvs");
    UserData::WriteSavedSearch(file, L"notepad");
    Process first(L"/minimized");
    HWND window = WindowOf(first);
    ASSERT_NE(window, nullptr);

    Process second(L"/minimized /search \"" + file + L"\"");
    EXPECT_EQ(second.Wait(), 0u);
    EXPECT_EQ(TextOf(SearchBoxOf(window)), L"notepad");
    EXPECT_FALSE(IsWindowVisible(window));
    // The search runs once the cache can answer: Wine's own notepad.exe is found.
    HWND results = GetDlgItem(window, 202);
    EXPECT_TRUE(Testing::PumpUntil([&] { return SendMessageW(results, LVM_GETITEMCOUNT, 0, 0) > 0; }, 120000));
    CloseFirst(first, window);
}

TEST_F(SingleInstanceTest, StartRightAfterACloseBringsUpANewProgramWithTheSavedState) {
    Process first(L"");
    HWND window = WindowOf(first);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitReady(window));
    // The mode is stored by the exit routine only.
    SendMessageW(window, WM_COMMAND, IDM_MODEMUSIC, 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
    // Started at once, this start meets the closing program: it must wait for it, not hand over.
    Process second(L"");
    EXPECT_EQ(first.Wait(), 0u);
    HWND next = WindowOf(second);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, window);
    ASSERT_TRUE(WaitReady(next));
    HWND modeBar = GetDlgItem(GetDlgItem(next, 207), 205);
    EXPECT_TRUE(SendMessageW(modeBar, TB_ISBUTTONCHECKED, IDM_MODEMUSIC, 0));
    // Back to the search mode, as the other tests expect to start.
    SendMessageW(next, WM_COMMAND, IDM_MODESEARCH, 0);
    CloseFirst(second, next);
}

TEST_F(SingleInstanceTest, CloseInsideAMessageBoxEndsTheProcessAfterSavingTheState) {
    Process first(L"");
    HWND window = WindowOf(first);
    ASSERT_NE(window, nullptr);
    const std::wstring options = DataFolderPath() + L"\\options.db";
    DeleteFileW(options.c_str());
    // Help without a help file shows its warning in a message box: a modal loop.
    PostMessageW(window, WM_COMMAND, IDM_HELPCONTENTS, 0);
    HWND box = MessageBoxOf(first);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), L"无法载入 Zorvex 帮助。请重新安装  Zorvex 。");
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.Wait(), 1131u);
    EXPECT_NE(GetFileAttributesW(options.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SingleInstanceTest, UnusableDataFolderIsReportedWithItsPath) {
    const std::wstring folder = DataFolderPath();
    const std::wstring kept = folder + L".kept-by-test";
    ASSERT_TRUE(MoveFileW(folder.c_str(), kept.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND);
    // Tests run with every right: a file where the folder belongs makes it unusable.
    HANDLE file = CreateFileW(folder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    Process start(L"");
    HWND box = MessageBoxOf(start);
    std::wstring text;
    std::wstring caption;
    if (box) {
        text = TextOf(GetDlgItem(box, 0xFFFF));
        caption = TextOf(box);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    const DWORD code = start.Wait();
    DeleteFileW(folder.c_str());
    MoveFileW(kept.c_str(), folder.c_str());

    ASSERT_NE(box, nullptr);
    EXPECT_EQ(text, UnusableDataFolderText(folder));
    EXPECT_EQ(caption, kInitialisationErrorCaption);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(FindWindowW(kMainClass, nullptr), nullptr);
}

TEST(SearchBoxHandOver, PublishedHandleIsUsedOnlyInsideTheFoundWindow) {
    // A window of this process stands for the running instance: rebar 207 with an edit 210.
    HWND main = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND rebar = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, main,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(207)), nullptr, nullptr);
    HWND box = CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 10, 10, rebar,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(210)), nullptr, nullptr);
    HWND stranger = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);

    PublishSearchBox(stranger);  // another session's or user's box
    EXPECT_EQ(SearchBoxOfRunningWindow(main), box);
    PublishSearchBox(box);
    EXPECT_EQ(SearchBoxOfRunningWindow(main), box);
    PublishSearchBox(nullptr);
    EXPECT_EQ(SearchBoxOfRunningWindow(main), box);

    DestroyWindow(stranger);
    DestroyWindow(main);
}

}  // namespace
}  // namespace QOR40Lib::App
