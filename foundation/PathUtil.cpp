/*
 * Pure string helpers (drive roots, folder splits, extensions, prefix replacement) sit beside
 * file-system probes (existence, find data, true case, hidden and system attributes, long names).
 * The probes never raise; a failure returns false. Searches go through FindHandle, so every search
 * handle is closed on each return, and case-insensitive comparison goes through EqualNoCase.
 */
#include "PathUtil.h"

#include "Handle.h"
#include "UpperCase.h"

namespace QOR40Lib::System::PathUtil {

namespace {
// ASCII letters only, with no dependence on locale.
bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
}  // namespace

bool IsDriveRoot(std::wstring_view path) {
    return path.size() == 3 && IsLetter(path[0]) && path[1] == L':' && path[2] == L'\\';
}

// "C:\Windows" gives true; "C:" gives false.
bool StartsWithDriveRoot(std::wstring_view path) {
    return path.size() > 2 && IsDriveRoot(path.substr(0, 3));
}

bool AppendBackslash(std::wstring& path) {
    if (path.empty() || path.back() == L'\\') return false;
    path += L'\\';
    return true;
}

// Scans back from the end and stops before index 0. "C:\dir\file" gives 6; "C:\file" gives 3 with
// isRoot set; "C:\" gives 0; "\file" gives 0 because index 0 is never examined.
int FolderLength(std::wstring_view path, bool* isRoot) {
    if (isRoot) *isRoot = false;
    for (size_t i = path.size(); i-- > 1;) {
        if (path[i] != L'\\') continue;
        if (path[i - 1] == L':') {
            if (i + 1 == path.size()) return 0;
            if (isRoot) *isRoot = true;
            return static_cast<int>(i + 1);
        }
        return static_cast<int>(i);
    }
    return 0;
}

// "C:\dir\file" gives "C:\dir" and "file"; "C:\file" gives "C:\" and "file". "C:\" and "\x" (slash
// at index 0) keep the whole path as the folder with an empty name.
void SplitPath(std::wstring_view path, std::wstring& folder, std::wstring& name) {
    const size_t slash = path.rfind(L'\\');
    const int length = FolderLength(path);
    if (slash == std::wstring_view::npos || slash == 0 || (length == 0 && slash + 1 == path.size())) {
        folder.assign(path);
        name.clear();
        return;
    }
    folder.assign(path.substr(0, length));
    name.assign(path.substr(slash + 1));
}

// FindFirstFileW expands wildcards, so a pattern counts as existing when anything matches it.
bool Exists(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    FindHandle h(FindFirstFileW(path.c_str(), &data));
    return h.IsValid();
}

// Drive roots are handled apart because FindFirstFileW fails on a bare root such as "C:\".
bool GetFindData(const std::wstring& path, WIN32_FIND_DATAW& data, bool withAttributes) {
    data = WIN32_FIND_DATAW{};
    if (IsDriveRoot(path)) {
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        if (withAttributes) {
            WIN32_FILE_ATTRIBUTE_DATA a;
            if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return false;
            data.dwFileAttributes = a.dwFileAttributes;
            data.ftCreationTime = a.ftCreationTime;
            data.ftLastAccessTime = a.ftLastAccessTime;
            data.ftLastWriteTime = a.ftLastWriteTime;
            data.nFileSizeHigh = a.nFileSizeHigh;
            data.nFileSizeLow = a.nFileSizeLow;
        }
        return true;
    }
    FindHandle h(FindFirstFileW(path.c_str(), &data));
    return h.IsValid();
}

// "c:\windows\SYSTEM32" gives "C:\Windows\System32". After the first missing component, found
// stays false and no more searches run, so later components are copied as given. Empty components
// from doubled backslashes are skipped.
bool TrueCasePath(const std::wstring& path, std::wstring& result) {
    if (!StartsWithDriveRoot(path)) {
        result = path;
        return Exists(path);
    }
    result.assign(path, 0, 3);
    result[0] = static_cast<wchar_t>(towupper(result[0]));
    bool found = true;
    size_t start = 3;
    while (start < path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring component = path.substr(start, end - start);
        if (!component.empty()) {
            if (result.back() != L'\\') result += L'\\';
            WIN32_FIND_DATAW data;
            FindHandle h(found ? FindFirstFileW((result + component).c_str(), &data) : INVALID_HANDLE_VALUE);
            found = h.IsValid();
            result += found ? std::wstring(data.cFileName) : component;
        }
        start = end + 1;
    }
    return found;
}

// Queries each prefix that ends at a component: "C:\a\b" queries "C:\a" and then "C:\a\b". The
// drive root itself is never queried.
bool HiddenOrSystemOnPath(const std::wstring& path, DWORD& attributes) {
    attributes = 0;
    if (!StartsWithDriveRoot(path)) return false;
    size_t start = 3;
    while (start < path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        if (end > start) {
            const DWORD a = GetFileAttributesW(path.substr(0, end).c_str());
            if (a == INVALID_FILE_ATTRIBUTES) return false;
            attributes |= a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        }
        start = end + 1;
    }
    return true;
}

// "a.txt" gives ".txt", "a.b.c" gives ".c", and "a." or "abc" give the terminator. The result is
// never null for a non-null name.
const wchar_t* FindExtension(const wchar_t* name) {
    const wchar_t* dot = nullptr;
    const wchar_t* p = name;
    for (; *p; ++p)
        if (*p == L'.') dot = p;
    return dot && dot[1] ? dot : p;
}

// A return of MAX_PATH or more is the buffer size needed, so the path is kept. A result that
// differs only in case is not taken, so the caller's case stays.
void ToLongPath(std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetLongPathNameW(path.c_str(), buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const std::wstring_view longPath(buffer, n);
    if (!EqualNoCase(longPath, path)) path.assign(longPath);
}

// The boundary check makes "C:\dirx" not below "C:\dir". Any path under "C:\" counts as below,
// because that folder already ends in a backslash.
bool IsSameOrBelow(std::wstring_view path, std::wstring_view folder) {
    if (folder.empty() || path.size() < folder.size()) return false;
    if (!EqualNoCase(path.substr(0, folder.size()), folder)) return false;
    return path.size() == folder.size() || path[folder.size()] == L'\\' || folder.back() == L'\\';
}

// Path "C:\old\a" with oldFolder "C:\old" and newFolder "D:\new" gives "D:\new\a". A path equal to
// oldFolder becomes newFolder exactly.
bool ReplaceFolderPrefix(std::wstring& path, std::wstring_view oldFolder, std::wstring_view newFolder) {
    if (!IsSameOrBelow(path, oldFolder)) return false;
    std::wstring_view rest = std::wstring_view(path).substr(oldFolder.size());
    if (!rest.empty() && rest.front() == L'\\') rest.remove_prefix(1);
    std::wstring result(newFolder);
    if (!rest.empty()) {
        AppendBackslash(result);
        result.append(rest);
    }
    path = std::move(result);
    return true;
}

}  // namespace QOR40Lib::System::PathUtil
