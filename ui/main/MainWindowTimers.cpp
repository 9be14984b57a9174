// The timers, the start-up progress that ends in enabling the interface, and memory trimming.
#include "MainWindow.h"

#include "ResultStatus.h"
#include "ScanStatistics.h"

#include "Exception.h"

#include <malloc.h>
#include <objbase.h>
#include <shlobj.h>

namespace QOR40Lib::Ui {

namespace {
constexpr int kInactiveMinutesBeforeTrim = 30;
}

void MainWindow::OnTimer(UINT_PTR id) {
    if (closing_ || destroyed_ || !creationComplete_) return;
    if (waitCursorPending_) {
        waitCursorPending_ = false;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        CompactMemory(false);
    }
    switch (id) {
    case TimerTray:
        if (!trayAdded_) AddTrayIcon();
        break;
    case TimerSearchCheck:
        OnSearchCheckTimer();
        break;
    case TimerCheckpoint: {
        const bool active = GetForegroundWindow() == Handle();
        if (!active) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
        SaveAll();
        if (!active) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
        break;
    }
    case TimerMinute:
        OnMinuteTimer();
        break;
    case TimerSettingsChanged:
        KillTimer(Handle(), TimerSettingsChanged);
        Layout(true);
        break;
    case TimerRefreshCommand:
        KillTimer(Handle(), TimerRefreshCommand);
        SendMessageW(Handle(), WM_COMMAND, 32780, 0);
        break;
    }
}

void MainWindow::OnSearchCheckTimer() {
    Cache::ScanStatistics& statistics = Cache::ScanStatistics::Process();
    const bool searchPending = generation_ > shownGeneration_;
    if (!searchPending) {
        const LONG scanned = InterlockedCompareExchange(&statistics.itemsScanned, 0, 0);
        if (scanned > 0) {
            const DWORD seconds = (GetTickCount() - static_cast<DWORD>(statistics.passStart)) / 1000;
            const wchar_t* title = services_.IsFirstRun() && !interfaceEnabled_ ? L"请稍等... 正在创建搜索缓存:" : L"刷新搜索缓存:";
            const uint64_t kb = static_cast<uint32_t>(InterlockedCompareExchange(&statistics.kbScanned, 0, 0));
            SetStatusText(System::Format(L"%ls 扫描 %ls 项目,用时 %ds(%ls)", title,
                                         Search::GroupedNumber(static_cast<uint32_t>(scanned), 0).c_str(),
                                         static_cast<int>(seconds), Search::AdaptiveSizeText(kb * 1024).c_str()));
        }
        const LONG lastItems = statistics.TakeLastItems();
        if (lastItems != 0) {
            const uint64_t kb = static_cast<uint32_t>(statistics.lastKb);
            SetStatusText(System::Format(L"就绪。扫描 %ls 项目%ls 用时 %.02fs (%ls).",
                                         Search::GroupedNumber(static_cast<uint32_t>(lastItems), 0).c_str(), L"",
                                         static_cast<uint32_t>(statistics.lastElapsed) / 1000.0,
                                         Search::AdaptiveSizeText(kb * 1024).c_str()));
            cacheReady_ = true;
        }
        if (!cacheReady_ && services_.CacheReady()) {
            cacheReady_ = true;
            SetStatusText(Search::kStatusReady);
        }
    }
    if (cacheReady_ && !interfaceEnabled_ && !FindOpenModal()) EnableInterface();
    RunSearch(false, nullptr, Search::ModeCustom);
}

void MainWindow::EnableInterface() {
    interfaceEnabled_ = true;
    EnableWindow(modeBar_, TRUE);
    EnableWindow(monitorList_, TRUE);
    EnableWindow(favoritesList_, TRUE);
    InvalidateRect(results_.Handle(), nullptr, TRUE);
    CompactMemory(true);
    const ViewMode mode = ValidViewMode(savedMode_);
    savedMode_ = 0;
    const DWORD focusFlag = IsWindowVisible(Handle()) ? 0 : static_cast<DWORD>(SelectKeepFocus);
    SelectMode(mode, SelectRunAgain | focusFlag);
}

void MainWindow::CompactMemory(bool trimWorkingSet) {
    // Only heaps that serialise their own use are compacted from this thread: the process
    // heap, the C run time's heap and the COM and shell allocators. The private heaps of result
    // sets, the notifier and the watchers are used by other threads without that lock.
    HeapCompact(GetProcessHeap(), 0);
    _heapmin();
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(CoGetMalloc(1, &allocator)) && allocator) {
        allocator->HeapMinimize();
        allocator->Release();
    }
    allocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator) {
        allocator->HeapMinimize();
        allocator->Release();
    }
    if (trimWorkingSet && settings_.TrimWS()) {
        SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
    }
}

void MainWindow::OnMinuteTimer() {
    services_.BlockedFolders().LoadDownloadFolders();
    DWORD process = 0;
    HWND foreground = GetForegroundWindow();
    if (foreground) GetWindowThreadProcessId(foreground, &process);
    if (process == GetCurrentProcessId()) {
        inactiveMinutes_ = 0;
        return;
    }
    if (++inactiveMinutes_ == kInactiveMinutesBeforeTrim) CompactMemory(true);
}

}  // namespace QOR40Lib::Ui
