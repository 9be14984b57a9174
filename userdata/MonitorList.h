// The search monitor list: the most recent file-system changes that the change monitor
// reports, oldest first, at most 5000 entries. Kept in ml.db.
//
// ml.db (little-endian integers; a string is a u32 byte count and that many bytes of UTF-16LE
// without terminator):
//
//   offset  size  content
//   0       4     version: 2 (version 1 files, without checksum, are still read)
//   4       4     checksum (DB::Checksum) of the bytes from offset 8 to the end (version 2 only)
//   8       4     number of entries (a larger count than 5000 is cut to 5000)
//   12      32    zero
//   44      ...   entries, each 21 bytes plus the strings:
//                   folder (string), name (string), size u32 (KB), modified u32, kind u8,
//                   created u32
//
// Thread safety: none of its own. Read and changed on the window thread under the main
// window's list lock (UserLists::Lock), which the delivery of change events also takes.
#pragma once

#include "BlockedFolders.h"
#include "ItemRef.h"
#include "ListFile.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::UserData {

struct MonitorEntry {
    std::wstring name;
    std::wstring folder;
    uint32_t size = 0;      // KB
    uint32_t modified = 0;  // seconds since 1970 UTC
    uint32_t created = 0;
    uint8_t kind = 1;       // 1 file, 2 folder; 0 marks the entry for removal
    int32_t icon = -1;      // cached by the display, not stored
};

class MonitorList {
public:
    static constexpr uint32_t kFileVersion = 2;
    static constexpr size_t kMaxEntries = 5000;
    static constexpr size_t kMaxShownRows = 100;

    explicit MonitorList(BlockedFolders& blocked);
    MonitorList(const MonitorList&) = delete;
    MonitorList& operator=(const MonitorList&) = delete;

    // Replaces the list by the file's content (created empty when missing) and remembers the
    // path for Save. A damaged or unreadable file leaves the list empty and returns false.
    // Entries in folders blocked for the monitor list are dropped.
    bool Load(const std::wstring& path);
    // Writes version 2 to the path given to Load through a temporary file; raises when the file
    // cannot be written (the old file then stays as it was) and when Load was never called.
    void Save(const TempStreamOpener& open = {});

    // Removes an entry with the same name and folder and appends the item as the newest entry;
    // beyond 5000 entries the oldest goes. Returns the new entry.
    MonitorEntry& Add(const ItemRef& item);
    // Marks the entry with this name and folder; for a removed folder (isFolder, with its full
    // path folderPath) also every entry in that folder or below it.
    void MarkRemoved(std::wstring_view name, std::wstring_view folder, bool isFolder, std::wstring_view folderPath);
    void Compact();
    // Gives every entry in oldFolder or below it the new folder path with the rest kept.
    void RenameFolder(std::wstring_view oldFolder, std::wstring_view newFolder);
    // Marks every entry whose path is blocked for the monitor list; the caller compacts.
    void PurgeBlocked();
    int Find(std::wstring_view name, std::wstring_view folder) const;
    void Clear() { entries_.clear(); }

    size_t Count() const { return entries_.size(); }
    MonitorEntry& Entry(size_t index) { return entries_[index]; }
    const MonitorEntry& Entry(size_t index) const { return entries_[index]; }

    // The display: min(entries, 100) rows, the newest entry first.
    size_t ShownRows() const { return entries_.size() < kMaxShownRows ? entries_.size() : kMaxShownRows; }
    size_t EntryOfRow(size_t row) const { return entries_.size() - 1 - row; }
    MonitorEntry& Row(size_t row) { return entries_[EntryOfRow(row)]; }

    std::vector<BYTE> FileImage() const;

private:
    bool Parse(const BYTE* data, size_t size);
    bool IsBlocked(const MonitorEntry& entry) const;

    BlockedFolders& blocked_;
    std::deque<MonitorEntry> entries_;
    std::wstring filePath_;
};

}  // namespace QOR40Lib::UserData
