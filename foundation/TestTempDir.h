// A fresh folder under the system's temporary folder, removed with its files at the end.
#pragma once

#include "TestLinuxPath.h"

#include <windows.h>

#include <string>

namespace QOR40Lib::Testing {

// A folder named zvtest-<process id>-<count> under the temporary folder; the destructor deletes it
// with everything in it, so no path from Path() or File() may be used after the holder goes.
class TempDir {
public:
    TempDir() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // Shared by every TempDir in the process and raised atomically, so folders made at the
        // same time, even on different threads, still get different names.
        static LONG counter = 0;
        path_ = std::wstring(base) + L"zvtest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(InterlockedIncrement(&counter));
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() { RemoveTree(path_); }

    const std::wstring& Path() const { return path_; }
    std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }

    static void RemoveTree(const std::wstring& folder) {
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &data);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring child = folder + L"\\" + name;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                    RemoveFolderLink(child);  // a link: never what it leads to
                } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveTree(child);
                } else {
                    // Clears read-only and similar attributes that would make DeleteFileW fail.
                    SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(child.c_str());
                }
            } while (FindNextFileW(h, &data));
            FindClose(h);
        }
        // Succeeds only when every entry above was removed; otherwise the folder stays.
        RemoveDirectoryW(folder.c_str());
    }

private:
    std::wstring path_;
};

}  // namespace QOR40Lib::Testing
