// "zvfind" against a running zorvex.exe, both real processes over the user's data folder with a
// cache of the test drive T:: a search through the program prints what the tool prints when it
// reads the cache itself, and what needs the cache itself is refused with its reason.
#include "AppTestSupport.h"

#include "DataFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace QOR40Lib::App {
namespace {

using Testing::BuildFile;
using Testing::ModuleRun;
using Testing::ProgramRun;
using Testing::RunCaptured;
using Testing::RunTracingModules;

constexpr DWORD kWait = 60000;
constexpr wchar_t kMainClass[] = L"QOR40WndClass";

ProgramRun Zvfind(const std::wstring& arguments) { return RunCaptured(BuildFile(L"tools\\zvfind.exe"), arguments, kWait); }

// The status line with its search time masked: it differs from run to run.
std::string MaskedTime(const std::string& text) {
    static const std::regex time("\xE7\x94\xA8\xE6\x97\xB6 ?[0-9.]+");
    return std::regex_replace(text, time, "TIME");
}

class RunningProgram {
public:
    RunningProgram() {
        const std::wstring program = BuildFile(L"app\\zorvex.exe");
        std::wstring line = L"\"" + program + L"\" /minimized";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_)) {
            info_ = PROCESS_INFORMATION{};
            return;
        }
        CloseHandle(info_.hThread);
        // The window exists and the first pass has made the cache ready (the mode toolbar 205 in
        // the top rebar 207 is enabled then).
        Testing::PumpUntil(
            [&] {
                for (HWND w = FindWindowW(kMainClass, nullptr); w; w = FindWindowExW(nullptr, w, kMainClass, nullptr)) {
                    DWORD id = 0;
                    GetWindowThreadProcessId(w, &id);
                    HWND rebar = GetDlgItem(w, 207);
                    HWND modeBar = rebar ? GetDlgItem(rebar, 205) : nullptr;
                    if (id == info_.dwProcessId && modeBar && IsWindowEnabled(modeBar)) window_ = w;
                }
                return window_ != nullptr;
            },
            kWait);
    }
    ~RunningProgram() {
        if (!info_.hProcess) return;
        if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(info_.hProcess, kWait) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hProcess);
    }
    bool Ready() const { return window_ != nullptr; }

private:
    PROCESS_INFORMATION info_{};
    HWND window_ = nullptr;
};

TEST(ZvfindThroughTheProgram, PrintsWhatItPrintsReadingTheCacheItself) {
    if (!Testing::TestDriveMapped()) GTEST_SKIP() << "the test drive T: is not mapped";
    if (FindWindowW(kMainClass, nullptr)) GTEST_SKIP() << "a Zorvex window of this session is open";
    Testing::TestDriveFolder files(L"zvquery");
    for (const wchar_t* name : {L"年度报告 report.doc", L"report.txt", L"音乐\\report song.mp3", L"音乐\\春天的歌.mp3",
                                L"Pictures\\长城.jpg", L"Pictures\\report cover.png"}) {
        files.AddFile(name);
    }
    const ProgramRun scan = Zvfind(L"--drives T scan --reset");
    ASSERT_EQ(scan.exitCode, 0u) << scan.err;

    const std::vector<std::wstring> searches = {L"--long report", L"--sort name 报告", L"--mode music --sort size",
                                                L"--limit 2 --sort location report", L"T:\\zvquery\\Pictures"};
    std::vector<ProgramRun> alone;
    for (const std::wstring& search : searches) {
        alone.push_back(Zvfind(L"search --standalone " + search));
        ASSERT_EQ(alone.back().exitCode, 0u) << alone.back().err;
    }
    ASSERT_NE(alone[0].out.find("T:\\zvquery\\\xE5\xB9\xB4"), std::string::npos) << alone[0].out;

    const ProgramRun none = Zvfind(L"status");
    EXPECT_EQ(none.exitCode, 1u);
    EXPECT_EQ(none.out.find("Zorvex is not running for "), 0u) << none.out;
    // With no program to ask, the tool locates the data folder through the shell.
    const ModuleRun locating = RunTracingModules(BuildFile(L"tools\\zvfind.exe"), L"status", kWait);
    ASSERT_TRUE(locating.ended);
    EXPECT_EQ(std::count(locating.modules.begin(), locating.modules.end(), "shell32.dll"), 1);

    RunningProgram program;
    ASSERT_TRUE(program.Ready());
    const ProgramRun status = Zvfind(L"status");
    EXPECT_EQ(status.exitCode, 0u) << status.err;
    EXPECT_EQ(status.out.find("Zorvex is running"), 0u) << status.out;
    EXPECT_NE(status.out.find("T:\\\tindexed "), std::string::npos) << status.out;

    for (size_t i = 0; i < searches.size(); ++i) {
        const ProgramRun asked = Zvfind(L"search " + searches[i]);
        EXPECT_EQ(asked.exitCode, 0u) << asked.err;
        EXPECT_EQ(asked.out, alone[i].out) << "search " << std::string(searches[i].begin(), searches[i].end());
        EXPECT_EQ(MaskedTime(asked.err), MaskedTime(alone[i].err));
    }
    // The answers came from the program: it counts them.
    const ProgramRun after = Zvfind(L"status");
    EXPECT_NE(after.out.find("searches answered: " + std::to_string(searches.size()) + "\n"), std::string::npos)
        << after.out;

    // Asking the program loads none of the window system's DLLs: under Wine user32 alone sets
    // up the fonts when it loads, more than the whole exchange with the program takes.
    for (const wchar_t* arguments : {L"status", L"search --long report"}) {
        const ModuleRun asking = RunTracingModules(BuildFile(L"tools\\zvfind.exe"), arguments, kWait);
        ASSERT_TRUE(asking.ended);
        EXPECT_NE(std::count(asking.modules.begin(), asking.modules.end(), "advapi32.dll"), 0);
        for (const char* dll : {"user32.dll", "gdi32.dll", "shell32.dll", "ole32.dll", "comctl32.dll"}) {
            EXPECT_EQ(std::count(asking.modules.begin(), asking.modules.end(), dll), 0)
                << "zvfind " << arguments << " loads " << dll;
        }
    }

    // The program keeps its databases to itself: reading them here is refused with the reason.
    const ProgramRun held = Zvfind(L"search --standalone report");
    EXPECT_EQ(held.exitCode, 1u);
    EXPECT_NE(held.err.find("held by the running Zorvex"), std::string::npos) << held.err;
    EXPECT_TRUE(held.out.empty());
    // A headless scan meets the same lock on its scheduler's thread and reports it.
    const ProgramRun scanHeld = Zvfind(L"scan");
    EXPECT_EQ(scanHeld.exitCode, 1u);
    EXPECT_NE(scanHeld.err.find("is locked by another process"), std::string::npos) << scanHeld.err;
}

}  // namespace
}  // namespace QOR40Lib::App
