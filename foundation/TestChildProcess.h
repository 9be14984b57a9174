// A test program that starts itself again as a child process: for tests that need a second
// process, or one that ends abruptly (TerminateProcess) in the middle of its work.
//
// The program's entry point asks ChildArguments first; started with "--child <mode> ...", it
// runs the mode instead of the tests.
#pragma once

#include "Handle.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <windows.h>

#include <string>
#include <vector>

namespace QOR40Lib::Testing {

// True when the process was started as a child; args then holds the mode and its arguments.
inline bool ChildArguments(std::vector<std::wstring>& args) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    const bool child = wide && count >= 3 && std::wstring(wide[1]) == L"--child";
    if (child) args.assign(wide + 2, wide + count);
    if (wide) LocalFree(wide);
    return child;
}

// Runs this program with "--child " + arguments and waits up to two minutes; returns its exit
// code, or 0xFFFFFFFF (with a test failure) when it could not be started or did not end.
inline DWORD RunSelfAsChild(const std::wstring& arguments) {
    wchar_t module[MAX_PATH] = {};
    EXPECT_NE(GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
    // Wine names a program started from a folder outside its drives "unix\...", which only
    // the "\\?\" form of the path reaches.
    std::wstring self = module;
    if (self.size() < 2 || self[1] != L':') self = L"\\\\?\\" + self;
    std::wstring commandLine = L"\"" + self + L"\" --child " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError() << " for " << testing::PrintToString(self);
        return 0xFFFFFFFF;
    }
    System::HandleHolder process(info.hProcess);
    System::HandleHolder thread(info.hThread);
    EXPECT_EQ(WaitForSingleObject(process.Get(), 120000), WAIT_OBJECT_0);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.Get(), &code);
    return code;
}

// A path as one command-line argument.
inline std::wstring QuotedArgument(const std::wstring& path) { return L"\"" + path + L"\""; }

}  // namespace QOR40Lib::Testing
