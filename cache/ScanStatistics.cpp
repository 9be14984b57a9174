/*
 * Holds the process-wide pass counters. Every write is an interlocked exchange or add, and every
 * read is a compare-exchange of 0 with 0, which reads atomically. A rebuild pass is bracketed by
 * BeginPass and EndPass. A catch-up is bracketed by BeginCatchUp and EndCatchUp, which reuse the
 * same item and time fields but publish under their own kind.
 */
#include "ScanStatistics.h"

namespace QOR40Lib::Cache {

ScanStatistics& ScanStatistics::Process() {
    // A function-local static is initialised once, and in a thread-safe way, on first use.
    static ScanStatistics statistics;
    return statistics;
}

// passesCompleted is left untouched, as the user interface's readiness test depends on it.
void ScanStatistics::Reset() {
    InterlockedExchange(&itemsScanned, 0);
    InterlockedExchange64(&kbScanned, 0);
    InterlockedExchange(&passStart, 0);
    InterlockedExchange(&lastItems, 0);
    InterlockedExchange64(&lastKb, 0);
    InterlockedExchange(&lastElapsed, 0);
    InterlockedExchange(&passKind, RebuildPass);
    InterlockedExchange(&lastPassKind, RebuildPass);
    InterlockedExchange(&foldersListed, 0);
    InterlockedExchange(&lastFoldersListed, 0);
}

void ScanStatistics::BeginPass(DWORD tickNow) {
    InterlockedExchange(&passKind, RebuildPass);
    InterlockedExchange(&itemsScanned, 0);
    // Stored as LONG and converted back to DWORD when the pass ends, so the tick value survives
    // unchanged.
    InterlockedExchange(&passStart, static_cast<LONG>(tickNow));
    InterlockedExchange64(&kbScanned, 0);
}

void ScanStatistics::EndPass(DWORD tickNow) {
    const LONG items = InterlockedCompareExchange(&itemsScanned, 0, 0);
    // A pass that scanned nothing leaves the previous figures in place, but it is still counted
    // below.
    if (items != 0) {
        InterlockedExchange(&lastPassKind, RebuildPass);
        InterlockedExchange64(&lastKb, InterlockedCompareExchange64(&kbScanned, 0, 0));
        // Unsigned subtraction: the tick count wraps after 49.7 days.
        const DWORD elapsed = tickNow - static_cast<DWORD>(InterlockedCompareExchange(&passStart, 0, 0));
        InterlockedExchange(&lastElapsed, static_cast<LONG>(elapsed));
        InterlockedExchange(&lastItems, items);
    }
    InterlockedExchange(&itemsScanned, 0);
    InterlockedIncrement(&passesCompleted);
}

void ScanStatistics::BeginCatchUp(DWORD tickNow) {
    InterlockedExchange(&foldersListed, 0);
    // BeginPass briefly sets the kind to RebuildPass, so CatchingUp can read false for a moment
    // before the next line.
    BeginPass(tickNow);
    InterlockedExchange(&passKind, CatchUpPass);
}

void ScanStatistics::EndCatchUp(DWORD tickNow) {
    const LONG items = InterlockedCompareExchange(&itemsScanned, 0, 0);
    if (items != 0) {
        InterlockedExchange(&lastPassKind, CatchUpPass);
        InterlockedExchange(&lastFoldersListed, InterlockedCompareExchange(&foldersListed, 0, 0));
        // A catch-up adds no KB, so a stale figure from an earlier rebuild is not shown beside it.
        InterlockedExchange64(&lastKb, 0);
        const DWORD elapsed = tickNow - static_cast<DWORD>(InterlockedCompareExchange(&passStart, 0, 0));
        InterlockedExchange(&lastElapsed, static_cast<LONG>(elapsed));
        InterlockedExchange(&lastItems, items);
    }
    InterlockedExchange(&itemsScanned, 0);
    // Unlike EndPass, passesCompleted is not incremented here.
    InterlockedExchange(&passKind, RebuildPass);
}

}  // namespace QOR40Lib::Cache
