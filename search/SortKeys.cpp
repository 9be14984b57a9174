#include "SortKeys.h"

#include "RecycledMemory.h"
#include "WalkWorker.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <span>
#include <string>

namespace QOR40Lib::Search {

namespace {

constexpr DWORD kKeyFlags = LCMAP_SORTKEY | NORM_IGNORECASE;
constexpr size_t kFirstBlockSize = 4096;
constexpr size_t kBlockSize = 1 << 20;
// Sorts of fewer texts never pay for the fast path's checks.
constexpr size_t kFastPathMinimum = 4096;
// Orderings of fewer texts are made by one thread: handing half to another costs more.
constexpr size_t kSharedMinimum = 4096;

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

uint64_t BigEndian64(const uint8_t* bytes) {
    uint64_t v;
    std::memcpy(&v, bytes, sizeof v);
    return __builtin_bswap64(v);
}

uint32_t BigEndian32(const uint8_t* bytes) {
    uint32_t v;
    std::memcpy(&v, bytes, sizeof v);
    return __builtin_bswap32(v);
}

// The first kPrefixBytes bytes of a text's key, zero padded, as integers compared in key order,
// its length up to kPrefixBytes + 1 and its index; 32 bytes, as the sort of a million names
// holds one per name and moves them as it sorts. A key of at most kPrefixBytes bytes is wholly
// in its prefix.
constexpr uint32_t kPrefixBytes = 28;

#pragma pack(push, 4)
struct KeyPrefix {
    uint64_t a;
    uint64_t b;
    uint64_t c;
    uint32_t d;
    uint32_t lengthAndIndex;  // length << 26 | index

    uint32_t Length() const { return lengthAndIndex >> 26; }
    uint32_t Index() const { return lengthAndIndex & ((1u << 26) - 1); }
    bool SameBytes(const KeyPrefix& o) const { return a == o.a && b == o.b && c == o.c && d == o.d; }
};
#pragma pack(pop)
static_assert(sizeof(KeyPrefix) == 32);

// The prefix of the key's bytes from offset on; its length is the key's beyond offset.
KeyPrefix PrefixOf(const KeyBuffer& key, uint32_t offset, uint32_t index) {
    const uint32_t rest = key.length > static_cast<int>(offset) ? static_cast<uint32_t>(key.length) - offset : 0;
    uint8_t padded[kPrefixBytes] = {};
    const uint8_t* bytes = key.data + offset;
    if (rest < kPrefixBytes) {
        if (rest > 0) std::memcpy(padded, bytes, rest);
        bytes = padded;
    }
    const uint32_t length = std::min(rest, kPrefixBytes + 1);
    return KeyPrefix{BigEndian64(bytes), BigEndian64(bytes + 8), BigEndian64(bytes + 16), BigEndian32(bytes + 24),
                     (length << 26) | index};
}

// The prefix's bytes, then the length, then the index. Keys longer than the prefix with equal
// prefixes form one run whatever their lengths (they carry the same capped length), and the run
// is ordered again by the full keys; a key wholly in its prefix is ordered by its length after
// the bytes, which is where a key that is a prefix of another sorts.
bool PrefixLess(const KeyPrefix& x, const KeyPrefix& y) {
    if (x.a != y.a) return x.a < y.a;
    if (x.b != y.b) return x.b < y.b;
    if (x.c != y.c) return x.c < y.c;
    if (x.d != y.d) return x.d < y.d;
    return x.lengthAndIndex < y.lengthAndIndex;
}

// Texts beyond the 26 bits of KeyPrefix's index cannot be ordered.
constexpr size_t kMaxTexts = size_t{1} << 26;

// Sorts order[0, n) stably by less; the runs that tie beyond the prefix are mostly a handful of
// texts, which an insertion sort orders without the buffer a stable sort allocates.
template <class Less>
void StableSortRun(uint32_t* order, size_t n, Less less) {
    if (n > 16) {
        std::stable_sort(order, order + n, less);
        return;
    }
    for (size_t i = 1; i < n; ++i) {
        const uint32_t v = order[i];
        size_t j = i;
        for (; j > 0 && less(v, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = v;
    }
}

}  // namespace

bool AsciiSortKeysVerified() { return Weights().Enabled(); }

// Keys are compared by their first kPrefixBytes bytes and length (one array sorted as a whole),
// and only within runs that tie beyond the prefix by the full keys, made again from the texts.
// The large arrays come from RecycledMemory, whose pages an earlier sort has touched already.
TextOrdering OrderTexts(size_t count, const std::function<std::wstring_view(size_t)>& text, bool wantRank,
                        const std::function<void(size_t, int)>& prefetch) {
    if (count > kMaxTexts) throw std::bad_alloc();
    const bool fastPath = count >= kFastPathMinimum && Weights().Enabled();
    const AsciiWeights* weights = FastPath(fastPath);
    // The prefixes live in the buffer that becomes the order: each is read before its place is
    // written over, so the order costs no memory of its own.
    TextOrdering result;
    static_assert(sizeof(KeyPrefix) % sizeof(uint32_t) == 0 && alignof(KeyPrefix) <= alignof(uint32_t));
    result.order.resize(count * (sizeof(KeyPrefix) / sizeof(uint32_t)));
    const std::span<KeyPrefix> prefixes(reinterpret_cast<KeyPrefix*>(result.order.data()), count);
    // A large ordering shares its work with the process's second walking thread when that is
    // free: each makes half of the prefixes; the array is split around its middle element and
    // each sorts one side; without ranks, each orders the tie runs of one half.
    WalkWorker* worker = count >= kSharedMinimum ? WalkWorker::TryAcquire() : nullptr;
    struct ReleaseWorker {
        WalkWorker* worker;
        ~ReleaseWorker() {
            if (worker) worker->Release();
        }
    } releaseWorker{worker};
    // Runs there on the worker and here here, or both here without the worker.
    auto inParallel = [&](const std::function<void()>& there, const std::function<void()>& here) {
        if (!worker) {
            here();
            there();
            return;
        }
        worker->RunAlongside(there, here);
    };
    auto makePrefixes = [&](size_t from, size_t to) {
        KeyBuffer key;
        for (size_t i = from; i < to; ++i) {
            MakeKey(text(i), weights, key);
            prefixes[i] = PrefixOf(key, 0, static_cast<uint32_t>(i));
        }
    };
    inParallel([&] { makePrefixes(count / 2, count); }, [&] { makePrefixes(0, count / 2); });
    // Equal keys keep their index order: the index breaks every tie, so the unstable sort in
    // place (no buffer of half the array) orders exactly as a stable sort would.
    if (worker) {
        const auto middle = prefixes.begin() + static_cast<std::ptrdiff_t>(count / 2);
        std::nth_element(prefixes.begin(), middle, prefixes.end(), PrefixLess);
        inParallel([&] { std::sort(middle, prefixes.end(), PrefixLess); },
                   [&] { std::sort(prefixes.begin(), middle, PrefixLess); });
    } else {
        std::sort(prefixes.begin(), prefixes.end(), PrefixLess);
    }

    if (wantRank) result.rank.resize(count);
    uint32_t rank = 0;
    bool firstPlaced = true;
    auto rankNext = [&](uint32_t index, bool sameAsPrevious) {
        if (!wantRank) return;
        if (!firstPlaced && !sameAsPrevious) ++rank;
        firstPlaced = false;
        result.rank[index] = rank;
    };

    // Runs that tie over the first kPrefixBytes key bytes are ordered by the next kPrefixBytes
    // (their prefixes' index is the place in the run, which is index order), and only what
    // ties there too by the full keys.
    auto orderTies = [&](size_t from, size_t to) {
        SortKeys keys(fastPath);
        KeyBuffer key;
        std::vector<KeyPrefix> next;
        std::vector<KeyPrefix> runPrefixes;
        std::vector<uint32_t> run;
        // The tie runs read their texts in sorted order, all over the memory: the texts of the
        // positions ahead are announced to prefetch, in two stages (kLookahead and half of it
        // ahead), so that the reads find them in the cache.
        constexpr size_t kLookahead = 32;
        size_t announced[2] = {from, from};
        auto announce = [&](size_t upTo) {
            for (int stage = 0; stage < 2; ++stage) {
                const size_t limit = std::min(to, upTo + (stage == 0 ? kLookahead : kLookahead / 2));
                for (size_t& p = announced[stage]; p < limit; ++p)
                    if (prefixes[p].Length() > kPrefixBytes) prefetch(prefixes[p].Index(), stage);
            }
    };
    for (size_t start = from; start < to;) {
        size_t end = start + 1;
        const bool beyond = prefixes[start].Length() > kPrefixBytes;
        while (end < to && prefixes[end].SameBytes(prefixes[start]) &&
               prefixes[end].Length() == prefixes[start].Length())
            ++end;
        if (!beyond || end - start == 1) {
            // Keys wholly in their prefixes tie only when they are equal.
            for (size_t k = start; k < end; ++k) rankNext(prefixes[k].Index(), k > start && !beyond);
            start = end;
            continue;
        }
        if (prefetch) announce(end);
        const size_t n = end - start;
        next.resize(n);
        for (size_t k = 0; k < n; ++k) {
            MakeKey(text(prefixes[start + k].Index()), weights, key);
            next[k] = PrefixOf(key, kPrefixBytes, static_cast<uint32_t>(k));
        }
        std::sort(next.begin(), next.end(), PrefixLess);
        runPrefixes.assign(prefixes.begin() + static_cast<std::ptrdiff_t>(start),
                           prefixes.begin() + static_cast<std::ptrdiff_t>(end));
        size_t placed = start;
        for (size_t s2 = 0; s2 < n;) {
            size_t e2 = s2 + 1;
            const bool further = next[s2].Length() > kPrefixBytes;
            while (e2 < n && next[e2].SameBytes(next[s2]) && next[e2].Length() == next[s2].Length()) ++e2;
            if (!further || e2 - s2 == 1) {
                for (size_t k = s2; k < e2; ++k) {
                    prefixes[placed++] = runPrefixes[next[k].Index()];
                    rankNext(prefixes[placed - 1].Index(), k > s2 && !further);
                }
                s2 = e2;
                continue;
            }
            // The first 2 * kPrefixBytes key bytes tie: order these by the full keys.
            keys.Clear();
            for (size_t k = s2; k < e2; ++k) keys.Add(text(runPrefixes[next[k].Index()].Index()));
            run.resize(e2 - s2);
            for (size_t k = 0; k < run.size(); ++k) run[k] = static_cast<uint32_t>(k);
            StableSortRun(run.data(), run.size(), [&](uint32_t x, uint32_t y) { return keys.Compare(x, y) < 0; });
            for (size_t k = 0; k < run.size(); ++k) {
                prefixes[placed++] = runPrefixes[next[s2 + run[k]].Index()];
                rankNext(prefixes[placed - 1].Index(), k > 0 && keys.Compare(run[k - 1], run[k]) == 0);
            }
            s2 = e2;
        }
        start = end;
    }
    };
    // The halves meet at a run's start, so that no run is shared; ranks count in order, so
    // orderings that want them run on one thread.
    if (!worker || wantRank) {
        orderTies(0, count);
    } else {
        size_t meet = count / 2;
        while (meet > 0 && meet < count && prefixes[meet].SameBytes(prefixes[meet - 1]) &&
               prefixes[meet].Length() == prefixes[meet - 1].Length())
            ++meet;
        inParallel([&] { orderTies(meet, count); }, [&] { orderTies(0, meet); });
    }
    uint32_t* order = result.order.data();
    for (size_t k = 0; k < count; ++k) {
        const uint32_t index = prefixes[k].Index();
        order[k] = index;
    }
    result.order.resize(count);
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
