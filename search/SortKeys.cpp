#include "SortKeys.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace QOR40Lib::Search {

namespace {

constexpr size_t kBlockSize = 1 << 20;
constexpr DWORD kKeyFlags = LCMAP_SORTKEY | NORM_IGNORECASE;

}  // namespace

uint8_t* SortKeys::Allocate(size_t bytes) {
    if (blocks_.empty() || blockUsed_ + bytes > blockSize_) {
        blockSize_ = std::max(bytes, kBlockSize);
        blocks_.push_back(std::make_unique<uint8_t[]>(blockSize_));
        blockUsed_ = 0;
    }
    uint8_t* p = blocks_.back().get() + blockUsed_;
    blockUsed_ += bytes;
    return p;
}

uint32_t SortKeys::Add(std::wstring_view text) {
    uint8_t local[1024];
    const int textLength = static_cast<int>(text.size());
    int length = 0;
    std::unique_ptr<uint8_t[]> large;
    const uint8_t* key = local;
    if (textLength > 0) {
        length = LCMapStringW(LOCALE_USER_DEFAULT, kKeyFlags, text.data(), textLength,
                              reinterpret_cast<LPWSTR>(local), sizeof(local));
        if (length == 0) {
            // Longer than the local buffer: ask for the size, then map into a buffer of that size.
            const int needed = LCMapStringW(LOCALE_USER_DEFAULT, kKeyFlags, text.data(), textLength, nullptr, 0);
            if (needed > 0) {
                large = std::make_unique<uint8_t[]>(static_cast<size_t>(needed));
                length = LCMapStringW(LOCALE_USER_DEFAULT, kKeyFlags, text.data(), textLength,
                                      reinterpret_cast<LPWSTR>(large.get()), needed);
                key = large.get();
            }
        }
    }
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
