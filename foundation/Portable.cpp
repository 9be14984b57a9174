/*
 * Decides portable mode by looking for a marker file beside the running program. PortableFolder
 * resolves the module path once, hands it to PortableFolderOf and caches the answer for the
 * process, and PortableDataFolder builds on that cached folder.
 */
#include "Portable.h"

#include "PathUtil.h"

#include <windows.h>

namespace QOR40Lib::System {

std::wstring PortableFolderOf(const std::wstring& programPath) {
    const int length = PathUtil::FolderLength(programPath);
    if (length <= 0) return std::wstring();
    std::wstring folder = programPath.substr(0, static_cast<size_t>(length));
    std::wstring marker = folder;
    PathUtil::AppendBackslash(marker);
    marker += kPortableMarkerName;
    const DWORD attributes = GetFileAttributesW(marker.c_str());
    // Both a missing marker and a directory with the marker's name leave the program non-portable.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::wstring();
    // FolderLength keeps the backslash of a root folder, so it is stripped here;
    // PortableDataFolder can then always add its own separator.
    if (folder.size() > 1 && folder.back() == L'\\') folder.pop_back();
    return folder;
}

const std::wstring& PortableFolder() {
    static const std::wstring folder = [] {
        wchar_t path[MAX_PATH + 1] = {};
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
        // A path that does not fit is no program folder to keep data beside.
        if (length == 0 || length > MAX_PATH) return std::wstring();
        return PortableFolderOf(std::wstring(path, length));
    }();
    return folder;
}

std::wstring PortableDataFolder() {
    const std::wstring& folder = PortableFolder();
    return folder.empty() ? std::wstring() : folder + L"\\" + kDataFolderName;
}

}  // namespace QOR40Lib::System
