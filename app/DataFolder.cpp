/*
 * Finds the per-user data folder and checks that it can be created, entered and written, and words
 * the message shown when it cannot. The path from DataFolderPath can be passed to
 * PrepareDataFolder, and the same path goes into UnusableDataFolderText.
 */
#include "DataFolder.h"

#include "Handle.h"
#include "Portable.h"
#include "SpecialFolders.h"

#include <windows.h>

namespace QOR40Lib::App {

std::wstring DataFolderPath() {
    std::wstring portable = System::PortableDataFolder();
    if (!portable.empty()) return portable;
    return System::SpecialFolders::RequirePath(System::SpecialFolders::AppData) + L"\\" + System::kDataFolderName;
}

bool PrepareDataFolder(const std::wstring& folder) {
    // ERROR_ALREADY_EXISTS is accepted so that an existing folder passes; a file of that name also
    // passes here but then fails at SetCurrentDirectoryW.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;

    wchar_t previous[MAX_PATH + 1];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, previous);
    if (!SetCurrentDirectoryW(folder.c_str())) return false;
    // The previous folder is restored only when GetCurrentDirectoryW fitted it into the buffer,
    // that is, when n is between 1 and MAX_PATH.
    if (n > 0 && n <= MAX_PATH) SetCurrentDirectoryW(previous);

    // Entering proves only that the folder exists; the data files need write access too.
    const std::wstring probe = folder + L"\\zvprobe.tmp";
    // Share mode 0 with FILE_FLAG_DELETE_ON_CLOSE means the probe is deleted when HandleHolder
    // closes the handle, and CREATE_ALWAYS replaces any leftover probe.
    System::HandleHolder file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return file.IsValid();
}

std::wstring UnusableDataFolderText(const std::wstring& folder) {
    return L"Zorvex 无法创建文件夹的数据文件。\r\n\r\n请确定你有下面文件夹的写入权限，然后重试:\r\n" + folder;
}

}  // namespace QOR40Lib::App
