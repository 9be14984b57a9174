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

}  // namespace QOR40Lib::Testing
