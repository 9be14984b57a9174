/*
 * Reads and writes the small per-volume file that records a moment for one build of the index.
 * Reading accepts only a file of exactly kIndexMomentBytes whose tag, checksum over the first 20
 * bytes and stored index time all match, and returns false in every other case. Writing builds the
 * same image, writes it to a side file and then moves that over the target, removing the side file
 * when a step fails, so that a failed write keeps the previous file.
 */
#include "IndexMoment.h"

#include "Checksum.h"

#include "Exception.h"
#include "Handle.h"

#include <cstring>

namespace QOR40Lib::Cache {

namespace {

constexpr BYTE kTag[4] = {'Z', 'V', 'S', 'I'};
constexpr DWORD kIndexTimeOffset = 4;
constexpr DWORD kMomentOffset = 12;
constexpr DWORD kChecksumOffset = 20;

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// The checksum covers bytes 0 to 19, everything before the checksum field itself, so a change to
// the tag, the index time or the moment shows as a mismatch.
uint32_t ImageChecksum(const BYTE* image) { return DB::Checksum(image, kChecksumOffset); }

}  // namespace

std::wstring IndexMomentPath(const std::wstring& dataFolder, const std::wstring& key) {
    return dataFolder + L"\\" + key + L".since.db";
}

bool ReadIndexMoment(const std::wstring& path, const FILETIME& indexTime, FILETIME& moment) {
    System::HandleHolder file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return false;
    // Aligned for the checksum, which reads whole words; one byte more shows a longer file.
    alignas(4) BYTE image[kIndexMomentBytes + 1];
    DWORD read = 0;
    if (!ReadFile(file.Get(), image, sizeof(image), &read, nullptr) || read != kIndexMomentBytes) return false;
    uint32_t stored;
    std::memcpy(&stored, image + kChecksumOffset, 4);
    if (std::memcmp(image, kTag, sizeof(kTag)) != 0 || stored != ImageChecksum(image)) return false;
    FILETIME built;
    std::memcpy(&built, image + kIndexTimeOffset, 8);
    // An intact file written for another build of the index gives no moment.
    if (!SameTime(built, indexTime)) return false;
    std::memcpy(&moment, image + kMomentOffset, 8);
    return true;
}

void WriteIndexMoment(const std::wstring& path, const FILETIME& indexTime, const FILETIME& moment) {
    alignas(4) BYTE image[kIndexMomentBytes];
    std::memcpy(image, kTag, sizeof(kTag));
    std::memcpy(image + kIndexTimeOffset, &indexTime, 8);
    std::memcpy(image + kMomentOffset, &moment, 8);
    const uint32_t checksum = ImageChecksum(image);
    std::memcpy(image + kChecksumOffset, &checksum, 4);

    // The path must end in ".db": "X.since.db" loses its last three characters and becomes
    // "X.since.saving.db".
    const std::wstring saving = path.substr(0, path.size() - 3) + L".saving.db";
    {
        System::HandleHolder file(CreateFileW(saving.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsValid()) QOR_RAISE_LAST_ERROR(System::ModuleCacheMain, L"CreateFile failed. (index moment)");
        DWORD written = 0;
        if (!WriteFile(file.Get(), image, sizeof(image), &written, nullptr) || written != sizeof(image)) {
            // The error code is taken first, since closing and deleting may change the last error.
            const DWORD error = GetLastError();
            // The handle was opened with no sharing, so it is closed before DeleteFileW can remove
            // the side file.
            file.CloseNoThrow();
            DeleteFileW(saving.c_str());
            System::Raise(new System::Win32Exception(error, L"WriteFile failed. (index moment)"),
                          System::ModuleCacheMain, __LINE__);
        }
    }
    // With MOVEFILE_WRITE_THROUGH the call returns only once the move has been flushed to disk; on
    // failure the side file is removed and the previous file stays in place.
    if (!MoveFileExW(saving.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(saving.c_str());
        System::Raise(new System::Win32Exception(error, L"MoveFileEx failed. (index moment)"), System::ModuleCacheMain,
                      __LINE__);
    }
}

}  // namespace QOR40Lib::Cache
