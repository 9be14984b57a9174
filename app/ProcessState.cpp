/*
 * Holds the single process-wide state and reads the version facts of the running module: the
 * product version comes from its version resource, and the build stamp comes from the link time in
 * its image header. MakeVersionText joins the two into text. Process returns one function-local
 * static, built on its first call.
 */
#include "ProcessState.h"

#include "Exception.h"
#include "TimeConv.h"

#include <vector>

namespace QOR40Lib::App {

ProcessState& Process() {
    static ProcessState state;
    return state;
}

ProductVersion ReadProductVersion(HMODULE module) {
    ProductVersion version;
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    // Any failed step here returns the all-zero version, so both the version text and the crash
    // report get build 0.
    if (!data) return version;
    // The version functions may write into the block they read: they get a copy.
    const BYTE* bytes = static_cast<const BYTE*>(data);
    std::vector<BYTE> copy(bytes, bytes + SizeofResource(module, resource));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) && fixed && size >= sizeof(*fixed)) {
        version.major = HIWORD(fixed->dwProductVersionMS);
        version.minor = LOWORD(fixed->dwProductVersionMS);
        version.build = LOWORD(fixed->dwProductVersionLS);
    }
    return version;
}

std::wstring MakeVersionText(const ProductVersion& version, DWORD buildTime) {
    const FILETIME ft = System::SecondsToFileTime(buildTime);
    SYSTEMTIME t{};
    FileTimeToSystemTime(&ft, &t);
    // wYear % 100 keeps two digits, so a year ending in 07 prints "07" next to the build number.
    return System::Format(L"%d.%02d%02d%02d-%02d%02d", version.build, t.wYear % 100, t.wMonth, t.wDay, t.wHour,
                          t.wMinute);
}

DWORD ModuleBuildTime(HMODULE module) {
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // e_lfanew is the offset from the module base to the NT headers. This holds for the base of a
    // loaded image.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->FileHeader.TimeDateStamp;
}

}  // namespace QOR40Lib::App
