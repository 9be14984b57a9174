// The user's blocked folders: one list per region, kept in bfolders.db.
//
// bfolders.db (little-endian integers):
//
//   offset  size  content
//   0       4     version: 5 (files of versions 1 to 4 are still read)
//   4       4     checksum (DB::Checksum) of the bytes from offset 8 to the end (version 5)
//   8       28    zero
//   36      ...   regions 1 to 9 in order (1 to 8 for versions 1 to 3), each:
//                   u32 entry count, then per entry
//                     version 1:    u32 length, length UTF-16LE characters
//                     version 2:    u16 length, u8 this-folder-only, characters
//                     versions 3-5: u16 length, u8 this-folder-only, u32 added, characters
//
// Entries of versions 1 and 2 get the load time as their added time; version 1 entries block
// their subfolders too.
//
// Thread safety: every operation takes the store's lock except IsBlocked, whose caller holds
// the lock (Lock()) for as long as it relies on the answer. The lock comes first in the
// program's lock order, before the search cache's host and volume locks.
#pragma once

#include "ListFile.h"
#include "Sync.h"

#include <windows.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::UserData {

// The nine regions with a list of their own; 0 stands for all of them where accepted.
enum BlockRegion : int {
    BlockAllRegions = 0,
    BlockMusic = 1,
    BlockVideo = 2,
    BlockPictures = 3,
    BlockPrograms = 4,
    BlockDocuments = 5,
    BlockDownloads = 6,
    BlockCustomSearch = 7,
    BlockMonitorList = 8,
    BlockFavourites = 9,
};

constexpr int kBlockRegionCount = 9;

class BlockedFolders {
public:
    struct Entry {
        std::wstring path;
        bool thisFolderOnly = false;
        DWORD added = 0;  // seconds since 1970 UTC
    };

    struct SnapshotEntry {
        std::wstring path;
        BlockRegion region = BlockAllRegions;
        DWORD added = 0;
        bool includeSubfolders = true;
    };

    BlockedFolders() = default;
    BlockedFolders(const BlockedFolders&) = delete;
    BlockedFolders& operator=(const BlockedFolders&) = delete;

    System::CriticalSection& Lock() { return lock_; }

    // Blocks path in region (1 to 9). A path already in the region (case ignored) only has its
    // this-folder-only flag updated. Paths longer than 65535 characters cannot be stored and
    // raise an Exception.
    void Block(std::wstring_view path, BlockRegion region, bool includeSubfolders);
    // Removes every entry with this path (case ignored) from region, or from all regions for 0.
    void Unblock(std::wstring_view path, BlockRegion region);
    void UnblockAll();
    // The entries of region, or of all regions for 0, in region order and blocking order.
    std::vector<SnapshotEntry> Snapshot(BlockRegion region);

    // Whether path is hidden in region (1 to 9). A file is judged by the folder it is in unless
    // pathIsFolder is set or the path is a drive root. The caller holds Lock().
    bool IsBlocked(std::wstring_view path, BlockRegion region, bool pathIsFolder) const;
    // Whether region (1 to 9) has no entries, so that IsBlocked answers no for every path. The
    // caller holds Lock().
    bool BlocksNothing(BlockRegion region) const { return regions_[RegionIndex(region)].empty(); }

    // Replaces the download folders by the "DownloadDir" of the Kazaa client under
    // HKEY_CURRENT_USER (none when it is absent).
    void LoadDownloadFolders();
    // The same, reading "Software\Kazaa\LocalContent" below the given root key.
    void LoadDownloadFolders(HKEY root);
    std::vector<std::wstring> DownloadFolders();

    // Replaces the lists by the content of the file (created empty when missing) and remembers
    // the path for Save. A damaged or unreadable file empties every region and returns false.
    bool Load(const std::wstring& path);
    // Writes the lists to the path given to Load, in version 5, through a temporary file that
    // replaces the old one in one step; raises Win32Exception when the file cannot be written
    // (the old file then stays as it was), and an Exception when Load was never called.
    void Save(const TempStreamOpener& open = {});
    // The file image Save writes.
    std::vector<BYTE> FileImage();

private:
    using Region = std::vector<Entry>;

    // Index of a region 1 to 9 in regions_; raises for any other value.
    static size_t RegionIndex(BlockRegion region);
    bool Parse(const BYTE* data, size_t size);
    void ClearRegions();

    System::CriticalSection lock_;
    std::array<Region, kBlockRegionCount> regions_;  // guarded by lock_
    std::vector<std::wstring> downloadFolders_;      // guarded by lock_
    std::wstring filePath_;                          // guarded by lock_
};

}  // namespace QOR40Lib::UserData
