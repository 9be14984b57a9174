/*
 * Turns the scanner's shared counters into a status-band text and a notice decision on each tick.
 * Take copies the counters into a ScanSnapshot, and ScanProgress::Tick compares it with flags it
 * keeps between ticks. Tick's checks run in a fixed order, so a later check's text replaces an
 * earlier one within the same tick. EnableInterfaceNow can answer true only after a Tick has
 * marked the cache ready.
 */
#include "ScanProgress.h"

#include "ResultStatus.h"

#include <cwchar>

namespace QOR40Lib::Ui {

namespace {

// The product is in bytes: 2048 KB becomes 2,097,152 bytes before formatting.
std::wstring SizeOfKb(ULONGLONG kb) { return AdaptiveSizeText(kb * 1024); }

}  // namespace

ScanSnapshot ScanSnapshot::Take(Cache::ScanStatistics& stats)
{
    ScanSnapshot s;
    s.itemsScanned = static_cast<DWORD>(stats.itemsScanned);
    s.kbScanned = stats.KbScanned();
    s.passStart = static_cast<DWORD>(stats.passStart);
    s.finishedItems = static_cast<DWORD>(stats.TakeLastItems());
    s.finishedKb = stats.LastKb();
    s.finishedMs = static_cast<DWORD>(stats.lastElapsed);
    // A compare-exchange of 0 with 0 leaves the value as it is and returns it, so it serves as an
    // interlocked read.
    s.passesCompleted = static_cast<DWORD>(InterlockedCompareExchange(&stats.passesCompleted, 0, 0));
    s.catchingUp = stats.CatchingUp();
    s.finishedCatchUp = InterlockedCompareExchange(&stats.lastPassKind, 0, 0) == Cache::ScanStatistics::CatchUpPass;
    s.finishedListed = static_cast<DWORD>(InterlockedCompareExchange(&stats.lastFoldersListed, 0, 0));
    return s;
}

std::wstring ScanningText(bool firstBuild, DWORD items, DWORD seconds, ULONGLONG kb)
{
    // The first-build title is chosen only while this is a first run and the interface is still
    // disabled.
    const wchar_t* title = firstBuild ? L"请稍等... 正在创建搜索缓存:" : L"刷新搜索缓存:";
    const std::wstring count = GroupedNumber(items, 0);
    const std::wstring size = SizeOfKb(kb);
    wchar_t text[512];
    swprintf(text, std::size(text), L"%ls 扫描 %ls 项目,用时 %lus(%ls)", title, count.c_str(),
             static_cast<unsigned long>(seconds), size.c_str());
    return text;
}

std::wstring PassEndedText(DWORD items, DWORD milliseconds, ULONGLONG kb)
{
    const std::wstring count = GroupedNumber(items, 0);
    const std::wstring size = SizeOfKb(kb);
    wchar_t text[512];
    swprintf(text, std::size(text), L"就绪。扫描 %ls 项目%ls 用时 %.02fs (%ls).", count.c_str(), L"",
             milliseconds / 1000.0, size.c_str());
    return text;
}

std::wstring CatchUpText(DWORD folders, DWORD seconds)
{
    const std::wstring count = GroupedNumber(folders, 0);
    wchar_t text[256];
    swprintf(text, std::size(text), L"正在更新搜索缓存: 检查 %ls 个文件夹,用时 %lus", count.c_str(),
             static_cast<unsigned long>(seconds));
    return text;
}

std::wstring CatchUpEndedText(DWORD folders, DWORD listed, DWORD milliseconds)
{
    const std::wstring count = GroupedNumber(folders, 0);
    const std::wstring updated = GroupedNumber(listed, 0);
    wchar_t text[256];
    swprintf(text, std::size(text), L"就绪。检查 %ls 个文件夹,更新 %ls 个,用时 %.02fs.", count.c_str(), updated.c_str(),
             milliseconds / 1000.0);
    return text;
}

ProgressUpdate ScanProgress::Tick(const ScanSnapshot& scan, DWORD now, bool schedulerReady,
                                bool refreshNoticeOn)
{
    ProgressUpdate tick;
    if (scan.itemsScanned > 0) {
        // Unsigned difference: a pass that spans the wrap of the tick counter still counts up.
        const DWORD seconds = (now - scan.passStart) / 1000;
        tick.status = scan.catchingUp ? CatchUpText(scan.itemsScanned, seconds)
                                      : ScanningText(firstRun_ && !interfaceEnabled_, scan.itemsScanned, seconds,
                                                     scan.kbScanned);
        // noticeShownThisPass_ is cleared only when a pass's end is reported below, so the notice
        // comes at most once per scanning pass.
        if (!scan.catchingUp && !noticeShownThisPass_ && interfaceEnabled_ && refreshNoticeOn) {
            noticeShownThisPass_ = true;
            tick.showRefreshNotice = true;
        }
    }
    // This check follows the scanning one, so when a pass ends and another is already counting in
    // the same tick, the end-of-pass text is shown.
    if (scan.finishedItems != 0) {
        tick.status = scan.finishedCatchUp ? CatchUpEndedText(scan.finishedItems, scan.finishedListed, scan.finishedMs)
                                           : PassEndedText(scan.finishedItems, scan.finishedMs, scan.finishedKb);
        cacheReady_ = true;
        noticeShownThisPass_ = false;
    }
    // cacheReady_ is never set back to false, so each of these two ready branches can give
    // kReadyText at most once.
    if (!cacheReady_ && firstRun_ && scan.passesCompleted != passesAtStart_) {
        // The first pass found nothing to scan: the cache is ready all the same.
        cacheReady_ = true;
        tick.status = kReadyText;
    }
    // On a later start the scheduler's report alone makes the cache ready, even before any pass
    // ends.
    if (!cacheReady_ && schedulerReady && !firstRun_) {
        cacheReady_ = true;
        tick.status = kReadyText;
    }
    return tick;
}

bool ScanProgress::EnableInterfaceNow(bool modalOrStartPageOpen)
{
    // interfaceEnabled_ is never cleared, so this answers true at most once per object.
    if (modalOrStartPageOpen || !cacheReady_ || interfaceEnabled_) return false;
    interfaceEnabled_ = true;
    return true;
}

}  // namespace QOR40Lib::Ui
