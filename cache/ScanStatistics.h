// Progress of the refresh passes, published by the scanner for the user interface.
//
// Process-wide counters changed only with interlocked operations, so the user interface reads
// them without a lock. Items and times are 32-bit; the KB sums are 64-bit, since a pass over a
// few terabytes passes 2^32 KB.
#pragma once

#include <windows.h>

namespace QOR40Lib::Cache {

struct ScanStatistics {
    // 0 while no pass scans; during a pass 1 per volume walk started plus 1 per file or
    // folder accepted.
    volatile LONG itemsScanned = 0;
    // During a pass: the sum of the KB sizes of the files accepted (read with KbScanned).
    volatile LONG64 kbScanned = 0;
    // Tick count (ms) at which the current pass started.
    volatile LONG passStart = 0;
    // Items, KB and milliseconds of the last pass that scanned anything. The reader takes
    // lastItems with an exchange to 0, so each finished pass is reported once.
    volatile LONG lastItems = 0;
    volatile LONG64 lastKb = 0;  // read with LastKb
    volatile LONG lastElapsed = 0;
    // Passes completed since the process started, whatever they found (never reset): the user
    // interface is ready for searches once the first pass after its start has completed.
    volatile LONG passesCompleted = 0;
    // The kind of the pass now counting (PassKind) and of the last one published. A catch-up
    // pass counts 1 per folder whose time it read as an item, and the folders it listed again
    // in foldersListed; it adds no KB and no completed pass.
    volatile LONG passKind = RebuildPass;
    volatile LONG lastPassKind = RebuildPass;
    volatile LONG foldersListed = 0;
    volatile LONG lastFoldersListed = 0;

    enum PassKind : LONG { RebuildPass = 0, CatchUpPass = 1 };

    // The one instance of the process.
    static ScanStatistics& Process();

    void Reset();
    void BeginPass(DWORD tickNow);
    void AddItem() { InterlockedIncrement(&itemsScanned); }
    void AddKb(DWORD kb) { InterlockedExchangeAdd64(&kbScanned, kb); }
    ULONGLONG KbScanned() const { return Read64(kbScanned); }
    ULONGLONG LastKb() const { return Read64(lastKb); }
    // Publishes the pass as the last one when it scanned anything and counts it; then no pass
    // scans.
    void EndPass(DWORD tickNow);
    // The last pass's item count, or 0 when it was already taken.
    LONG TakeLastItems() { return InterlockedExchange(&lastItems, 0); }

    // A catch-up pass: counts like a pass and is published as the last one, of its kind.
    void BeginCatchUp(DWORD tickNow);
    void AddFoldersListed(LONG n) { InterlockedExchangeAdd(&foldersListed, n); }
    void EndCatchUp(DWORD tickNow);
    bool CatchingUp() const { return InterlockedCompareExchange(const_cast<volatile LONG*>(&passKind), 0, 0) == CatchUpPass; }

private:
    static ULONGLONG Read64(const volatile LONG64& v) {
        return static_cast<ULONGLONG>(InterlockedCompareExchange64(const_cast<volatile LONG64*>(&v), 0, 0));
    }
};

}  // namespace QOR40Lib::Cache
