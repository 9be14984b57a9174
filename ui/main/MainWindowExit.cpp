// The exit routine, the save-all step, and the change reports for the side lists.
#include "MainWindow.h"

#include "Exception.h"

#include <atomic>

namespace QOR40Lib::Ui {

namespace {

// Exit code of a process ended from inside a modal loop.
constexpr UINT kExitFromModalLoop = 1131;

// A change report handed from the notifier's thread to the main thread, with its own copies.
// The sender and the window each hold a reference: a sender that stops waiting (time-out)
// leaves the message queued for the window, which then still finds the record, sees that it
// was abandoned (the sender hands it again) and only lets it go.
struct ListChange {
    Monitor::ChangeKind kind = Monitor::ChangeAdded;
    std::wstring path;
    std::wstring newPath;
    LONG attributes = 0;
    bool hasData = false;
    WIN32_FIND_DATAW data{};
    std::atomic<LONG> references{2};
    std::atomic<bool> abandoned{false};

    void Release() {
        if (--references == 0) delete this;
    }
};

// How long the notifier's thread waits for the window to take a report.
constexpr UINT kListChangeWaitMs = 5000;

}  // namespace

void MainWindow::SaveWindowState() {
    RememberModePosition(mode_);
    UserData::OptionsBlock& options = settings_.Options();
    options.SetLastMode(mode_);
    options.SetToolbarLocked(toolbarLocked_);
    StoreBands();
    WINDOWPLACEMENT wp{};
    wp.length = sizeof(wp);
    if (GetWindowPlacement(Handle(), &wp)) {
        const RECT& r = wp.rcNormalPosition;
        if (r.right > r.left && r.bottom > r.top) {
            UserData::WindowPlacementOption placement;
            placement.saved = true;
            placement.left = static_cast<SHORT>(r.left);
            placement.top = static_cast<SHORT>(r.top);
            // The size in 96-DPI units (DpiScale.h): restored at the DPI of the next run.
            const SIZE saved = SavedSizeOf(r, dpi_);
            placement.width = static_cast<SHORT>(saved.cx);
            placement.height = static_cast<SHORT>(saved.cy);
            placement.maximised = IsZoomed(Handle()) || (wp.flags & WPF_RESTORETOMAXIMIZED);
            options.SetWindowPlacement(placement);
        }
    }
    options.SetResultsWidthPercent(static_cast<float>(resultsPercent_));
    options.SetMonitorBandPercent(static_cast<float>(monitorPercent_));
}

void MainWindow::SaveAll() {
    services_.SaveLists();
    SaveWindowState();
    try {
        settings_.SaveOptions();
    } catch (const System::RootExceptionPtr&) {
        // Logged where it was raised; the lists are saved and the program goes on.
    }
}

void MainWindow::ExitRoutine() {
    if (closing_ || !creationComplete_) return;
    closing_ = true;
    // A start made while this one closes finds the window still there: the mark tells it to
    // wait for this process instead of handing its search to a program on its way out.
    if (!SetPropW(Handle(), kClosingProperty, reinterpret_cast<HANDLE>(1))) {
        try {
            QOR_RAISE_LAST_ERROR(System::ModuleUi, L"SetProp failed.");
        } catch (const System::RootExceptionPtr&) {
            // Reported in the log; a start made meanwhile hands over to this window, as before.
        }
    }
    services_.InstanceEnding();
    if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL)) {
        try {
            QOR_RAISE_LAST_ERROR(System::ModuleUi, L"SetThreadPriority failed.");
        } catch (const System::RootExceptionPtr&) {
            // Reported in the log; shutting down goes on.
        }
    }
    ShowWindow(Handle(), SW_HIDE);
    if (tray_) {
        tray_->RemoveIcon();
        tray_.reset();  // the hidden tray-menu window and the hot key go with it
    }
    SaveAll();
    services_.StopWorkers();

    // A close inside a modal loop (a message box, a dialog, a tracked menu) cannot return to
    // that loop once the window is gone: like a nested shell call, it ends the process below.
    const bool insideModalLoop = modalDepth_ > 0 || dispatchDepth_ > 1;
    if (!insideModalLoop) DrainPrivateMessages();
    DeregisterShellNotifications();
    results_.Clear();
    CloseHelp();
    if (modeBar_) {
        DestroyWindow(modeBar_);
        modeBar_ = nullptr;
    }
    modeImages_.Reset();
    modeHotImages_.Reset();
    destroyed_ = true;
    Destroy();
    menuBar_.reset();
    if (insideModalLoop) {
        services_.FinalCleanup();
        ExitProcess(kExitFromModalLoop);
    }
}

void MainWindow::DrainPrivateMessages() {
    MSG msg;
    while (PeekMessageW(&msg, Handle(), WM_USER + 201, WM_USER + 208, PM_REMOVE)) {
        if (msg.message == UM_SEARCHRESULTS) {
            // Closing: the set is only freed.
            delete reinterpret_cast<Search::ResultSet*>(msg.wParam);
            continue;
        }
        DispatchMessageW(&msg);
    }
}

LONG MainWindow::SendListChange(Monitor::ChangeKind kind, const std::wstring& path, const std::wstring& newPath,
                                LONG attributes, const WIN32_FIND_DATAW* data) {
    HWND window = Handle();
    if (!window) return 0;
    auto* change = new ListChange;
    change->kind = kind;
    change->path = path;
    change->newPath = newPath;
    change->attributes = attributes;
    change->hasData = data != nullptr;
    if (data) change->data = *data;
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(window, UM_LISTCHANGE, reinterpret_cast<WPARAM>(change), 0, SMTO_NORMAL, kListChangeWaitMs,
                            &result)) {
        change->Release();
        return static_cast<LONG>(result);
    }
    // A window that did not answer in time (a long operation without a message loop) keeps
    // the message: it gets the report again a second later, as after a busy answer, so that
    // the report is not lost. A window that is gone never saw it: the report is dropped.
    const bool timedOut = GetLastError() == ERROR_TIMEOUT && IsWindow(window);
    change->abandoned = true;
    if (!timedOut) change->Release();
    change->Release();
    return timedOut ? Monitor::kListenerBusy : 0;
}

LRESULT MainWindow::OnListChange(WPARAM wParam) {
    auto* change = reinterpret_cast<ListChange*>(wParam);
    if (!change) return 0;
    struct Reference {
        ListChange* change;
        ~Reference() { change->Release(); }
    } reference{change};
    if (change->abandoned || closing_ || destroyed_ || !monitorView_) return 0;
    if (ListChangeIsBusy()) return Monitor::kListenerBusy;
    listChangeTaken_ = true;
    lastListChange_ = clock_->Ticks();
    try {
        switch (change->kind) {
        case Monitor::ChangeAdded:
        case Monitor::ChangeModified:
            if (change->hasData) TakeAddedOrModified(change->path, change->data, change->kind == Monitor::ChangeAdded);
            break;
        case Monitor::ChangeRemoved:
            TakeRemoved(change->path, change->attributes);
            break;
        case Monitor::ChangeRenamed:
            TakeRenamed(change->path, change->newPath, change->attributes);
            break;
        }
    } catch (const System::RootExceptionPtr&) {
        // Logged where it was raised; the report is taken and the lists stay as they are.
    }
    return 0;
}

LONG MainWindow::FileAdded(const std::wstring& path, const WIN32_FIND_DATAW& data) {
    return SendListChange(Monitor::ChangeAdded, path, std::wstring(), 0, &data);
}

LONG MainWindow::FileModified(const std::wstring& path, const WIN32_FIND_DATAW& data) {
    return SendListChange(Monitor::ChangeModified, path, std::wstring(), 0, &data);
}

LONG MainWindow::FileRemoved(const std::wstring& path, LONG attributes) {
    return SendListChange(Monitor::ChangeRemoved, path, std::wstring(), attributes, nullptr);
}

LONG MainWindow::FileRenamed(const std::wstring& oldPath, const std::wstring& newPath, LONG attributes) {
    return SendListChange(Monitor::ChangeRenamed, oldPath, newPath, attributes, nullptr);
}

}  // namespace QOR40Lib::Ui
