// The exit routine, the save-all step, and the change reports for the side lists.
#include "MainWindow.h"

#include "Exception.h"

namespace QOR40Lib::Ui {

namespace {

// Exit code of a process ended from inside a modal loop.
constexpr UINT kExitFromModalLoop = 1131;

// A change report handed from the notifier's thread to the main thread.
struct ListChange {
    Monitor::ChangeKind kind;
    const std::wstring* path;
    const std::wstring* newPath;
    LONG attributes;
    const WIN32_FIND_DATAW* data;
};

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
            placement.width = static_cast<SHORT>(r.right - r.left);
            placement.height = static_cast<SHORT>(r.bottom - r.top);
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
    if (!Handle()) return 0;
    ListChange change{kind, &path, &newPath, attributes, data};
    DWORD_PTR result = 0;
    // Sent, so the strings stay valid while the main thread reads them; a window that is gone
    // or hung leaves the event taken.
    if (!SendMessageTimeoutW(Handle(), UM_LISTCHANGE, reinterpret_cast<WPARAM>(&change), 0, SMTO_NORMAL, 5000, &result)) {
        return 0;
    }
    return static_cast<LONG>(result);
}

LRESULT MainWindow::OnListChange(WPARAM wParam) {
    const auto* change = reinterpret_cast<const ListChange*>(wParam);
    if (!change || closing_ || destroyed_ || !monitorView_) return 0;
    if (ListChangeIsBusy()) return Monitor::kListenerBusy;
    listChangeTaken_ = true;
    lastListChange_ = clock_->Ticks();
    try {
        switch (change->kind) {
        case Monitor::ChangeAdded:
        case Monitor::ChangeModified:
            if (change->data) TakeAddedOrModified(*change->path, *change->data, change->kind == Monitor::ChangeAdded);
            break;
        case Monitor::ChangeRemoved:
            TakeRemoved(*change->path, change->attributes);
            break;
        case Monitor::ChangeRenamed:
            TakeRenamed(*change->path, *change->newPath, change->attributes);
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
