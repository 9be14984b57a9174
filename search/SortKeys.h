// Sort keys of texts, compared bytewise, ordering exactly as CompareStringW (user default
// locale, NORM_IGNORECASE) orders the texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace QOR40Lib::Search {

// count texts as CompareStringW orders them: order[k] is the index of the k-th text (texts
// that compare equal keep their index order), rank[i] the place of text i, equal for texts that
// compare equal. Each text's key is made once and only its first 16 bytes and its length are
// kept; the full keys are made again only for texts whose first 16 key bytes tie.
struct TextOrdering {
    std::vector<uint32_t> order;
    std::vector<uint32_t> rank;
};
TextOrdering OrderTexts(size_t count, const std::function<std::wstring_view(size_t)>& text);

class SortKeys {
public:
    // Adds the key of text and returns its number (0, 1, ...). Raises std::bad_alloc when
    // memory runs out.
    uint32_t Add(std::wstring_view text);

    // <0, 0 or >0 as CompareStringW orders the two texts.
    int Compare(uint32_t a, uint32_t b) const;

    size_t Count() const { return keys_.size(); }

private:
    uint8_t* Allocate(size_t bytes);

    // Each key is stored as a 4-byte length followed by the key's bytes.
    std::vector<const uint8_t*> keys_;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    size_t blockUsed_ = 0;
    size_t blockSize_ = 0;
};

}  // namespace QOR40Lib::Search
