#include "ScanStatistics.h"

namespace QOR40Lib::Cache {

ScanStatistics& ScanStatistics::Process() {
    static ScanStatistics statistics;
    return statistics;
}

void ScanStatistics::Reset() {
    InterlockedExchange(&itemsScanned, 0);
    InterlockedExchange64(&kbScanned, 0);
    InterlockedExchange(&passStart, 0);
    InterlockedExchange(&lastItems, 0);
    InterlockedExchange64(&lastKb, 0);
    InterlockedExchange(&lastElapsed, 0);
}

void ScanStatistics::BeginPass(DWORD tickNow) {
    InterlockedExchange(&itemsScanned, 0);
    InterlockedExchange(&passStart, static_cast<LONG>(tickNow));
    InterlockedExchange64(&kbScanned, 0);
}

void ScanStatistics::EndPass(DWORD tickNow) {
    const LONG items = InterlockedCompareExchange(&itemsScanned, 0, 0);
    if (items != 0) {
        InterlockedExchange64(&lastKb, InterlockedCompareExchange64(&kbScanned, 0, 0));
        // Unsigned subtraction: the tick count wraps after 49.7 days.
        const DWORD elapsed = tickNow - static_cast<DWORD>(InterlockedCompareExchange(&passStart, 0, 0));
        InterlockedExchange(&lastElapsed, static_cast<LONG>(elapsed));
        InterlockedExchange(&lastItems, items);
    }
    InterlockedExchange(&itemsScanned, 0);
    InterlockedIncrement(&passesCompleted);
}

}  // namespace QOR40Lib::Cache
