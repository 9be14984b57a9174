// Tests under Wine reach the Linux files behind the test drives directly: to create names that
// Win32 refuses ("|"; Wine lists them as they are) and to move a drive's folder away.
//
// The test script maps each test drive letter to a folder named after the letter inside the
// folder that ZV_TEST_VOLUMES names; Wine reaches any Linux path in the "\\?\unix\..." form.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

namespace QOR40Lib::Testing {

// A path on a test drive ("T:\a") in the form that reaches its Linux file; empty when the
// test volumes' folder is not known.
inline std::wstring LinuxFormOf(const std::wstring& path) {
    wchar_t volumes[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"ZV_TEST_VOLUMES", volumes, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || path.size() < 2) return std::wstring();
    std::wstring unixForm = std::wstring(L"\\\\?\\unix") + volumes + L"\\" + static_cast<wchar_t>(towlower(path[0]));
    std::replace(unixForm.begin(), unixForm.end(), L'/', L'\\');
    if (path.size() > 3) unixForm += L"\\" + path.substr(3);
    return unixForm;
}

// Creates a file or folder through its Linux path, so that its name may hold what Win32
// names cannot.
inline void MakeThroughLinux(const std::wstring& path, bool folder) {
    const std::wstring unixForm = LinuxFormOf(path);
    ASSERT_FALSE(unixForm.empty()) << "ZV_TEST_VOLUMES names the test volumes' folder";
    if (folder) {
        ASSERT_TRUE(CreateDirectoryW(unixForm.c_str(), nullptr)) << "error " << GetLastError();
        return;
    }
    HANDLE h = CreateFileW(unixForm.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    CloseHandle(h);
}

// The Linux path of a path on a test drive ("T:\\a" -> "/tmp/.../t/a"); empty when the test
// volumes' folder is not known.
inline std::wstring LinuxPathOf(const std::wstring& path) {
    std::wstring linuxPath = LinuxFormOf(path);
    if (linuxPath.empty()) return linuxPath;
    linuxPath.erase(0, 8);  // "\\?\unix"
    std::replace(linuxPath.begin(), linuxPath.end(), L'\\', L'/');
    return linuxPath;
}

// Runs a Linux program (Wine gives no process handle for one) and waits until done() holds.
template <class Done>
void RunLinuxProgram(const wchar_t* program, std::wstring commandLine, Done done) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW((std::wstring(L"\\\\?\\unix") + program).c_str(), commandLine.data(), nullptr, nullptr,
                               FALSE, 0, nullptr, nullptr, &startup, &process))
        << "error " << GetLastError();
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) {
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hProcess);
    }
    for (int waited = 0; !done() && waited < 10000; waited += 10) Sleep(10);
    ASSERT_TRUE(done()) << "no effect of: " << std::string(commandLine.begin(), commandLine.end());
}

// Makes link (a path on a test drive) a Linux symbolic link to target (a path on a test drive),
// which Wine shows as a reparse-point folder.
inline void LinkThroughLinux(const std::wstring& link, const std::wstring& target) {
    const std::wstring linkPath = LinuxPathOf(link);
    ASSERT_FALSE(linkPath.empty()) << "ZV_TEST_VOLUMES names the test volumes' folder";
    const std::wstring unixForm = LinuxFormOf(link);
    RunLinuxProgram(L"\\bin\\ln", L"/bin/ln -s \"" + LinuxPathOf(target) + L"\" \"" + linkPath + L"\"",
                    [&] { return GetFileAttributesW(unixForm.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// Removes a folder link itself, never what it leads to; path is in the "\\?\unix\..." form
// (test clean-up: what cannot be removed stays).
inline void RemoveFolderLink(const std::wstring& path) {
    if (RemoveDirectoryW(path.c_str()) || DeleteFileW(path.c_str())) return;
    if (path.rfind(L"\\\\?\\unix\\", 0) != 0) return;
    std::wstring linuxPath = path.substr(8);
    std::replace(linuxPath.begin(), linuxPath.end(), L'\\', L'/');
    RunLinuxProgram(L"\\bin\\rm", L"/bin/rm -f \"" + linuxPath + L"\"",
                    [&] { return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

}  // namespace QOR40Lib::Testing
