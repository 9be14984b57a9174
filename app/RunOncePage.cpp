/*
 * Builds the address of the run-once page from a site fixed at build time, the product version, an
 * os code, a file-system code and the user's locale. RunOnceAddressHere collects the local values:
 * IsXpOrLater for the os code, WindowsFileSystem passed through FileSystemCode for the file-system
 * code, and the user default LCID. It passes them to RunOnceAddress, which only formats them.
 * Without a configured site, both address functions return empty before asking the system
 * anything.
 */
#include "RunOncePage.h"

#include "Exception.h"
#include "SpecialFolders.h"

namespace QOR40Lib::App {

namespace {

#ifndef ZORVEX_WEB_SITE
// Without this definition the site is an empty string, so WebSite returns empty and no address is
// ever built.
#define ZORVEX_WEB_SITE ""
#endif

// VerifyVersionInfo for NT 5.1 or later, asked once.
bool IsXpOrLater() {
    // The function-local static runs the lambda on the first call only, and every later call
    // returns the stored answer.
    static const bool xp = [] {
        OSVERSIONINFOEXW info{};
        info.dwOSVersionInfoSize = sizeof(info);
        info.dwMajorVersion = 5;
        info.dwMinorVersion = 1;
        ULONGLONG condition = 0;
        condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
        condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
        return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, condition) != FALSE;
    }();
    return xp;
}

// The file system of the volume that holds the Windows folder, or empty when unknown.
std::wstring WindowsFileSystem() {
    const std::wstring& windows = System::SpecialFolders::Path(System::SpecialFolders::Windows);
    // The volume root is the first three characters, for example "C:\Windows" gives "C:\"; a path
    // that is too short or a failed query gives empty, which FileSystemCode maps to 1.
    if (windows.size() < 3) return std::wstring();
    const std::wstring root = windows.substr(0, 3);
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1)) {
        return std::wstring();
    }
    return name;
}

}  // namespace

std::wstring WebSite() {
    std::wstring site = L"" ZORVEX_WEB_SITE;
    while (!site.empty() && site.back() == L'/') site.pop_back();
    return site;
}

int FileSystemCode(const std::wstring& fileSystemName) {
    if (fileSystemName == L"NTFS") return 2;
    if (fileSystemName == L"FAT32") return 3;
    if (fileSystemName == L"FAT") return 4;
    return 1;
}

std::wstring RunOnceAddress(const std::wstring& site, const ProductVersion& version, int os, int fileSystem,
                            LCID lcid) {
    if (site.empty()) return std::wstring();
    return site + System::Format(L"/zorvex/runonce/?ver=%d.%d.%d&os=%d&fs=%d&lcid=%d", version.major, version.minor,
                                 version.build, os, fileSystem, static_cast<int>(lcid));
}

std::wstring RunOnceAddressHere(const ProductVersion& version) {
    const std::wstring site = WebSite();
    if (site.empty()) return std::wstring();
    return RunOnceAddress(site, version, IsXpOrLater() ? 2 : 1, FileSystemCode(WindowsFileSystem()),
                          GetUserDefaultLCID());
}

}  // namespace QOR40Lib::App
