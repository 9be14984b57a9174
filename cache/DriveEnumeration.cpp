// Matching the system's fixed drives to the cache's volumes by volume GUID.
#include "DriveIndexHost.h"

#include "Exception.h"

#include <cwchar>

namespace QOR40Lib::Cache {

using System::ScopedLock;

namespace {

constexpr DWORD kNameBufferLength = 128;
// "\\?\Volume{" is 11 code units; the GUID's 36 follow.
constexpr size_t kGuidStart = 11;
constexpr size_t kGuidLength = 36;

// "%d%s" of the drive type and the GUID's hex digits, or empty when the path has no GUID.
std::wstring VolumeKey(const wchar_t* guidPath) {
    const std::wstring path = guidPath;
    // A path too short to hold a whole GUID yields an empty key, which the callers here skip.
    if (path.size() < kGuidStart + kGuidLength) return std::wstring();
    std::wstring digits;
    for (wchar_t c : path.substr(kGuidStart, kGuidLength)) {
        // Dropping the four hyphens leaves the GUID's 32 hex digits after the type number.
        if (c != L'-') digits += c;
    }
    return System::Format(L"%d%ls", static_cast<int>(VolumeFixed), digits.c_str());
}

}  // namespace

std::wstring DriveIndexHost::MountedVolumeKey(const wchar_t* root) {
    wchar_t guidPath[kNameBufferLength] = {};
    // If the root's GUID path cannot be obtained, the key is empty.
    if (!GetVolumeNameForVolumeMountPointW(root, guidPath, kNameBufferLength)) return std::wstring();
    return VolumeKey(guidPath);
}

void DriveIndexHost::EnumerateDrives() {
    // Each enumeration takes a new generation. Volumes not stamped with it below were not found as
    // fixed drives this time.
    const LONG generation = ++generation_;
    const DWORD drives = GetLogicalDrives();
    // Bit 0 of the mask is A: and bit 25 is Z:.
    for (int bit = 0; bit < 26; ++bit) {
        if ((drives & (1u << bit)) == 0) continue;
        const wchar_t root[4] = {static_cast<wchar_t>(L'A' + bit), L':', L'\\', L'\0'};
        if (GetDriveTypeW(root) != DRIVE_FIXED) continue;

        wchar_t fileSystem[kNameBufferLength] = {};
        DWORD maxComponent = 0, flags = 0;
        // A drive whose information cannot be read is skipped, so it keeps an older generation and
        // is marked not present below.
        if (!GetVolumeInformationW(root, nullptr, 0, nullptr, &maxComponent, &flags, fileSystem, kNameBufferLength)) {
            continue;
        }
        const std::wstring key = MountedVolumeKey(root);
        if (key.empty()) continue;

        IndexedVolume& volume = FindOrCreateVolume(key);
        ScopedLock volumeLock(volume.lock);
        volume.generation = generation;
        volume.type = VolumeFixed;
        // Copies 4 code units: the root, including its terminator.
        if (wcscmp(volume.rootPath, root) != 0) wmemcpy(volume.rootPath, root, 4);
        if (volume.fileSystem != fileSystem) volume.fileSystem = fileSystem;
    }

    std::vector<IndexedVolume*> volumes;
    SnapshotVolumes(volumes);
    for (IndexedVolume* v : volumes) {
        ScopedLock volumeLock(v->lock);
        // Also covers volumes that were never seen in this pass, such as ones loaded from the
        // cache but now absent.
        if (v->generation != generation) v->type = VolumeNotPresent;
    }
}

}  // namespace QOR40Lib::Cache
