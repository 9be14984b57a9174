/*
 * Builds the process-wide IgnoredPaths and matches reported paths against it. BuildIgnoredPaths
 * fills a local copy and moves it into the global only at the end, so a raise leaves the earlier
 * paths in place. IsIgnoredNotice checks in turn: length, folder reads, the per-volume folders
 * chosen by RoleOfRoot's result, restore data, and temporary files.
 */
#include "IgnoredPaths.h"

#include "Exception.h"
#include "PathUtil.h"
#include "SpecialFolders.h"
#include "UpperCase.h"

namespace QOR40Lib::Monitor {

using System::EqualNoCase;

namespace {

IgnoredPaths g_ignored;

constexpr std::wstring_view kRestorePrefix = L"SYSTEM VOLUME INFORMATION\\_RESTORE{";
constexpr std::wstring_view kTempSuffix = L".TMP";

bool BeginsWith(std::wstring_view path, std::wstring_view prefix) {
    // An empty prefix never matches.
    return !prefix.empty() && path.size() >= prefix.size() &&
           EqualNoCase(path.substr(0, prefix.size()), prefix);
}

// The path without its drive root, ending in "\" when asFolder; empty when there is no root.
std::wstring Relative(const std::wstring& path, bool asFolder) {
    // Example: "C:\Windows\Prefetch" gives "Windows\Prefetch\" as a folder. A path without a drive
    // root gives an empty string, which matches nothing.
    if (!System::PathUtil::StartsWithDriveRoot(path)) return std::wstring();
    std::wstring relative = path.substr(3);
    if (asFolder) System::PathUtil::AppendBackslash(relative);
    return relative;
}

std::wstring Root(const std::wstring& path) {
    // A path that is only a drive root counts too. Otherwise the root is empty and no volume gets
    // that role.
    return System::PathUtil::StartsWithDriveRoot(path) || System::PathUtil::IsDriveRoot(path)
               ? path.substr(0, 3)
               : std::wstring();
}

std::wstring Join(const std::wstring& folder, const wchar_t* name) {
    // An empty folder gives an empty path rather than a bare name.
    if (folder.empty()) return std::wstring();
    std::wstring path = folder;
    System::PathUtil::AppendBackslash(path);
    return path + name;
}

}  // namespace

void BuildIgnoredPaths() {
    using System::SpecialFolders;
    IgnoredPaths ignored;
    const std::wstring& windows = SpecialFolders::Path(SpecialFolders::Windows);
    const std::wstring& profile = SpecialFolders::Path(SpecialFolders::Profile);
    ignored.prefetch = Relative(Join(windows, L"Prefetch"), true);
    ignored.config = Relative(Join(windows, L"system32\\config"), true);
    ignored.userData = Relative(Join(profile, L"UserData"), true);
    ignored.ntuserPrefix = Relative(Join(profile, L"ntuser.dat"), false);
    ignored.internetCache = Relative(SpecialFolders::Path(SpecialFolders::InternetCache), true);
    ignored.history = Relative(SpecialFolders::Path(SpecialFolders::History), true);
    ignored.cookies = Relative(SpecialFolders::Path(SpecialFolders::Cookies), true);

    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // GetTempPathW returns the length without the terminator when the path fits and a larger count
    // when it does not. So 0 and anything above MAX_PATH are both refused.
    if (length == 0 || length > MAX_PATH) System::RaiseLastError(L"GetTempPath failed.", System::ModuleNone, 0);
    wchar_t longTemp[MAX_PATH + 1];
    const DWORD longLength = GetLongPathNameW(temp, longTemp, MAX_PATH + 1);
    if (longLength == 0 || longLength > MAX_PATH) {
        System::RaiseLastError(L"GetLongPathName failed.", System::ModuleNone, 0);
    }
    ignored.tempShort = Relative(std::wstring(temp, length), true);
    // Both forms are kept and matched, since GetTempPathW may return the short form.
    ignored.tempLong = Relative(std::wstring(longTemp, longLength), true);

    ignored.systemRoot = Root(SpecialFolders::Path(SpecialFolders::System));
    ignored.profileRoot = Root(profile);
    ignored.tempRoot = Root(std::wstring(temp, length));
    g_ignored = std::move(ignored);
}

const IgnoredPaths& GetIgnoredPaths() { return g_ignored; }

VolumeRole RoleOfRoot(std::wstring_view root, const IgnoredPaths& ignored) {
    const std::wstring_view head = root.substr(0, 3);
    // An empty root entry never matches, so it grants no role.
    auto same = [&](const std::wstring& other) { return !other.empty() && EqualNoCase(head, other); };
    return VolumeRole{same(ignored.systemRoot), same(ignored.profileRoot), same(ignored.tempRoot)};
}

bool LiesBelow(std::wstring_view path, std::wstring_view folder) {
    // One trailing backslash is dropped. Example: for "A\BC\d" below "a\b\", the prefix "a\b"
    // matches, but the next character is 'C', not a backslash, so the result is false.
    if (!folder.empty() && folder.back() == L'\\') folder.remove_suffix(1);
    return !folder.empty() && path.size() > folder.size() && path[folder.size()] == L'\\' &&
           EqualNoCase(path.substr(0, folder.size()), folder);
}

bool IsIgnoredNotice(std::wstring_view relativePath, DWORD action, bool folderRead, VolumeRole role,
                     const IgnoredPaths& ignored) {
    // The root's 3 characters are added back. With MAX_PATH at 260, a 256-character path is kept
    // and a 257-character path is dropped.
    if (3 + relativePath.size() >= MAX_PATH) return true;
    if (folderRead && action == FILE_ACTION_MODIFIED) return true;
    if (role.system &&
        (LiesBelow(relativePath, ignored.config) || LiesBelow(relativePath, ignored.prefetch))) {
        return true;
    }
    if (role.profile &&
        (BeginsWith(relativePath, ignored.ntuserPrefix) ||
         LiesBelow(relativePath, ignored.internetCache) || LiesBelow(relativePath, ignored.history) ||
         LiesBelow(relativePath, ignored.cookies) || LiesBelow(relativePath, ignored.userData))) {
        return true;
    }
    if (role.temp &&
        (LiesBelow(relativePath, ignored.tempLong) || LiesBelow(relativePath, ignored.tempShort))) {
        return true;
    }
    // Restore data is dropped on every volume, whatever its role.
    if (BeginsWith(relativePath, kRestorePrefix)) return true;
    // The .TMP rule applies only to file reads and needs more than the suffix, so ".TMP" alone is
    // kept.
    return !folderRead && relativePath.size() > kTempSuffix.size() &&
           EqualNoCase(relativePath.substr(relativePath.size() - kTempSuffix.size()), kTempSuffix);
}

}  // namespace QOR40Lib::Monitor
