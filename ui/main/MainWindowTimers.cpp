// The timers, the start-up progress that ends in enabling the interface, and memory trimming.
#include "MainWindow.h"

#include "Exception.h"

#include <malloc.h>
#include <objbase.h>
#include <shlobj.h>

namespace QOR40Lib::Ui {

namespace {
constexpr int kInactiveMinutesBeforeTrim = 30;
}

void MainWindow::OnTimer(UINT_PTR id) {
    if (closing_ || destroyed_ || !creationComplete_ || contextMenuTracked_) return;
    if (waitCursorPending_) {
        waitCursorPending_ = false;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        CompactMemory(false);
    }
    switch (id) {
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
    case TimerFavourites:
        OnFavouritesTimer();
        break;
    case TimerSettingsChanged:
        KillTimer(Handle(), TimerSettingsChanged);
        RestyleForSettings();
        break;
    case TimerSelection:
        UpdateSelectionSummary();
        break;
    case TimerRefreshCommand:
        KillTimer(Handle(), TimerRefreshCommand);
        // Only while the browse it was set for is still the latest search.
        if (generation_ == refreshGeneration_) SendMessageW(Handle(), WM_COMMAND, 32780, 0);
        break;
    }
}

void MainWindow::OnSearchCheckTimer() {
    // The cache's progress while no search is pending; then, once, the enabled interface.
    if (tray_) {
        if (generation_ <= shownGeneration_) tray_->ProgressTick();
        tray_->StartupTick();
    }
    monitorView_->RetryShortcutIcons();
    RunSearch(false, nullptr, Search::ModeCustom);
}

void MainWindow::EnableInterface() {
    interfaceEnabled_ = true;
    EnableWindow(modeBar_, TRUE);
    EnableWindow(monitorList_, TRUE);
    EnableWindow(favoritesList_, TRUE);
    UpdateEmptyListState();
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
    services_.Lists().blocked.LoadDownloadFolders();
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
