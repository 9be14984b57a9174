// My favourites: every item the user opens, ranked by recent and frequent use, with pinned
// items kept for good and old items forgotten per category. Kept in picks.db.
//
// picks.db (little-endian integers; a string is a u32 byte count and that many bytes of
// UTF-16LE without terminator):
//
//   offset  size  content
//   0       4     version: 6 (versions 4 and 5 are still read)
//   4       4     checksum (DB::Checksum) of the bytes from offset 8 to the end (version 6 only)
//   8       4     number of entries
//   12      4     the use counter
//   16      32    zero
//   48      ...   entries, each 38 bytes plus the strings:
//                   folder (string), name (string), size u32 (KB), modified u32, kind u8,
//                   flags u8, added u32, first use u32, last use u32, uses u32, position u32
//
// Version 4 files get the default position key for every record that is not pinned. The
// created time is not stored: a loaded record's created time is its modified time.
//
// Thread safety: none of its own. The list is used on the window thread; changes are made under
// the main window's list lock (UserLists::Lock). Blocked-folder checks take the blocked-folder
// store's lock for each check.
#pragma once

#include "BlockedFolders.h"
#include "Clock.h"
#include "ItemRef.h"
#include "ListFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::UserData {

// Flags of a favourites record. A record with flags 0 is marked for removal.
enum FavouriteFlag : uint8_t {
    FavPinned = 0x01,
    FavMedia = 0x02,
    FavProgram = 0x04,
    FavFolder = 0x08,
    FavDriveRoot = 0x10,
    FavOtherFile = 0x20,
    FavPlacedByHand = 0x40,
};

struct FavouriteRecord {
    std::wstring name;
    std::wstring folder;
    uint32_t size = 0;          // KB
    uint32_t modified = 0;      // seconds since 1970 UTC
    uint32_t created = 0;       // not stored in the file
    uint8_t kind = 1;           // 1 file, 2 folder
    uint8_t flags = 0;          // FavouriteFlag bits; 0 marks the record for removal
    uint32_t added = 0;         // seconds since 1970 UTC
    uint32_t firstUse = 0;      // use counter when the item entered the list
    uint32_t lastUse = 0;       // use counter at the latest use
    uint32_t uses = 0;
    uint32_t position = 0;      // order key within the group
    uint32_t recencyRank = 0;   // 1 = most recently used; computed by Prune, not stored
    int32_t icon = -1;          // cached by the display, not stored
};

// The category flag an item gets when it enters the list.
uint8_t FavouriteCategory(const ItemRef& item);
// Display group: pinned 1, drive 2, program 3, other file 4, media 5, folder 6.
int FavouriteGroup(const FavouriteRecord& record);

class Favourites {
public:
    static constexpr uint32_t kFileVersion = 6;

    // blocked: the store whose region 9 hides items; clock: the time of "added" and of Prune.
    explicit Favourites(BlockedFolders& blocked, const Cache::Clock& clock = Cache::Clock::System());
    Favourites(const Favourites&) = delete;
    Favourites& operator=(const Favourites&) = delete;

    // Replaces the list by the file's content (created empty when missing) and remembers the
    // path for Save. A damaged or unreadable file leaves the list empty (and the use counter at
    // 1) and returns false. Records in folders blocked for the favourites are dropped.
    bool Load(const std::wstring& path);
    // Writes the list to the path given to Load (version 6) through a temporary file; raises
    // when the file cannot be written (the old file then stays as it was) and when Load was
    // never called.
    void Save(const TempStreamOpener& open = {});

    // Records that the item was opened. Returns its index (after sorting when resort is set),
    // or -1, changing nothing, when the item lies in a folder blocked for the favourites.
    int Use(const ItemRef& item, bool resort);
    // Index operations ignore an index outside the list (-1 included).
    void Pin(int index);
    void Unpin(int index);
    // Moves the record at index within its group before the record at target, or below the
    // whole group for target -1. The list must be in display order; the caller re-sorts.
    void MoveBefore(int index, int target);
    // Marks the record for removal (flags 0); Compact removes the marked records.
    void Remove(int index);
    void Compact();
    void Clear();
    // Forgets old records per category; returns whether any record was marked (and removed when
    // compact is set). Always leaves the list in display order.
    bool Prune(bool compact);
    // Marks every record whose path is blocked for the favourites; the caller compacts.
    void PurgeBlocked();
    // Gives every record in oldFolder or below it the new folder path with the rest kept.
    void RenameFolder(std::wstring_view oldFolder, std::wstring_view newFolder);
    // Display order: the higher group first, then position key ascending (stable).
    void Sort();
    int Find(std::wstring_view name, std::wstring_view folder) const;

    size_t Count() const { return records_.size(); }
    FavouriteRecord& Record(size_t index) { return records_[index]; }
    const FavouriteRecord& Record(size_t index) const { return records_[index]; }
    uint32_t UseCounter() const { return useCounter_; }

    // The file image Save writes.
    std::vector<BYTE> FileImage() const;

private:
    bool Parse(const BYTE* data, size_t size);
    // Indexes of the records in display order, and the reordering of the records into it.
    std::vector<size_t> DisplayOrder() const;
    void Arrange(const std::vector<size_t>& order);
    bool IsBlocked(std::wstring_view folder, std::wstring_view name) const;
    uint32_t DefaultPosition(const FavouriteRecord& record) const;
    bool ValidIndex(int index) const { return index >= 0 && static_cast<size_t>(index) < records_.size(); }
    uint32_t Now() const;

    BlockedFolders& blocked_;
    const Cache::Clock& clock_;
    std::vector<FavouriteRecord> records_;
    uint32_t useCounter_ = 1;
    std::wstring filePath_;
};

}  // namespace QOR40Lib::UserData
