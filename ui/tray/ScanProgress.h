// The cache's progress as the status band shows it, decided on every tick of the 550-ms timer
// without windows.
//
// While a pass scans, the status tells how far it is ("%s 扫描 %s 项目,用时 %ds(%s)"): the title,
// the items so far (grouped), the whole seconds since the pass started and the KB so far in
// the adaptive size format. The title is the first-run text until the interface is enabled.
// Once per pass, when the interface is enabled and the user has not switched it off, the
// refreshing notice is due. When a pass has ended the status says so with its figures
// ("就绪。扫描 %s 项目%s 用时 %.02fs (%s)."), and the cache counts as ready; a later start whose
// cache the scheduler reports ready says just "就绪。". A catch-up pass shows the same way in
// its own words: the folders whose times it read so far ("正在更新搜索缓存: 检查 %s 个文件夹,用时
// %ds"), and at its end how many it read and listed again ("就绪。检查 %s 个文件夹,更新 %s 个,用时
// %.02fs."); it brings no refreshing notice.
//
// The scanner's counters are read without a lock: each is one interlocked 32-bit value, and
// the end-of-pass item count is taken with an exchange so that every pass is reported once.
#pragma once

#include "ScanStatistics.h"

#include <windows.h>

#include <optional>
#include <string>

namespace QOR40Lib::Ui {

inline constexpr wchar_t kReadyText[] = L"就绪。";

// The scanner's figures for one tick.
struct ScanSnapshot {
    DWORD itemsScanned = 0;  // 0 while no pass scans
    ULONGLONG kbScanned = 0;
    DWORD passStart = 0;     // tick count at the start of the pass
    DWORD finishedItems = 0; // items of a pass that ended since the last tick, else 0
    ULONGLONG finishedKb = 0;
    DWORD finishedMs = 0;
    DWORD passesCompleted = 0;  // passes completed since the process started, whatever they found
    bool catchingUp = false;        // the running pass is a catch-up pass
    bool finishedCatchUp = false;   // the finished pass was one
    DWORD finishedListed = 0;       // folders it listed again

    // Reads the counters; takes the finished pass's item count.
    static ScanSnapshot Take(Cache::ScanStatistics& stats);
};

struct ProgressUpdate {
    std::optional<std::wstring> status;  // the new status text, if it changes
    bool showRefreshNotice = false;      // show the refreshing balloon now
};

std::wstring ScanningText(bool firstBuild, DWORD items, DWORD seconds, ULONGLONG kb);
std::wstring PassEndedText(DWORD items, DWORD milliseconds, ULONGLONG kb);
std::wstring CatchUpText(DWORD folders, DWORD seconds);
std::wstring CatchUpEndedText(DWORD folders, DWORD listed, DWORD milliseconds);

class ScanProgress {
public:
    // firstRun: the program has no cache yet (its first start). passesAtStart: the passes
    // completed before this run's scheduler started; the first pass after them makes a first
    // run's cache ready even when it found nothing (no volume, or only empty ones).
    explicit ScanProgress(bool firstRun, DWORD passesAtStart = 0) : firstRun_(firstRun), passesAtStart_(passesAtStart) {}

    // One tick. now: the tick count; schedulerReady: the scheduler reports the cache ready;
    // refreshNoticeOn: the user still wants the refreshing notice.
    ProgressUpdate Tick(const ScanSnapshot& scan, DWORD now, bool schedulerReady, bool refreshNoticeOn);

    // Whether the interface is to be enabled now: the cache is ready, it is not yet enabled,
    // and no modal window or start-up page is open. Marks it enabled when it answers true.
    bool EnableInterfaceNow(bool modalOrStartPageOpen);

    bool CacheReady() const { return cacheReady_; }
    bool InterfaceEnabled() const { return interfaceEnabled_; }

private:
    bool firstRun_;
    DWORD passesAtStart_;
    bool cacheReady_ = false;
    bool interfaceEnabled_ = false;
    bool noticeShownThisPass_ = false;
};

}  // namespace QOR40Lib::Ui
