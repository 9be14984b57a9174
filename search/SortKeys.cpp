#include "SortKeys.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace QOR40Lib::Search {

namespace {

constexpr size_t kFirstBlockSize = 4096;
constexpr size_t kBlockSize = 1 << 20;
constexpr DWORD kKeyFlags = LCMAP_SORTKEY | NORM_IGNORECASE;

}  // namespace

namespace {

// The key of text into local (1024 bytes) or, when longer, into large; returns its bytes and
// sets length.
const uint8_t* MakeKey(std::wstring_view text, uint8_t* local, int localSize, std::unique_ptr<uint8_t[]>& large,
                       int& length) {
    length = 0;
    const int textLength = static_cast<int>(text.size());
    if (textLength == 0) return local;
    length = LCMapStringW(LOCALE_USER_DEFAULT, kKeyFlags, text.data(), textLength, reinterpret_cast<LPWSTR>(local),
                          localSize);
    if (length != 0) return local;
    const int needed = LCMapStringW(LOCALE_USER_DEFAULT, kKeyFlags, text.data(), textLength, nullptr, 0);
    if (needed <= 0) return local;
    large = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(needed));
    length = LCMapStringW(LOCALE_USER_DEFAULT, kKeyFlags, text.data(), textLength, reinterpret_cast<LPWSTR>(large.get()),
                          needed);
    return large.get();
}

uint64_t BigEndian(const uint8_t* bytes) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | bytes[i];
    return v;
}

constexpr uint32_t kPrefixBytes = 16;

// A key's first 16 bytes (zero padded) as two integers, and its length up to 17: keys of at
// most 16 bytes are wholly described, longer ones tie on (hi, lo, 17) and need their full key.
struct KeyPrefix {
    uint64_t hi;
    uint64_t lo;
    uint32_t length;
    uint32_t index;
};

bool PrefixLess(const KeyPrefix& a, const KeyPrefix& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    return a.length < b.length;
}

}  // namespace

TextOrdering OrderTexts(size_t count, const std::function<std::wstring_view(size_t)>& text) {
    std::vector<KeyPrefix> prefixes(count);
    uint8_t local[1024];
    std::unique_ptr<uint8_t[]> large;
    for (size_t i = 0; i < count; ++i) {
        int length = 0;
        const uint8_t* key = MakeKey(text(i), local, sizeof(local), large, length);
        uint8_t padded[kPrefixBytes] = {};
        std::memcpy(padded, key, std::min<size_t>(static_cast<size_t>(length), kPrefixBytes));
        prefixes[i] = KeyPrefix{BigEndian(padded), BigEndian(padded + 8),
                                std::min(static_cast<uint32_t>(length), kPrefixBytes + 1), static_cast<uint32_t>(i)};
    }
    std::stable_sort(prefixes.begin(), prefixes.end(), PrefixLess);

    TextOrdering result;
    result.order.resize(count);
    result.rank.resize(count);
    for (size_t i = 0; i < count; ++i) result.order[i] = prefixes[i].index;
    uint32_t rank = 0;
    for (size_t start = 0; start < count; ++rank) {
        size_t end = start + 1;
        while (end < count && !PrefixLess(prefixes[start], prefixes[end])) ++end;
        if (end - start == 1 || prefixes[start].length <= kPrefixBytes) {
            for (size_t k = start; k < end; ++k) result.rank[result.order[k]] = rank;
        } else {
            // The first 16 key bytes tie: order the run by the full keys.
            SortKeys keys;
            for (size_t k = start; k < end; ++k) keys.Add(text(result.order[k]));
            std::vector<uint32_t> run(end - start);
            for (size_t k = 0; k < run.size(); ++k) run[k] = static_cast<uint32_t>(k);
            std::stable_sort(run.begin(), run.end(), [&](uint32_t a, uint32_t b) { return keys.Compare(a, b) < 0; });
            std::vector<uint32_t> sorted(run.size());
            for (size_t k = 0; k < run.size(); ++k) sorted[k] = result.order[start + run[k]];
            for (size_t k = 0; k < run.size(); ++k) {
                if (k > 0 && keys.Compare(run[k - 1], run[k]) != 0) ++rank;
                result.order[start + k] = sorted[k];
                result.rank[sorted[k]] = rank;
            }
        }
        start = end;
    }
    return result;
}

// Blocks grow from 4 KB to 1 MB, so that the few keys of a tie run cost little memory.
uint8_t* SortKeys::Allocate(size_t bytes) {
    if (blocks_.empty() || blockUsed_ + bytes > blockSize_) {
        blockSize_ = std::max(bytes, std::min(blocks_.empty() ? kFirstBlockSize : blockSize_ * 2, kBlockSize));
        blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(blockSize_));
        blockUsed_ = 0;
    }
    uint8_t* p = blocks_.back().get() + blockUsed_;
    blockUsed_ += bytes;
    return p;
}

uint32_t SortKeys::Add(std::wstring_view text) {
    uint8_t local[1024];
    std::unique_ptr<uint8_t[]> large;
    int length = 0;
    const uint8_t* key = MakeKey(text, local, sizeof(local), large, length);
    const uint32_t bytes = static_cast<uint32_t>(std::max(length, 0));
    uint8_t* stored = Allocate(sizeof(uint32_t) + bytes);
    std::memcpy(stored, &bytes, sizeof(bytes));
    std::memcpy(stored + sizeof(bytes), key, bytes);
    keys_.push_back(stored);
    return static_cast<uint32_t>(keys_.size() - 1);
}

int SortKeys::Compare(uint32_t a, uint32_t b) const {
    const uint8_t* ka = keys_[a];
    const uint8_t* kb = keys_[b];
    uint32_t la;
    uint32_t lb;
    std::memcpy(&la, ka, sizeof(la));
    std::memcpy(&lb, kb, sizeof(lb));
    const int c = std::memcmp(ka + sizeof(la), kb + sizeof(lb), std::min(la, lb));
    if (c != 0) return c;
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

}  // namespace QOR40Lib::Search
