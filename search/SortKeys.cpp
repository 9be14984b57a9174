#include "SortKeys.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

namespace QOR40Lib::Search {

namespace {

constexpr DWORD kKeyFlags = LCMAP_SORTKEY | NORM_IGNORECASE;
constexpr size_t kFirstBlockSize = 4096;
constexpr size_t kBlockSize = 1 << 20;
// Sorts of fewer texts never pay for the fast path's checks.
constexpr size_t kFastPathMinimum = 4096;
constexpr size_t kChunkBytes = 16;

// One key: in the local buffer, or in a buffer of its own when longer.
struct KeyBuffer {
    uint8_t local[1024];
    std::unique_ptr<uint8_t[]> large;
    const uint8_t* data = local;
    int length = 0;

    uint8_t* Reserve(size_t bytes) {
        if (bytes <= sizeof(local)) return local;
        large = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        return large.get();
    }
};

void SystemKey(std::wstring_view text, KeyBuffer& key) {
    key.data = key.local;
    key.length = 0;
    const int textLength = static_cast<int>(text.size());
    if (textLength == 0) return;
    key.length = LCMapStringW(LOCALE_USER_DEFAULT, kKeyFlags, text.data(), textLength,
                              reinterpret_cast<LPWSTR>(key.local), sizeof(key.local));
    if (key.length != 0) return;
    const int needed = LCMapStringW(LOCALE_USER_DEFAULT, kKeyFlags, text.data(), textLength, nullptr, 0);
    if (needed <= 0) return;
    uint8_t* out = key.Reserve(static_cast<size_t>(needed));
    key.length = LCMapStringW(LOCALE_USER_DEFAULT, kKeyFlags, text.data(), textLength, reinterpret_cast<LPWSTR>(out),
                              needed);
    key.data = out;
}

// The primary weights of the simple ASCII characters and the tail that follows them; the
// special weights of the ASCII characters that sort as word separators (the hyphen and the
// apostrophe), which the key lists after the tail's separators, each with its place.
class AsciiWeights {
public:
    AsciiWeights() {
        enabled_ = Learn() && CheckPairs() && CheckLetterTriples();
        if (!enabled_ || !CheckSpecials()) std::fill(std::begin(special_), std::end(special_), uint16_t{0});
    }

    bool Enabled() const { return enabled_; }

    // Makes the key of a non-empty text when every code unit is simple or special; false
    // otherwise. The key: the primary weights of the simple units, the tail without its last
    // byte, for each special unit in order 0xFFFF less the number of simple units before it and
    // its weight (big-endian), then the tail's last byte.
    bool Make(std::wstring_view text, KeyBuffer& key) const {
        if (text.empty() || text.size() > kMaxFastText) return false;
        // At most four bytes a unit, the tail, and room for copying the tail as a whole.
        uint8_t* out = key.Reserve(4 * text.size() + 2 * sizeof(tail_));
        uint8_t* at = out;
        size_t specials = 0;
        for (wchar_t c : text) {
            if (c >= 0x80) return false;
            const uint16_t w = weight_[c];
            if (w == 0) {
                if (special_[c] == 0) return false;
                ++specials;
                continue;
            }
            at[0] = static_cast<uint8_t>(w >> 8);
            at[1] = static_cast<uint8_t>(w);
            at += 2;
        }
        std::memcpy(at, tail_, sizeof(tail_));
        at += tailLength_ - 1;
        if (specials != 0) {
            uint32_t before = 0;
            for (wchar_t c : text) {
                if (weight_[c] != 0) {
                    ++before;
                    continue;
                }
                const uint32_t place = 0xFFFF - before;
                *at++ = static_cast<uint8_t>(place >> 8);
                *at++ = static_cast<uint8_t>(place);
                *at++ = static_cast<uint8_t>(special_[c] >> 8);
                *at++ = static_cast<uint8_t>(special_[c]);
            }
            *at = tail_[tailLength_ - 1];
        }
        key.data = out;
        key.length = static_cast<int>(at + 1 - out);
        return true;
    }

private:
    // Names are shorter; the place of a special unit then stays far from wrapping.
    static constexpr size_t kMaxFastText = 1024;

    // Takes the weights from the key of each printable character alone: a key of exactly two
    // weight bytes and the tail of "a" marks a simple character; the tail less its last byte,
    // FF FF, two weight bytes and the tail's last byte a special one.
    bool Learn() {
        KeyBuffer key;
        SystemKey(L"a", key);
        if (key.length < 3 || key.length - 2 > static_cast<int>(sizeof(tail_))) return false;
        tailLength_ = static_cast<size_t>(key.length - 2);
        std::memcpy(tail_, key.data + 2, tailLength_);
        for (wchar_t c = 0x20; c < 0x7F; ++c) {
            SystemKey(std::wstring_view(&c, 1), key);
            if (key.length == static_cast<int>(2 + tailLength_) && key.data[0] > 1 &&
                std::memcmp(key.data + 2, tail_, tailLength_) == 0)
                weight_[c] = static_cast<uint16_t>((key.data[0] << 8) | key.data[1]);
            const uint8_t* special = key.data + tailLength_ - 1;
            if (key.length == static_cast<int>(tailLength_ + 4) && std::memcmp(key.data, tail_, tailLength_ - 1) == 0 &&
                special[0] == 0xFF && special[1] == 0xFF && special[4] == tail_[tailLength_ - 1] &&
                (special[2] | special[3]) != 0)
                special_[c] = static_cast<uint16_t>((special[2] << 8) | special[3]);
        }
        return weight_[L'a'] != 0;
    }

    bool Agrees(std::wstring_view probe) const {
        KeyBuffer made;
        KeyBuffer system;
        if (!Make(probe, made)) return false;
        SystemKey(probe, system);
        return made.length == system.length && std::memcmp(made.data, system.data, static_cast<size_t>(made.length)) == 0;
    }

    bool CheckPairs() const {
        wchar_t pair[2];
        for (wchar_t a = 0x20; a < 0x7F; ++a) {
            if (weight_[a] == 0) continue;
            for (wchar_t b = 0x20; b < 0x7F; ++b) {
                if (weight_[b] == 0) continue;
                pair[0] = a;
                pair[1] = b;
                if (!Agrees(std::wstring_view(pair, 2))) return false;
            }
        }
        return true;
    }

    bool CheckLetterTriples() const {
        wchar_t triple[3];
        for (wchar_t a = L'a'; a <= L'z'; ++a)
            for (wchar_t b = L'a'; b <= L'z'; ++b)
                for (wchar_t c = L'a'; c <= L'z'; ++c) {
                    triple[0] = a;
                    triple[1] = b;
                    triple[2] = c;
                    if (!Agrees(std::wstring_view(triple, 3))) return false;
                }
        return true;
    }

    // Each special character before, after and between every simple one, next to the other
    // special ones, repeated, alone, and after a long run (its place counts the simple units
    // before it, the other special ones not).
    bool CheckSpecials() const {
        for (wchar_t s = 0x20; s < 0x7F; ++s) {
            if (special_[s] == 0) continue;
            const std::wstring one(1, s);
            for (const std::wstring& probe : {one, one + one, L"a" + one, one + L"a", L"a" + one + L"b",
                                              L"ab" + one + one + L"c", one + L"a" + one + L"b" + one,
                                              std::wstring(300, L'a') + one + L"b"})
                if (!Agrees(probe)) return false;
            for (wchar_t c = 0x20; c < 0x7F; ++c) {
                if (weight_[c] == 0 && special_[c] == 0) continue;
                const std::wstring other(1, c);
                for (const std::wstring& probe : {one + other, other + one, L"x" + one + other + L"y", other + one + L"z"})
                    if (!Agrees(probe)) return false;
            }
        }
        return true;
    }

    uint16_t weight_[0x80] = {};
    uint16_t special_[0x80] = {};
    uint8_t tail_[16] = {};
    size_t tailLength_ = 0;
    bool enabled_ = false;
};

const AsciiWeights& Weights() {
    static const AsciiWeights weights;
    return weights;
}

// weights: the fast path's, or null for the system's keys only.
void MakeKey(std::wstring_view text, const AsciiWeights* weights, KeyBuffer& key) {
    if (weights && weights->Make(text, key)) return;
    SystemKey(text, key);
}

const AsciiWeights* FastPath(bool wanted) { return wanted && Weights().Enabled() ? &Weights() : nullptr; }

uint64_t BigEndian(const uint8_t* bytes) {
    uint64_t v;
    std::memcpy(&v, bytes, sizeof v);
    return __builtin_bswap64(v);
}

// 16 bytes of a key from offset on, zero padded, as two integers compared in key order.
struct Chunk {
    uint64_t hi;
    uint64_t lo;
};

Chunk ChunkAt(const KeyBuffer& key, size_t offset) {
    if (static_cast<size_t>(key.length) >= offset + kChunkBytes)
        return Chunk{BigEndian(key.data + offset), BigEndian(key.data + offset + 8)};
    uint8_t padded[kChunkBytes] = {};
    if (static_cast<size_t>(key.length) > offset)
        std::memcpy(padded, key.data + offset, std::min(static_cast<size_t>(key.length) - offset, kChunkBytes));
    return Chunk{BigEndian(padded), BigEndian(padded + 8)};
}

bool ChunkLess(const Chunk& a, const Chunk& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
bool ChunkEqual(const Chunk& a, const Chunk& b) { return a.hi == b.hi && a.lo == b.lo; }

// The first chunk of a text's key, its length up to 33 and its index; packed to 20 bytes, as
// the sort of a million names holds one per name. A key of at most 16 bytes is wholly in its
// first chunk, one of at most 32 in its first two.
#pragma pack(push, 4)
struct KeyPrefix {
    Chunk first;
    uint32_t lengthAndIndex;  // length << 26 | index

    uint32_t Length() const { return lengthAndIndex >> 26; }
    uint32_t Index() const { return lengthAndIndex & ((1u << 26) - 1); }
};
#pragma pack(pop)
static_assert(sizeof(KeyPrefix) == 20);

constexpr uint32_t kOneChunk = kChunkBytes;
constexpr uint32_t kTwoChunks = 2 * kChunkBytes;

// Texts beyond the 26 bits of KeyPrefix's index cannot be ordered.
constexpr size_t kMaxTexts = size_t{1} << 26;

uint32_t FirstLevelLength(const KeyPrefix& p) { return std::min<uint32_t>(p.Length(), kOneChunk + 1); }

bool FirstLevelLess(const KeyPrefix& a, const KeyPrefix& b) {
    if (!ChunkEqual(a.first, b.first)) return ChunkLess(a.first, b.first);
    return FirstLevelLength(a) < FirstLevelLength(b);
}

// The first chunk, the length, then the index. Keys longer than one chunk with equal first
// chunks form one run whatever their lengths (FirstLevelLess), and the run is ordered again by
// the second level, so ordering them by length here changes no result.
bool PrefixLess(const KeyPrefix& a, const KeyPrefix& b) {
    if (a.first.hi != b.first.hi) return a.first.hi < b.first.hi;
    if (a.first.lo != b.first.lo) return a.first.lo < b.first.lo;
    return a.lengthAndIndex < b.lengthAndIndex;
}

}  // namespace

bool AsciiSortKeysVerified() { return Weights().Enabled(); }

// Keys are compared by their first chunk and length (one array sorted as a whole), then,
// within runs that tie beyond 16 bytes, by their second chunk (kept by text index), and only
// within runs that tie beyond 32 bytes by the full keys, made again from the texts. The runs
// are put in order within the sorted array, so that the second chunks are released before the
// order is written out.
TextOrdering OrderTexts(size_t count, const std::function<std::wstring_view(size_t)>& text, bool wantRank) {
    if (count > kMaxTexts) throw std::bad_alloc();
    const bool fastPath = count >= kFastPathMinimum && Weights().Enabled();
    const AsciiWeights* weights = FastPath(fastPath);
    std::vector<KeyPrefix> prefixes(count);
    std::vector<Chunk> second(count);
    KeyBuffer key;
    for (size_t i = 0; i < count; ++i) {
        MakeKey(text(i), weights, key);
        prefixes[i].first = ChunkAt(key, 0);
        prefixes[i].lengthAndIndex =
            (std::min(static_cast<uint32_t>(key.length), kTwoChunks + 1) << 26) | static_cast<uint32_t>(i);
        second[i] = ChunkAt(key, kChunkBytes);
    }
    // Equal keys keep their index order: the index breaks every tie, so the unstable sort in
    // place (no buffer of half the array) orders exactly as a stable sort would.
    std::sort(prefixes.begin(), prefixes.end(), PrefixLess);

    TextOrdering result;
    if (wantRank) result.rank.resize(count);
    uint32_t rank = 0;
    bool firstPlaced = true;
    auto rankNext = [&](uint32_t index, bool sameAsPrevious) {
        if (!wantRank) return;
        if (!firstPlaced && !sameAsPrevious) ++rank;
        firstPlaced = false;
        result.rank[index] = rank;
    };
    auto secondLess = [&](const KeyPrefix& a, const KeyPrefix& b) {
        const Chunk& x = second[a.Index()];
        const Chunk& y = second[b.Index()];
        if (!ChunkEqual(x, y)) return ChunkLess(x, y);
        return a.Length() < b.Length();
    };
    auto secondEqual = [&](const KeyPrefix& a, const KeyPrefix& b) { return !secondLess(a, b) && !secondLess(b, a); };

    SortKeys keys(fastPath);
    std::vector<uint32_t> run;
    std::vector<KeyPrefix> runPrefixes;
    for (size_t start = 0; start < count;) {
        size_t end = start + 1;
        while (end < count && !FirstLevelLess(prefixes[start], prefixes[end])) ++end;
        if (FirstLevelLength(prefixes[start]) <= kOneChunk) {
            for (size_t k = start; k < end; ++k) rankNext(prefixes[k].Index(), k > start);
            start = end;
            continue;
        }
        std::sort(prefixes.begin() + static_cast<std::ptrdiff_t>(start), prefixes.begin() + static_cast<std::ptrdiff_t>(end),
                  [&](const KeyPrefix& a, const KeyPrefix& b) {
                      if (secondLess(a, b)) return true;
                      if (secondLess(b, a)) return false;
                      return a.Index() < b.Index();
                  });
        for (size_t s2 = start; s2 < end;) {
            size_t e2 = s2 + 1;
            while (e2 < end && secondEqual(prefixes[s2], prefixes[e2])) ++e2;
            if (e2 - s2 == 1 || prefixes[s2].Length() <= kTwoChunks) {
                for (size_t k = s2; k < e2; ++k) rankNext(prefixes[k].Index(), k > s2);
            } else {
                // The first 32 key bytes tie: order the run by the full keys.
                keys.Clear();
                for (size_t k = s2; k < e2; ++k) keys.Add(text(prefixes[k].Index()));
                run.resize(e2 - s2);
                for (size_t k = 0; k < run.size(); ++k) run[k] = static_cast<uint32_t>(k);
                std::stable_sort(run.begin(), run.end(), [&](uint32_t a, uint32_t b) { return keys.Compare(a, b) < 0; });
                runPrefixes.assign(prefixes.begin() + static_cast<std::ptrdiff_t>(s2),
                                   prefixes.begin() + static_cast<std::ptrdiff_t>(e2));
                for (size_t k = 0; k < run.size(); ++k) {
                    prefixes[s2 + k] = runPrefixes[run[k]];
                    rankNext(prefixes[s2 + k].Index(), k > 0 && keys.Compare(run[k - 1], run[k]) == 0);
                }
            }
            s2 = e2;
        }
        start = end;
    }
    second = std::vector<Chunk>();
    result.order.resize(count);
    for (size_t k = 0; k < count; ++k) result.order[k] = prefixes[k].Index();
    return result;
}

// Blocks grow from 4 KB to 1 MB, so that the few keys of a tie run cost little memory.
uint8_t* SortKeys::Allocate(size_t bytes) {
    while (block_ < blocks_.size() && blockUsed_ + bytes > blockSizes_[block_]) {
        ++block_;
        blockUsed_ = 0;
    }
    if (block_ == blocks_.size()) {
        const size_t grown = blockSizes_.empty() ? kFirstBlockSize : std::min(blockSizes_.back() * 2, kBlockSize);
        const size_t size = std::max(bytes, grown);
        blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
        blockSizes_.push_back(size);
        blockUsed_ = 0;
    }
    uint8_t* p = blocks_[block_].get() + blockUsed_;
    blockUsed_ += bytes;
    return p;
}

void SortKeys::Clear() {
    keys_.clear();
    block_ = 0;
    blockUsed_ = 0;
}

uint32_t SortKeys::Add(std::wstring_view text) {
    KeyBuffer key;
    MakeKey(text, FastPath(fastPath_), key);
    const uint32_t bytes = static_cast<uint32_t>(std::max(key.length, 0));
    uint8_t* stored = Allocate(sizeof(uint32_t) + bytes);
    std::memcpy(stored, &bytes, sizeof(bytes));
    std::memcpy(stored + sizeof(bytes), key.data, bytes);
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

std::vector<uint8_t> SortKeys::Key(uint32_t number) const {
    uint32_t length;
    std::memcpy(&length, keys_[number], sizeof(length));
    return std::vector<uint8_t>(keys_[number] + sizeof(length), keys_[number] + sizeof(length) + length);
}

}  // namespace QOR40Lib::Search
