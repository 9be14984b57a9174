#include "ResultSet.h"

#include "Exception.h"
#include "RecycledMemory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace QOR40Lib::Search {

namespace {

constexpr size_t kBlockSize = 1 << 20;
// Address space reserved for the item array: room for 2^28 items, committed 1 MB at a time.
constexpr size_t kArrayReserve = sizeof(ResultItem*) << 28;
constexpr size_t kArrayCommitStep = 1 << 20;

}  // namespace

ResultSet::ResultSet() {
    items_ = static_cast<ResultItem**>(RecycledMemory::TakeRange(kArrayReserve, committed_));
    if (!items_) QOR_RAISE_LAST_ERROR(System::ModuleNone, L"VirtualAlloc failed.");
    reserved_ = kArrayReserve;
}

ResultSet::~ResultSet() {
    RecycledMemory::GiveRange(items_, reserved_, committed_);
    for (const Block& b : blocks_) RecycledMemory::Give(b.base, b.size);
}

void* ResultSet::Allocate(size_t bytes, size_t alignment) {
    size_t offset = (blockUsed_ + alignment - 1) & ~(alignment - 1);
    if (!block_ || offset + bytes > blockSize_) {
        const bool own = bytes > kBlockSize / 4;  // a large text gets a block of its own
        blocks_.reserve(blocks_.size() + 1);
        size_t size = 0;
        void* block = RecycledMemory::Take(own ? bytes : kBlockSize, size);
        if (!block) throw std::bad_alloc();
        blocks_.push_back({block, size});
        heapBytes_ += size;
        if (own) return block;
        block_ = static_cast<BYTE*>(block);
        blockSize_ = size;
        offset = 0;
    }
    blockUsed_ = offset + bytes;
    return block_ + offset;
}

const wchar_t* ResultSet::CopyText(std::wstring_view source) { return CopyUnits(source.data(), source.size()); }

const wchar_t* ResultSet::CopyUnits(const void* units, size_t count) {
    auto* copy = static_cast<wchar_t*>(Allocate((count + 1) * sizeof(wchar_t), alignof(wchar_t)));
    std::memcpy(copy, units, count * sizeof(wchar_t));
    copy[count] = L'\0';
    return copy;
}

void ResultSet::GrowArray() {
    if (committed_ + kArrayCommitStep > reserved_) throw std::bad_alloc();
    if (!VirtualAlloc(reinterpret_cast<BYTE*>(items_) + committed_, kArrayCommitStep, MEM_COMMIT, PAGE_READWRITE))
        throw std::bad_alloc();
    committed_ += kArrayCommitStep;
}

void ResultSet::Append(ResultSet& other) {
    blocks_.reserve(blocks_.size() + other.blocks_.size());
    blocks_.insert(blocks_.end(), other.blocks_.begin(), other.blocks_.end());
    other.blocks_.clear();
    other.block_ = nullptr;
    heapBytes_ += other.heapBytes_;
    other.heapBytes_ = 0;
    totalSize += other.totalSize;
    if (!rememberedItem) rememberedItem = other.rememberedItem;
    // The pointers move a commit step at a time and each step of other's array is decommitted
    // once moved, so that the two arrays together never hold much more than one; other keeps
    // its address range, without pages, for a later set.
    const size_t count = other.count_;
    other.count_ = 0;
    constexpr size_t kStepItems = kArrayCommitStep / sizeof(ResultItem*);
    for (size_t first = 0; first < count; first += kStepItems) {
        const size_t last = std::min(count, first + kStepItems);
        for (size_t i = first; i < last; ++i) {
            if ((count_ + 1) * sizeof(ResultItem*) > committed_) GrowArray();
            items_[count_++] = other.items_[i];
        }
        if (last - first == kStepItems) VirtualFree(other.items_ + first, kArrayCommitStep, MEM_DECOMMIT);
    }
    if (other.committed_ != 0 && VirtualFree(other.items_, other.committed_, MEM_DECOMMIT)) other.committed_ = 0;
}

// Reversing the whole array puts the runs in order, each run's items reversed, which a second
// reverse of each run mends.
void ResultSet::ReverseRunOrder(const std::vector<size_t>& runEnds) {
    std::reverse(items_, items_ + count_);
    for (size_t k = 0; k < runEnds.size(); ++k)
        std::reverse(items_ + count_ - runEnds[k], items_ + count_ - (k == 0 ? 0 : runEnds[k - 1]));
}

void ResultSet::ReleaseSpareArray() {
    const size_t needed = (count_ * sizeof(ResultItem*) + kArrayCommitStep - 1) / kArrayCommitStep * kArrayCommitStep;
    if (committed_ <= needed) return;
    // Decommitting pages of our own committed range fails only on a wrong address; the pages
    // then simply stay.
    if (VirtualFree(reinterpret_cast<BYTE*>(items_) + needed, committed_ - needed, MEM_DECOMMIT)) committed_ = needed;
}

ResultItem* ResultSet::Add(const ResultItem& item) {
    if ((count_ + 1) * sizeof(ResultItem*) > committed_) GrowArray();
    auto* copy = static_cast<ResultItem*>(Allocate(sizeof(ResultItem), alignof(ResultItem)));
    *copy = item;
    items_[count_++] = copy;
    return copy;
}

void ResultSet::Remove(const std::vector<size_t>& indexes) {
    size_t kept = 0;
    size_t next = 0;
    for (size_t i = 0; i < count_; ++i) {
        if (next < indexes.size() && indexes[next] == i) {
            ++next;
            continue;
        }
        items_[kept++] = items_[i];
    }
    count_ = kept;
}

size_t ResultSet::MemoryBytes() const { return committed_ + heapBytes_; }

}  // namespace QOR40Lib::Search
