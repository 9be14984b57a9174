/*
 * Holds the blocked-folder lists of the nine regions in memory under one lock, decides whether a
 * path is hidden, reads the download folder from the registry, and reads and writes the list file.
 * Load clears the regions, parses any version from 1 to 5 through ParseFile, and empties
 * everything again on failure. Save copies the remembered path under the lock, then writes the
 * image that FileImage builds through ReplaceFileContents. IsBlocked takes no lock of its own.
 * Every indexed access to regions_ goes through RegionIndex, which raises for a value outside 1 to
 * 9.
 */
#include "BlockedFolders.h"

#include "RegistryKey.h"

#include "Checksum.h"
#include "Exception.h"
#include "ListFile.h"
#include "PathUtil.h"
#include "TimeConv.h"

#include <algorithm>
#include <cstring>

namespace QOR40Lib::UserData {

using System::ScopedLock;

namespace {

// This is the only version FileImage writes; Parse accepts every version from 1 up to this one.
constexpr DWORD kVersion = 5;
constexpr size_t kHeaderSize = 36;
constexpr size_t kChecksumOffset = 4;
constexpr size_t kChecksumStart = 8;
// Path lengths are stored in 16 bits, so 65535 characters is the most an entry can hold.
constexpr size_t kMaxPathLength = 0xFFFF;
constexpr wchar_t kKazaaKey[] = L"Software\\Kazaa\\LocalContent";

// Seconds from the system FILETIME, cut to 32 bits, as kept in each entry's added field.
DWORD Now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return static_cast<DWORD>(System::FileTimeToSeconds(ft));
}

// The smallest entry of each file version: its length and flag fields without characters.
size_t MinEntryBytes(uint32_t version) {
    // Version 1 has a u32 length (4 bytes) and version 2 a u16 length plus a u8 flag (3 bytes);
    // later versions add a u32 time (7 bytes). Parse uses this to reject counts that the remaining
    // bytes cannot hold.
    if (version == 1) return 4;
    return version == 2 ? 3 : 7;
}

}  // namespace

// Maps regions 1 to 9 to indexes 0 to 8. Both 0 (all regions) and anything above 9 raise, so
// callers that accept 0 must handle it before calling.
size_t BlockedFolders::RegionIndex(BlockRegion region) {
    if (region < BlockMusic || region > BlockFavourites)
        QOR_RAISE(System::ModuleNone, new System::Exception(L"BlockedFolders: invalid region.", 0));
    return static_cast<size_t>(region) - 1;
}

void BlockedFolders::ClearRegions() {
    for (Region& r : regions_) r.clear();
}

void BlockedFolders::Block(std::wstring_view path, BlockRegion region, bool includeSubfolders) {
    if (path.size() > kMaxPathLength)
        QOR_RAISE(System::ModuleNone, new System::Exception(L"BlockedFolders: path too long.", 0));
    ScopedLock lock(lock_);
    Region& list = regions_[RegionIndex(region)];
    // A path already listed, ignoring case, keeps its first spelling and its added time; only its
    // flag changes.
    for (Entry& e : list) {
        if (System::PathUtil::EqualNoCase(e.path, path)) {
            e.thisFolderOnly = !includeSubfolders;
            return;
        }
    }
    list.push_back(Entry{std::wstring(path), !includeSubfolders, Now()});
}

void BlockedFolders::Unblock(std::wstring_view path, BlockRegion region) {
    ScopedLock lock(lock_);
    auto removeFrom = [&](Region& list) {
        std::erase_if(list, [&](const Entry& e) { return System::PathUtil::EqualNoCase(e.path, path); });
    };
    // Region 0 sweeps all nine lists. Any other value goes through RegionIndex and raises when out
    // of range.
    if (region == BlockAllRegions) {
        for (Region& r : regions_) removeFrom(r);
    } else {
        removeFrom(regions_[RegionIndex(region)]);
    }
}

void BlockedFolders::UnblockAll() {
    ScopedLock lock(lock_);
    ClearRegions();
}

std::vector<BlockedFolders::SnapshotEntry> BlockedFolders::Snapshot(BlockRegion region) {
    // Only validates the region, discarding the index, so a bad value raises before the lock is
    // taken.
    if (region != BlockAllRegions) RegionIndex(region);
    ScopedLock lock(lock_);
    std::vector<SnapshotEntry> result;
    // Regions are walked in number order and each list in insertion order. The stored
    // this-folder-only flag is inverted into includeSubfolders.
    for (int r = BlockMusic; r <= BlockFavourites; ++r) {
        if (region != BlockAllRegions && region != r) continue;
        for (const Entry& e : regions_[static_cast<size_t>(r) - 1])
            result.push_back(SnapshotEntry{e.path, static_cast<BlockRegion>(r), e.added, !e.thisFolderOnly});
    }
    return result;
}

bool BlockedFolders::IsBlocked(std::wstring_view path, BlockRegion region, bool pathIsFolder) const {
    // An empty region answers no at once. Region 0 raises here through RegionIndex.
    if (BlocksNothing(region)) return false;
    const Region& list = regions_[RegionIndex(region)];
    std::wstring_view s = path;
    // A file is judged by its folder: s is cut to the length FolderLength reports. A drive root is
    // kept whole.
    if (!pathIsFolder && !System::PathUtil::IsDriveRoot(path))
        s = path.substr(0, static_cast<size_t>(System::PathUtil::FolderLength(path)));
    for (const Entry& e : list) {
        // A blocked drive root ("C:\") covers everything on the drive: the prefix rule of
        // IsSameOrBelow accepts a folder that itself ends with the backslash.
        if (!System::PathUtil::IsSameOrBelow(s, e.path)) continue;
        // A this-folder-only entry matches only when s is the entry itself. For entry "C:\A" and
        // file "C:\A\B\y.txt", s is "C:\A\B", which is longer, so the entry is skipped.
        if (s.size() != e.path.size() && e.thisFolderOnly) continue;
        const auto download = std::find_if(downloadFolders_.begin(), downloadFolders_.end(),
                                           [&](const std::wstring& d) { return System::PathUtil::IsSameOrBelow(s, d); });
        // The path is blocked unless s is exactly a download folder, so anything in a subfolder of
        // the download folder is still blocked.
        if (download == downloadFolders_.end() || s.size() != download->size()) return true;
        // Files directly in the download folder stay visible unless that folder itself is listed.
        const bool downloadListed =
            std::any_of(list.begin(), list.end(), [&](const Entry& other) { return other.path == *download; });
        // Listing needs the exact same string, case included, so an entry "C:\a\dl" does not hide
        // the files directly in "C:\A\Dl".
        if (downloadListed) return true;
    }
    return false;
}

void BlockedFolders::LoadDownloadFolders() { LoadDownloadFolders(HKEY_CURRENT_USER); }

void BlockedFolders::LoadDownloadFolders(HKEY root) {
    std::wstring folder;
    RegistryKey key;
    DWORD type = 0;
    DWORD bytes = 0;
    // The first query only learns the type and size. The value must be REG_SZ and longer than 3
    // bytes, which rules out an empty string stored with its 2-byte terminator.
    if (key.OpenForReading(root, kKazaaKey) == ERROR_SUCCESS &&
        RegQueryValueExW(key.Get(), L"DownloadDir", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        type == REG_SZ && bytes > 3) {
        // One wide character per two bytes, plus one more, so the copy always has a zero to stop
        // at even when the stored data has none.
        std::wstring value(bytes / 2 + 1, L'\0');
        DWORD got = bytes;
        if (RegQueryValueExW(key.Get(), L"DownloadDir", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got) ==
                ERROR_SUCCESS &&
            type == REG_SZ) {
            // The stored string need not end with a zero; it ends at the first one or at its size.
            value.resize(std::min<size_t>(got / 2, value.size()));
            value.resize(wcsnlen(value.c_str(), value.size()));
            folder = value;
        }
    }
    // The long form is resolved before locking, so the lock is held only while the list is
    // swapped. A missing, mistyped or unreadable value leaves the list empty.
    if (!folder.empty()) System::PathUtil::ToLongPath(folder);
    ScopedLock lock(lock_);
    downloadFolders_.clear();
    if (!folder.empty()) downloadFolders_.push_back(folder);
}

std::vector<std::wstring> BlockedFolders::DownloadFolders() {
    ScopedLock lock(lock_);
    return downloadFolders_;
}

bool BlockedFolders::Parse(const BYTE* data, size_t size) {
    // A file shorter than the 36-byte header fails before anything is read.
    if (size < kHeaderSize) return false;
    ByteReader header(data, size, 0);
    const uint32_t version = header.U32();
    const uint32_t checksum = header.U32();
    if (version < 1 || version > kVersion) return false;
    // Only version 5 carries a checksum; older versions are accepted without one.
    if (version == kVersion && DB::Checksum(data + kChecksumStart, size - kChecksumStart) != checksum) return false;

    const DWORD now = Now();
    // Versions 1 to 3 hold eight regions, so favourites stays empty for them.
    const int regionCount = version < 4 ? 8 : kBlockRegionCount;
    ByteReader in(data, size, kHeaderSize);
    for (int r = 0; r < regionCount; ++r) {
        const uint32_t count = in.U32();
        // A count that the remaining bytes cannot hold, even at the smallest entry size, fails
        // before the loop. A count such as 0xFFFFFFFF therefore does no work.
        if (!in.CanHold(count, MinEntryBytes(version))) return false;
        for (uint32_t i = 0; i < count && in.Ok(); ++i) {
            Entry e;
            size_t length = 0;
            // Version 1 has no flag, so thisFolderOnly stays false and these entries block their
            // subfolders too.
            if (version == 1) {
                length = in.U32();
                e.added = now;
            } else {
                length = in.U16();
                e.thisFolderOnly = in.U8() != 0;
                e.added = version == 2 ? now : in.U32();
            }
            e.path = in.Chars(length);
            // Parse appends to regions_ and relies on Load having cleared it. An entry whose read
            // failed is dropped, and the check below then fails the whole file.
            if (in.Ok()) regions_[static_cast<size_t>(r)].push_back(std::move(e));
        }
        if (!in.Ok()) return false;
    }
    return true;
}

bool BlockedFolders::Load(const std::wstring& path) {
    ScopedLock lock(lock_);
    filePath_ = path;
    ClearRegions();
    // The lock is held through the whole read, and the regions are cleared first so that Parse
    // appends into empty lists.
    const bool ok = ParseFile(path, GENERIC_READ, [this](const BYTE* data, size_t size) { return Parse(data, size); });
    // A failed parse may already have added the regions read before the damage. They are cleared
    // so that a failure leaves nothing behind.
    if (!ok) ClearRegions();
    return ok;
}

std::vector<BYTE> BlockedFolders::FileImage() {
    ScopedLock lock(lock_);
    // out starts with the 36 header bytes. The version is put in after the body, and the checksum
    // is sealed last because it covers every byte from offset 8 to the end.
    ByteWriter out(kHeaderSize);
    for (const Region& list : regions_) {
        out.U32(static_cast<uint32_t>(list.size()));
        for (const Entry& e : list) {
            // The length fits 16 bits for any path added through Block, which refuses longer ones.
            out.U16(static_cast<uint16_t>(e.path.size()));
            out.U8(e.thisFolderOnly ? 1 : 0);
            out.U32(e.added);
            out.Chars(e.path);
        }
    }
    out.PutU32At(0, kVersion);
    out.SealChecksum(kChecksumOffset, kChecksumStart);
    return std::move(out.Bytes());
}

void BlockedFolders::Save(const TempStreamOpener& open) {
    std::wstring path;
    {
        // The path is copied under the lock, and the lock is released before FileImage, which
        // takes it again itself. The file write then runs outside the lock.
        ScopedLock lock(lock_);
        path = filePath_;
    }
    if (path.empty())
        QOR_RAISE(System::ModuleNone, new System::Exception(L"BlockedFolders.Save: no file was loaded.", 0));
    ReplaceFileContents(path, FileImage(), open);
}

}  // namespace QOR40Lib::UserData
