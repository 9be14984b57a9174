#include "SortResultSet.h"

#include "Exception.h"
#include "RecycledMemory.h"
#include "SortKeys.h"

#include <bcrypt.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace QOR40Lib::Search {

namespace {

using Items = ResultItem**;

template <class T>
using ScratchVector = std::vector<T, RecycledAllocator<T>>;

// Puts items into the given order, in place: order[k] is the old index of the k-th item (below
// 2^31). Each cycle of the permutation is followed once, its places marked in order's top bit.
template <class Order>
void Permute(Items items, Order& order) {
    constexpr uint32_t kPlaced = 0x80000000u;
    for (size_t k = 0; k < order.size(); ++k) {
        if (order[k] & kPlaced) continue;
        ResultItem* const first = items[k];
        size_t j = k;
        for (;;) {
            const size_t from = order[j];
            order[j] |= kPlaced;
            if (from == k) {
                items[j] = first;
                break;
            }
            items[j] = items[from];
            j = from;
        }
    }
}

void SortByName(Items items, size_t n) {
    // An item's name is copied just before the item: the line before the item holds most names.
    TextOrdering ordering = OrderTexts(
        n, [&](size_t i) { return std::wstring_view(items[i]->name, items[i]->nameLength); }, false,
        [&](size_t i, int stage) {
            if (stage == 0) {
                __builtin_prefetch(items + i);
            } else {
                __builtin_prefetch(items[i]);
                __builtin_prefetch(reinterpret_cast<const char*>(items[i]) - 64);
            }
        });
    // The order holds 4 of the buffer's 32 bytes a text: the sorted pointers are gathered in the
    // rest, the items' places announced ahead of their reads, then copied back.
    auto& order = ordering.order;
    if (order.capacity() < 4 * n) {
        Permute(items, order);
        return;
    }
    auto** sorted = reinterpret_cast<ResultItem**>(order.data() + 2 * n);
    constexpr size_t kAhead = 16;
    for (size_t k = 0; k < n; ++k) {
        if (k + kAhead < n) __builtin_prefetch(items + order[k + kAhead]);
        sorted[k] = items[order[k]];
    }
    std::copy(sorted, sorted + n, items);
}

// Higher ranks first, equal ranks in their order: one 64-bit key per item, the rank turned so
// that higher ranks sort lower above the item's place, sorted in place as plain integers.
void SortByRank(Items items, size_t n) {
    ScratchVector<uint64_t> keys(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t descending = ~(static_cast<uint32_t>(items[i]->rank) ^ 0x80000000u);
        keys[i] = (static_cast<uint64_t>(descending) << 32) | static_cast<uint32_t>(i);
    }
    std::sort(keys.begin(), keys.end());
    ScratchVector<uint32_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = static_cast<uint32_t>(keys[k]);
    ScratchVector<uint64_t>().swap(keys);
    Permute(items, order);
}

// Sorts items stably by their group's text; groupOf[i] is item i's group, text(g) the text of
// group g. Groups whose texts compare equal count as one.
template <class Text>
void SortByGroupText(Items items, size_t n, const std::vector<uint32_t>& groupOf, size_t groups, Text text) {
    const auto rank = OrderTexts(groups, text, true).rank;
    ScratchVector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return rank[groupOf[a]] < rank[groupOf[b]]; });
    Permute(items, order);
}

// The items of one name list share their folder's copy: one text per distinct copy.
void SortByLocation(Items items, size_t n) {
    std::unordered_map<const wchar_t*, uint32_t> groupOfFolder;
    std::vector<const wchar_t*> folders;
    std::vector<uint32_t> groupOf(n);
    for (size_t i = 0; i < n; ++i) {
        const auto [it, added] = groupOfFolder.try_emplace(items[i]->folder, static_cast<uint32_t>(folders.size()));
        if (added) folders.push_back(items[i]->folder);
        groupOf[i] = it->second;
    }
    SortByGroupText(items, n, groupOf, folders.size(), [&](size_t g) { return std::wstring_view(folders[g]); });
}

// The text from the last "." of the name to its end; empty without a "." or when it ends there.
std::wstring_view TypeText(const ResultItem& item) {
    const std::wstring_view name(item.name, item.nameLength);
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring_view::npos || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

void SortFilesByType(Items items, size_t n) {
    std::unordered_map<std::wstring_view, uint32_t> groupOfType;
    std::vector<std::wstring_view> types;
    std::vector<uint32_t> groupOf(n);
    for (size_t i = 0; i < n; ++i) {
        const std::wstring_view type = TypeText(*items[i]);
        const auto [it, added] = groupOfType.try_emplace(type, static_cast<uint32_t>(types.size()));
        if (added) types.push_back(type);
        groupOf[i] = it->second;
    }
    SortByGroupText(items, n, groupOf, types.size(), [&](size_t g) { return types[g]; });
}

// Moves the files before the folders, each group keeping its order; returns the file count.
size_t FilesFirst(Items items, size_t n) {
    return static_cast<size_t>(
        std::stable_partition(items, items + n, [](const ResultItem* i) { return i->kind == ItemFile; }) - items);
}

// Uniform draws from the system's preferred cryptographic generator, fetched in batches.
class CryptoRandom {
public:
    // A uniform draw from 0 to bound inclusive, by rejection of the uneven top of the range.
    uint32_t Below(uint32_t bound) {
        const uint64_t range = static_cast<uint64_t>(bound) + 1;
        const uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % range);
        for (;;) {
            const uint64_t r = Next();
            if (r < limit) return static_cast<uint32_t>(r % range);
        }
    }

private:
    uint32_t Next() {
        if (used_ == kBuffered) {
            const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(buffer_), sizeof(buffer_),
                                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
            if (status < 0) {
                QOR_RAISE(System::ModuleNone,
                          new System::Win32Exception(static_cast<DWORD>(status), L"BCryptGenRandom failed."));
            }
            used_ = 0;
        }
        return buffer_[used_++];
    }

    static constexpr size_t kBuffered = 1024;
    uint32_t buffer_[kBuffered] = {};
    size_t used_ = kBuffered;
};

void Shuffle(Items items, size_t n) {
    if (n < 2) return;
    CryptoRandom random;
    for (size_t i = 1; i < n; ++i) std::swap(items[i], items[random.Below(static_cast<uint32_t>(i))]);
}

template <class Later>
void SortFilesByTime(Items items, size_t n, Later later) {
    const size_t files = FilesFirst(items, n);
    std::stable_sort(items, items + files, later);
}

}  // namespace

void SortResultSet(ResultSet& set, int16_t order, const volatile LONG* pending) {
    Items items = set.Items();
    const size_t n = set.Count();
    switch (order) {
        case SortName:
            SortByName(items, n);
            break;
        case SortRank:
            SortByName(items, n);
            if (pending && *pending != 0) break;
            SortByRank(items, n);
            break;
        case SortLocation:
            SortByLocation(items, n);
            break;
        case SortSize: {
            const size_t files = FilesFirst(items, n);
            std::stable_sort(items, items + files, [](const ResultItem* a, const ResultItem* b) { return a->size > b->size; });
            std::stable_sort(items + files, items + n,
                             [](const ResultItem* a, const ResultItem* b) { return a->size < b->size; });
            break;
        }
        case SortNewest:
            SortFilesByTime(items, n, [](const ResultItem* a, const ResultItem* b) {
                return std::max(a->modified, a->created) > std::max(b->modified, b->created);
            });
            break;
        case SortCreated:
            SortFilesByTime(items, n, [](const ResultItem* a, const ResultItem* b) { return a->created > b->created; });
            break;
        case SortModified:
            SortFilesByTime(items, n, [](const ResultItem* a, const ResultItem* b) { return a->modified > b->modified; });
            break;
        case SortType:
            SortFilesByType(items, FilesFirst(items, n));
            break;
        case SortRandom:
            Shuffle(items, n);
            break;
        default:
            break;
    }
}

}  // namespace QOR40Lib::Search
