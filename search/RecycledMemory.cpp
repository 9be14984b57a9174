/*
 * Keeps freed virtual-memory regions and reserved ranges in one process-wide keeper so later takes
 * can reuse them, up to RecycledMemory::kKeepLimit bytes in all. Take hands back the smallest kept
 * region that fits within twice the rounded request, or allocates a fresh one; TakeRange hands
 * back a kept range of the same reserve, the one with the most pages committed. Every take or give
 * of kept memory restarts a thread-pool timer, and when it fires everything kept is released. The
 * lists and kept_ are guarded by one SRW lock, while VirtualAlloc and VirtualFree are called after
 * it is released.
 */
#include "RecycledMemory.h"

#include <algorithm>
#include <vector>

namespace QOR40Lib::Search {

namespace {

struct Region {
    void* base;
    size_t size;
};

struct Range {
    void* base;
    size_t reserve;
    size_t committed;
};

// Sets may still be destroyed while the process ends, after static destructors have run, so
// the keeper is never destroyed.
class Keeper {
public:
    static Keeper& Get() {
        static Keeper* keeper = new Keeper();
        return *keeper;
    }

    void* Take(size_t bytes, size_t& granted) {
        granted = RecycledAllocator<char>::RoundUp(bytes);
        {
            Lock lock(lock_);
            auto best = regions_.end();
            for (auto it = regions_.begin(); it != regions_.end(); ++it) {
                // Best fit within a factor of two: for 64 KB granted, regions from 64 KB to 128 KB
                // qualify and the smallest wins, so a 256 KB region is not spent on a small set.
                if (it->size >= granted && it->size / 2 <= granted && (best == regions_.end() || it->size < best->size))
                    best = it;
            }
            if (best != regions_.end()) {
                void* base = best->base;
                // The caller is granted the whole region, so it must give back this size, not the
                // rounded request.
                granted = best->size;
                kept_ -= best->size;
                regions_.erase(best);
                ArmLocked();
                return base;
            }
        }
        void* fresh = VirtualAlloc(nullptr, granted, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!fresh) {
            // What is kept may be what the system lacks.
            ReleaseAll();
            fresh = VirtualAlloc(nullptr, granted, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        }
        // Null when both allocations fail; the caller gets no memory.
        return fresh;
    }

    void Give(void* base, size_t size) {
        {
            Lock lock(lock_);
            if (Keeps(size)) {
                try {
                    // push_back may throw bad_alloc; then the region is freed below instead of
                    // being lost.
                    regions_.push_back({base, size});
                    kept_ += size;
                    ArmLocked();
                    return;
                } catch (const std::bad_alloc&) {
                }
            }
        }
        VirtualFree(base, 0, MEM_RELEASE);
    }

    void* TakeRange(size_t reserve, size_t& committed) {
        {
            Lock lock(lock_);
            auto best = ranges_.end();
            for (auto it = ranges_.begin(); it != ranges_.end(); ++it) {
                // Only a range of exactly the requested reserve is reused; among those, the one
                // with the most committed pages, which the caller gets as committed.
                if (it->reserve == reserve && (best == ranges_.end() || it->committed > best->committed)) best = it;
            }
            if (best != ranges_.end()) {
                void* base = best->base;
                committed = best->committed;
                kept_ -= best->committed;
                ranges_.erase(best);
                ArmLocked();
                return base;
            }
        }
        // A fresh range is only reserved; committed 0 tells the caller that every page still needs
        // committing.
        committed = 0;
        return VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_READWRITE);
    }

    void GiveRange(void* base, size_t reserve, size_t committed) {
        Range released{base, reserve, committed};
        {
            Lock lock(lock_);
            // Without a timer the list stays empty, so it is full only while keeping works.
            if (timer_ && ranges_.size() == kRangesKept) {
                // Full: the range with the fewest committed pages goes.
                auto least = std::min_element(ranges_.begin(), ranges_.end(),
                                              [](const Range& a, const Range& b) { return a.committed < b.committed; });
                // The new range replaces the least-committed one only when it has more committed
                // and the limit still holds: with 1, 4 and 8 MB kept, a 6 MB range takes the 1 MB
                // one's place, kept_ grows by 5 MB and the 1 MB range is freed below.
                if (least->committed < committed && kept_ - least->committed + committed <= RecycledMemory::kKeepLimit) {
                    std::swap(*least, released);
                    kept_ += committed - released.committed;
                    ArmLocked();
                }
            } else if (Keeps(committed)) {
                try {
                    ranges_.push_back(released);
                    kept_ += committed;
                    ArmLocked();
                    return;
                } catch (const std::bad_alloc&) {
                }
            }
        }
        VirtualFree(released.base, 0, MEM_RELEASE);
    }

    void ReleaseAll() {
        std::vector<Region> regions;
        std::vector<Range> ranges;
        {
            Lock lock(lock_);
            // The lists are swapped out under the lock and freed after it, so other threads never
            // wait on VirtualFree.
            regions.swap(regions_);
            ranges.swap(ranges_);
            kept_ = 0;
        }
        for (const Region& r : regions) VirtualFree(r.base, 0, MEM_RELEASE);
        for (const Range& r : ranges) VirtualFree(r.base, 0, MEM_RELEASE);
    }

    size_t KeptBytes() {
        Lock lock(lock_);
        return kept_;
    }

private:
    // For the sets being made while others are shown, the second walkers' and the query
    // searches'.
    static constexpr size_t kRangesKept = 3;

    class Lock {
    public:
        explicit Lock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
        ~Lock() { ReleaseSRWLockExclusive(&lock_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        SRWLOCK& lock_;
    };

    // If the timer cannot be made, timer_ is null and nothing is ever kept.
    Keeper() : timer_(CreateThreadpoolTimer(&Keeper::OnIdle, this, nullptr)) {}

    // Memory is kept only while the idle release can run: without its timer every region goes
    // back to the system at once.
    bool Keeps(size_t size) const { return timer_ != nullptr && kept_ + size <= RecycledMemory::kKeepLimit; }

    // (Re)starts the idle countdown; the timer fires kIdleReleaseMs after the last use.
    void ArmLocked() {
        // Nothing is kept, so no release is due; without a timer there is nothing to arm.
        if (!timer_ || kept_ == 0) return;
        ULARGE_INTEGER due;
        // A negative due time is relative, in 100 ns units: 1000 ms becomes -10,000,000.
        due.QuadPart = static_cast<ULONGLONG>(-static_cast<LONGLONG>(RecycledMemory::kIdleReleaseMs) * 10000);
        FILETIME when;
        when.dwLowDateTime = due.LowPart;
        when.dwHighDateTime = due.HighPart;
        // Setting the timer again replaces its due time, so each use pushes the release further
        // out; it fires once, with no period.
        SetThreadpoolTimer(timer_, &when, 0, 0);
    }

    static void CALLBACK OnIdle(PTP_CALLBACK_INSTANCE, void* context, PTP_TIMER) {
        // Runs on a thread-pool thread and frees everything, even memory kept after the timer was
        // last armed.
        static_cast<Keeper*>(context)->ReleaseAll();
    }

    SRWLOCK lock_ = SRWLOCK_INIT;
    std::vector<Region> regions_;
    std::vector<Range> ranges_;
    size_t kept_ = 0;
    PTP_TIMER timer_;
};

}  // namespace

// Each entry point forwards to the one keeper, made on its first use.
void* RecycledMemory::Take(size_t bytes, size_t& granted) { return Keeper::Get().Take(bytes, granted); }
void RecycledMemory::Give(void* region, size_t granted) { Keeper::Get().Give(region, granted); }
void* RecycledMemory::TakeRange(size_t reserve, size_t& committed) { return Keeper::Get().TakeRange(reserve, committed); }
void RecycledMemory::GiveRange(void* range, size_t reserve, size_t committed) {
    Keeper::Get().GiveRange(range, reserve, committed);
}
void RecycledMemory::ReleaseAll() { Keeper::Get().ReleaseAll(); }
size_t RecycledMemory::KeptBytes() { return Keeper::Get().KeptBytes(); }

}  // namespace QOR40Lib::Search
