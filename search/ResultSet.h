// The result of one search: a header and the matched items, owned by one object that frees
// everything in one step.
//
// Items, their names and the shared folder paths live in large blocks of the set; the item
// array is a reserved address range committed as it grows, so adding an item never moves the
// others and never copies the array. Deleting the set hands the blocks and the range back to
// RecycledMemory, which keeps them, already touched, for the next sets for a while.
//
// Not thread-safe: one thread owns a set at a time (the search thread until it posts it, the
// receiver afterwards).
#pragma once

#include "Rank.h"
#include "SearchRequest.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Search {

// One matched file or folder, independent of the cache once made.
struct ResultItem {
    const wchar_t* name;    // as stored, zero-terminated
    const wchar_t* folder;  // full path of the folder, shared by the items of one name list
    uint32_t size;          // KB: file size, or a folder's folder size
    uint32_t modified;      // files: last-write time, seconds since 1970 UTC
    uint32_t created;       // files: creation time
    RankWeight rank;        // custom searches and categories only
    uint16_t nameLength;
    ItemKind kind;
};

class ResultSet {
public:
    // Raises "VirtualAlloc failed." when the item array's address range cannot be had.
    ResultSet();
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;
    ~ResultSet();

    // A zero-terminated copy of text in the set's memory.
    const wchar_t* CopyText(std::wstring_view source);
    // The same for count code units at an address that may be unaligned.
    const wchar_t* CopyUnits(const void* units, size_t count);
    // Appends an item; name and folder must already be the set's copies (CopyText).
    ResultItem* Add(const ResultItem& item);

    // Takes the items at the given indexes (ascending, each below Count()) out of the set; the
    // others keep their order. The items' memory stays with the set.
    void Remove(const std::vector<size_t>& indexes);

    size_t Count() const { return count_; }
    ResultItem** Items() { return items_; }
    ResultItem* const* Items() const { return items_; }
    ResultItem* At(size_t index) const { return items_[index]; }

    // Moves other's items after this set's, with the memory they live in; other's total size
    // is added and its remembered item taken when this set has none. other is left empty, its
    // item array without committed pages. Raises std::bad_alloc when the array cannot grow (the
    // items moved so far stay).
    void Append(ResultSet& other);

    // For items added in runs, the last run first: puts the runs in order, each run's items
    // keeping theirs. runEnds holds where each run ends, in the order the runs were added,
    // ascending, the last one Count().
    void ReverseRunOrder(const std::vector<size_t>& runEnds);

    // Decommits the part of the item array beyond the items (a recycled array may come with
    // more pages committed than this set needs), so a small set shown for long holds no more.
    void ReleaseSpareArray();

    // Bytes of memory the set holds (committed array and blocks).
    size_t MemoryBytes() const;

    DWORD elapsed = 0;  // milliseconds of walk and sort
    std::wstring text;  // the display text, or the browsed folder's stored path
    ResultItem* rememberedItem = nullptr;
    ResultItem* focusItem = nullptr;
    SearchMode kind = ModeCancel;
    DWORD generation = 0;
    bool folderFound = false;
    uint32_t totalSize = 0;  // KB, 32-bit wrap-around
    int16_t sortOrder = SortNone;
    DWORD flags = 0;

private:
    void* Allocate(size_t bytes, size_t alignment);
    void GrowArray();

    struct Block {
        void* base;
        size_t size;
    };
    std::vector<Block> blocks_;  // every block, to hand back
    BYTE* block_ = nullptr;      // the block being filled
    size_t blockUsed_ = 0;
    size_t blockSize_ = 0;
    size_t heapBytes_ = 0;

    ResultItem** items_ = nullptr;  // reserved range
    size_t count_ = 0;
    size_t committed_ = 0;          // bytes committed at items_
    size_t reserved_ = 0;
};

}  // namespace QOR40Lib::Search
