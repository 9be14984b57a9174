/*
 * Reads a file's fixed version record in three steps: it queries the size, loads the version
 * block, then queries the root "\\". Any failed step raises with the last error. The record is
 * copied out by value because info points into block, which is freed on return.
 */
#include "FileVersion.h"

#include "Exception.h"

#include <vector>

namespace QOR40Lib::System {

VS_FIXEDFILEINFO GetFixedFileVersion(const wchar_t* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) QOR_RAISE_LAST_ERROR(ModuleSystem, L"GetFileVersionInfoSize failed.");
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path, 0, size, block.data())) QOR_RAISE_LAST_ERROR(ModuleSystem, L"GetFileVersionInfo failed.");
    void* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", &info, &length) || length < sizeof(VS_FIXEDFILEINFO))
        QOR_RAISE_LAST_ERROR(ModuleSystem, L"VerQueryValue failed.");
    return *static_cast<const VS_FIXEDFILEINFO*>(info);
}

}  // namespace QOR40Lib::System
