// Sort keys of texts, compared bytewise, ordering exactly as CompareStringW (user default
// locale, NORM_IGNORECASE) orders the texts: the keys are those of LCMapStringW with
// LCMAP_SORTKEY | NORM_IGNORECASE.
//
// Fast path for large sorts: the key of a text made only of the printable ASCII characters
// that carry a two-byte primary weight and nothing else is the concatenation of those weights
// followed by a fixed tail. The weights and the tail are read from LCMapStringW once per
// process and checked on every character, every pair and every three letters (which also
// catches the locales whose letters contract); any mismatch turns the fast path off for good.
// The characters that sort as word separators (hyphen, apostrophe) have no primary weight: the
// key lists each with its place after the tail's separators. They are learnt and checked the
// same way (alone, repeated, around and between every other character); a mismatch leaves
// texts with them to LCMapStringW. A key made by the fast path is therefore byte for byte the
// one LCMapStringW makes.
#pragma once

#include "RecycledMemory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace QOR40Lib::Search {

// Collects the keys of texts for comparing them.
class SortKeys {
public:
    explicit SortKeys(bool asciiFastPath = false) : fastPath_(asciiFastPath) {}

    // Adds the key of text and returns its number (0, 1, ...). Raises std::bad_alloc when
    // memory runs out.
    uint32_t Add(std::wstring_view text);
    // <0, 0 or >0 as CompareStringW orders the two texts.
    int Compare(uint32_t a, uint32_t b) const;
    // The key's bytes, for tests.
    std::vector<uint8_t> Key(uint32_t number) const;

    size_t Count() const { return keys_.size(); }
    // Forgets every key; the memory is kept for the next ones.
    void Clear();

private:
    uint8_t* Allocate(size_t bytes);

    bool fastPath_;
    // Each key is stored as a 4-byte length followed by the key's bytes.
    std::vector<const uint8_t*> keys_;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    std::vector<size_t> blockSizes_;
    size_t block_ = 0;  // the block being filled
    size_t blockUsed_ = 0;
};

// Whether the ASCII fast path passed its checks in this process (runs them on first use).
bool AsciiSortKeysVerified();

// count texts as CompareStringW orders them: order[k] is the index of the k-th text (texts
// that compare equal keep their index order); with wantRank, rank[i] is the place of text i,
// equal for texts that compare equal. Only the first 28 bytes and the length of each key are
// kept; full keys are made again only for runs of texts whose first 28 key bytes tie. More than
// 2^26 texts raise std::bad_alloc. The order keeps the capacity of the sort's buffer (32 bytes
// a text) until it is released.
struct TextOrdering {
    std::vector<uint32_t, RecycledAllocator<uint32_t>> order;
    std::vector<uint32_t, RecycledAllocator<uint32_t>> rank;
};
// prefetch, when given, is told which texts will be read soon: prefetch(i, 0) ahead of
// prefetch(i, 1), both before text(i), for a caller whose texts lie behind two pointers.
TextOrdering OrderTexts(size_t count, const std::function<std::wstring_view(size_t)>& text, bool wantRank,
                        const std::function<void(size_t, int)>& prefetch = {});

}  // namespace QOR40Lib::Search
