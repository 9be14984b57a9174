// The launch history: which item the user last opened for which search text, one entry per
// text, at most 500 entries in order of addition. Text, folder and name are kept upper-cased
// (UpperCaseTable); the text is the key, compared exactly. Kept in lh.db.
//
// lh.db (little-endian integers; a string is a u32 byte count and that many bytes of UTF-16LE
// without terminator):
//
//   offset  size  content
//   0       4     zero
//   4       4     number of entries (version 0 files)
//   8       4     version: 1 (0 for the older files)
//   12      4     checksum (DB::Checksum) of the bytes from offset 16 to the end (version 1)
//   16      4     number of entries (version 1)
//   20      20    zero
//   40      ...   entries: search text, folder, name (three strings)
//
// Thread safety: none of its own; used on the window thread only (the search start reads it).
#pragma once

#include "ListFile.h"

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace QOR40Lib::UserData {

struct LaunchEntry {
    std::wstring text;    // upper case
    std::wstring folder;  // upper case
    std::wstring name;    // upper case
};

class LaunchHistory {
public:
    static constexpr uint32_t kFileVersion = 1;
    static constexpr size_t kMaxEntries = 500;
    static constexpr unsigned kSaveEvery = 5;

    LaunchHistory() = default;
    LaunchHistory(const LaunchHistory&) = delete;
    LaunchHistory& operator=(const LaunchHistory&) = delete;

    // Replaces the history by the file's content (created empty when missing) and remembers the
    // path for Save. A damaged file, or one of an unknown version, leaves the history empty and
    // returns false.
    bool Load(const std::wstring& path);
    // Writes version 1 to the path given to Load through a temporary file; raises when the file
    // cannot be written (the old file then stays as it was) and when Load was never called.
    void Save(const TempStreamOpener& open = {});

    // Remembers that name in folder was opened for text (all upper-cased here). An older entry
    // of the same text is dropped; beyond 500 entries the oldest goes. Every fifth addition
    // saves the file when one was loaded; a failed save is in the error log and is not raised,
    // as opening the item must not fail for it.
    void Add(std::wstring_view text, std::wstring_view folder, std::wstring_view name);
    // The entry whose text equals the given text after upper-casing, or null.
    const LaunchEntry* Find(std::wstring_view text) const;

    size_t Count() const { return entries_.size(); }
    // The entries, oldest first.
    std::vector<LaunchEntry> Entries() const;
    void Clear();

    std::vector<BYTE> FileImage() const;

private:
    void Append(std::wstring_view text, std::wstring_view folder, std::wstring_view name);
    bool Parse(const BYTE* data, size_t size);

    std::list<LaunchEntry> entries_;
    std::unordered_map<std::wstring, std::list<LaunchEntry>::iterator> index_;
    unsigned addsSinceSave_ = 0;
    std::wstring filePath_;
};

}  // namespace QOR40Lib::UserData
