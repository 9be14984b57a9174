// The window's menu bar and its life in the notification area: both components are created
// here, see the window's messages first, and ask the window what they need through the tray
// host below.
#include "MainWindow.h"

#include "MainResources.h"

namespace QOR40Lib::Ui {

// What the tray controller asks of the window; also told about the menu bar's popups, so that
// every modal loop of both counts as one of the window's.
class MainWindow::TrayAdapter final : public TrayHost {
public:
    explicit TrayAdapter(MainWindow& window) : window_(window) {}

    HWND ModalWindow() const override { return window_.FindOpenModal(); }
    // The welcome page is the dialogs' part; until it exists no start-up page is ever open.
    bool StartPageOpen() const override { return false; }
    bool Closing() const override { return window_.closing_; }
    bool RestoreMaximised() const override { return !window_.shownSinceStart_ && window_.startMaximised_; }
    void WindowShown() override { window_.shownSinceStart_ = true; }
    void RunSearchUnforced() override { window_.RunSearch(false, nullptr, Search::ModeCustom); }
    void FocusAfterRestore() override {
        SetFocus(window_.mode_ == ModeSearch || !window_.results_.HasItems() ? window_.searchBox_
                                                                              : window_.results_.Handle());
    }
    void SetStatusText(const std::wstring& text) override { window_.SetStatusText(text); }
    void RequestCacheReset() override { window_.services_.RequestReset(); }
    bool SchedulerReady() const override { return window_.services_.CacheReady(); }
    void SetHelpContext(DWORD context) override { window_.helpContext_ = context; }
    void EnableInterface() override { window_.EnableInterface(); }
    void ModalLoopBegins() override { ++window_.modalDepth_; }
    void ModalLoopEnds() override { --window_.modalDepth_; }

private:
    MainWindow& window_;
};

// Here, where the tray host is a complete type.
MainWindow::MainWindow(MainWindowServices& services) : services_(services), settings_(services.Settings()) {}

MainWindow::~MainWindow() = default;

void MainWindow::CreateMenuBar() {
    menuBar_ = std::make_unique<MenuBar>(topRebar_, IDC_MENUBAR);
    SendMessageW(menuBar_->Toolbar(), WM_SETFONT, reinterpret_cast<WPARAM>(guiFont_), FALSE);
    menuBar_->AttachMenu(mainMenu_.Get());
}

void MainWindow::CreateTray() {
    trayHost_ = std::make_unique<TrayAdapter>(*this);
    menuBar_->SetModalObserver(trayHost_.get());
    TrayOptions options;
    options.mainWindow = Handle();
    options.icon = smallIcon_.Get();
    options.tip = TrayTip(ZORVEX_VERSION_MAJOR, ZORVEX_VERSION_MINOR, ZORVEX_VERSION_BUILD, L"", L"");
    options.trayMenu = GetSubMenu(popupMenus_.Get(), POPUP_TRAYMENU);
    options.callbackMessage = UM_TRAYNOTIFY;
    options.firstRun = services_.IsFirstRun();
    tray_ = std::make_unique<TrayController>(options, *trayHost_, settings_);
}

HWND MainWindow::MenuBarHandle() const { return menuBar_ ? menuBar_->Toolbar() : nullptr; }

std::optional<LRESULT> MainWindow::OnBarOrTrayMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (menuBar_) {
        if (message == WM_INITMENUPOPUP && !closing_) UpdateMenuStates();
        if (auto handled = menuBar_->HandleHostMessage(message, wParam, lParam)) return handled;
    }
    // Commands go through the window's command tables, timers through its timer table.
    if (!tray_ || message == WM_COMMAND || message == WM_TIMER) return std::nullopt;
    LRESULT result = 0;
    if (tray_->HandleMessage(message, wParam, lParam, result)) return result;
    return std::nullopt;
}

}  // namespace QOR40Lib::Ui
