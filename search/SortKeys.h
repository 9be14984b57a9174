// Sort keys of texts, compared bytewise, ordering exactly as CompareStringW (user default
// locale, NORM_IGNORECASE) orders the texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace QOR40Lib::Search {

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
