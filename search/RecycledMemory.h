// Committed memory kept between searches.
//
// A search of a million items fills about a hundred megabytes of fresh pages (the result set)
// and sorts through tens more; every fresh page costs a fault on first touch, which on a
// virtual machine takes 10 to 20 microseconds and is most of a large search's time there. The
// regions of finished sets and sorts are therefore kept, already committed and touched, for the
// next search, up to kKeepLimit bytes, and released together once no search has taken or given
// memory for kIdleReleaseMs, so an idle program holds only the set it shows.
//
// Thread-safe: sets are made on search threads and destroyed on the window's thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <limits>
#include <new>

namespace QOR40Lib::Search {

class RecycledMemory {
public:
    static constexpr size_t kKeepLimit = size_t{384} << 20;
    static constexpr DWORD kIdleReleaseMs = 10000;
    // Regions are whole multiples of this.
    static constexpr size_t kGranularity = 64 * 1024;

    // A committed region of at least bytes (rounded up to kGranularity; the size granted is
    // returned in granted): a kept region of up to twice that size, holding what its last user
    // left there, else fresh memory. Null when the system has no memory for it.
    static void* Take(size_t bytes, size_t& granted);
    // Hands back a region that Take granted (its base and granted size).
    static void Give(void* region, size_t granted);

    // Address ranges of reserve bytes whose first part is committed as they grow (the result
    // set's item array): a kept range with the most committed bytes, else a fresh reservation
    // (committed 0). Null when the address space cannot be had.
    static void* TakeRange(size_t reserve, size_t& committed);
    static void GiveRange(void* range, size_t reserve, size_t committed);

    // Releases every kept region and range now.
    static void ReleaseAll();
    // Bytes kept now, for tests and the benchmark.
    static size_t KeptBytes();
};

// A standard allocator over RecycledMemory for the large scratch arrays of a sort; small
// arrays come from the ordinary heap.
template <class T>
class RecycledAllocator {
public:
    using value_type = T;
    static constexpr size_t kRecycledFrom = 64 * 1024;

    RecycledAllocator() = default;
    template <class U>
    RecycledAllocator(const RecycledAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > (std::numeric_limits<size_t>::max() - RecycledMemory::kGranularity) / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        if (bytes < kRecycledFrom) return static_cast<T*>(::operator new(bytes));
        size_t granted = 0;
        void* region = RecycledMemory::Take(bytes, granted);
        if (!region) throw std::bad_alloc();
        return static_cast<T*>(region);
    }
    void deallocate(T* p, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
        if (bytes < kRecycledFrom) {
            ::operator delete(p);
            return;
        }
        RecycledMemory::Give(p, RoundUp(bytes));
    }

    template <class U>
    bool operator==(const RecycledAllocator<U>&) const noexcept {
        return true;
    }

    // The size Take grants for bytes.
    static size_t RoundUp(size_t bytes) {
        return (bytes + RecycledMemory::kGranularity - 1) & ~(RecycledMemory::kGranularity - 1);
    }
};

}  // namespace QOR40Lib::Search
