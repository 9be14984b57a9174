// Menus and their states, the chevron and lock menus, the menu-bar band, help, hiding and
// restoring, and the hooks of the notification-area icon.
#include "MainWindow.h"

#include "MainResources.h"

#include "Exception.h"

#include <shlobj.h>

namespace QOR40Lib::Ui {

namespace {

// SHChangeNotifyRegister source flag: notifications raised at the shell level.
constexpr int kShellLevel = 0x0002;

// Holds the two windows the search skips and receives the first popup the search finds; found
// stays null when none qualifies.
struct ModalSearch {
    HWND main;
    HWND tooltip;
    HWND found;
};

// The status tooltip is a WS_POPUP window that always exists, so it is skipped with the main
// window; otherwise it would be reported as an open modal every time. Returning FALSE stops the
// enumeration at the first visible, enabled popup.
BOOL CALLBACK FindModalProc(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<ModalSearch*>(lParam);
    if (hwnd == search->main || hwnd == search->tooltip) return TRUE;
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    if ((style & WS_POPUP) && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// Only windows of the calling thread are enumerated, so a popup opened by another thread is not
// found. ListChangeIsBusy uses a non-null result to answer list-change reports busy.
HWND MainWindow::FindOpenModal() const {
    ModalSearch search{Handle(), tooltip_, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), FindModalProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The ModalScope lives for the whole message box, the same wrapping each tracked menu below gets.
// The MessageBoxW result (for example IDOK) is returned unchanged.
int MainWindow::ShowMessage(const wchar_t* text, const wchar_t* caption, UINT type) {
    ModalScope scope(*this);
    return MessageBoxW(Handle(), text, caption, type);
}

namespace {

// Shows the item as a radio item, marked or not; items of one group are marked one at a time.
void SetRadioMark(HMENU menu, UINT id, bool marked) {
    // Type and state are read first so that bits other than the check mark survive. An id missing
    // from the menu makes the read fail, and the menu is left untouched.
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE | MIIM_STATE;
    if (!GetMenuItemInfoW(menu, id, FALSE, &item)) return;
    // MFT_RADIOCHECK draws the check as a bullet instead of a tick.
    item.fType |= MFT_RADIOCHECK;
    item.fState = marked ? (item.fState | MFS_CHECKED) : (item.fState & ~MFS_CHECKED);
    SetMenuItemInfoW(menu, id, FALSE, &item);
}

}  // namespace

// The main menu and the sort popup are both updated; nothing is touched while the window is
// closing.
void MainWindow::UpdateMenuStates() {
    if (closing_) return;
    HMENU menu = mainMenu_.Get();
    HMENU sortMenu = popupMenus_ ? GetSubMenu(popupMenus_.Get(), POPUP_SORTMENU) : nullptr;
    const Search::ResultSet* shown = results_.Shown();
    // Folder-browse results follow their own detailed setting whatever mode_ is; any other
    // results, or none, use the setting of mode_.
    const bool detailed = shown && shown->kind == Search::ModeFolderBrowse ? settings_.Options().FolderBrowseDetailed()
                                                                           : settings_.Options().DetailedView(mode_);
    if (menu) {
        SetRadioMark(menu, IDM_VIEWBASIC, !detailed);
        SetRadioMark(menu, IDM_VIEWDETAILED, detailed);
        // Each view-mode item is marked only when its mode equals mode_.
        for (const ViewModeInfo& info : kViewModes) SetRadioMark(menu, info.command, info.mode == mode_);
        CheckMenuItem(menu, IDM_FULLSCREEN, MF_BYCOMMAND | (IsZoomed(Handle()) ? MF_CHECKED : MF_UNCHECKED));
        CheckMenuItem(menu, IDM_PINYININITIALS, MF_BYCOMMAND | (settings_.PinyinInitials() ? MF_CHECKED : MF_UNCHECKED));
        CheckMenuItem(menu, IDM_SEARCHFILTERS, MF_BYCOMMAND | (settings_.SearchFilters() ? MF_CHECKED : MF_UNCHECKED));
        // Shuffle needs both music or video results on show and a current mode of music or video.
        // Music results shown while mode_ is video still count.
        const bool shuffle = shown && (shown->kind == Search::ModeMusic || shown->kind == Search::ModeVideo) &&
                             (mode_ == ModeMusic || mode_ == ModeVideo);
        EnableMenuItem(menu, IDM_RANDOM, MF_BYCOMMAND | (shuffle ? MF_ENABLED : MF_GRAYED));
    }
    // Either menu may be null (no main menu, or popup menus not loaded), so each is checked before
    // marking.
    for (HMENU target : {menu, sortMenu}) {
        if (!target) continue;
        // The loop stops one short, so the last entry of kSortOrders is never marked. Each command
        // id is the sort order value itself.
        for (int i = 0; i + 1 < kSortOrderCount; ++i) {
            SetRadioMark(target, static_cast<UINT>(kSortOrders[i].order), kSortOrders[i].order == sortOrder_);
        }
    }
}

// With TPM_RETURNCMD the chosen id is returned instead of posted, and 0 means the menu was
// dismissed. closing_ is checked after the modal loop because closing can begin while the menu is
// open. IDM_SORTTITLE leads to no sort.
void MainWindow::ShowSortPopup(POINT screen) {
    HMENU sortMenu = GetSubMenu(popupMenus_.Get(), POPUP_SORTMENU);
    UINT chosen = 0;
    {
        ModalScope scope(*this);
        chosen = static_cast<UINT>(TrackPopupMenu(sortMenu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                                                  Handle(), nullptr));
    }
    if (closing_) return;
    if (chosen != 0 && chosen != IDM_SORTTITLE) Sort(static_cast<int16_t>(chosen));
}

// A temporary popup stands in for a band cut off by the rebar. For the menu bar, each top-level
// entry of the main menu is appended by its submenu handle, so the popup shares those submenus.
// For the mode bar, the view modes are listed and the current one is radio-marked.
void MainWindow::ShowChevronMenu(const NMREBARCHEVRON& chevron) {
    UniqueMenu popup(CreatePopupMenu());
    if (!popup) return;
    if (chevron.wID == IDC_MENUBAR) {
        // Each title is cut to 63 characters plus the terminator.
        wchar_t text[64];
        for (int i = 0; i < GetMenuItemCount(mainMenu_.Get()); ++i) {
            GetMenuStringW(mainMenu_.Get(), i, text, 64, MF_BYPOSITION);
            AppendMenuW(popup.Get(), MF_POPUP, reinterpret_cast<UINT_PTR>(GetSubMenu(mainMenu_.Get(), i)), text);
        }
    } else if (chevron.wID == IDC_MODEBAR) {
        for (int i = 0; i < kViewModeCount; ++i) {
            const ViewModeInfo& info = kViewModes[i];
            AppendMenuW(popup.Get(), MF_STRING, info.command, info.chevronText);
            // Separators follow the first, fourth, sixth and seventh mode entries.
            if (i == 0 || i == 3 || i == 5 || i == 6) AppendMenuW(popup.Get(), MF_SEPARATOR, 0, nullptr);
        }
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_FTYPE | MIIM_STATE;
        item.fType = MFT_STRING | MFT_RADIOCHECK;
        item.fState = MFS_CHECKED;
        // The item of the current mode gets a radio type and checked state, replacing its previous
        // state.
        SetMenuItemInfoW(popup.Get(), ViewModeOf(mode_).command, FALSE, &item);
    } else {
        // No other band gets a chevron menu.
        return;
    }
    // chevron.rc is in the rebar's client coordinates. Its two corners are mapped to the screen,
    // and the menu opens at the band's bottom-left.
    RECT band = chevron.rc;
    MapWindowPoints(topRebar_, nullptr, reinterpret_cast<POINT*>(&band), 2);
    UINT chosen = 0;
    {
        ModalScope scope(*this);
        chosen = static_cast<UINT>(TrackPopupMenu(popup.Get(), TPM_RETURNCMD, band.left, band.bottom, 0, Handle(), nullptr));
    }
    if (chevron.wID == IDC_MENUBAR) {
        // The submenus belong to the main menu: take them back before the popup is destroyed.
        while (GetMenuItemCount(popup.Get()) > 0) RemoveMenu(popup.Get(), 0, MF_BYPOSITION);
    }
    // The choice goes through WM_COMMAND synchronously, so it is handled exactly like a click on
    // the real menu.
    if (chosen != 0 && !closing_) SendMessageW(Handle(), WM_COMMAND, chosen, 0);
}

void MainWindow::ShowLockMenu(POINT screen) {
    UniqueMenu popup(CreatePopupMenu());
    if (!popup) return;
    // This id only has to be unique within this popup, because TPM_RETURNCMD returns it instead of
    // posting WM_COMMAND.
    constexpr UINT kLockItem = 1;
    AppendMenuW(popup.Get(), MF_STRING | (toolbarLocked_ ? MF_CHECKED : 0), kLockItem, L"锁定工具栏(&B)");
    UINT chosen = 0;
    {
        ModalScope scope(*this);
        chosen = static_cast<UINT>(TrackPopupMenu(popup.Get(), TPM_RETURNCMD, screen.x, screen.y, 0, Handle(), nullptr));
    }
    // The toggle is saved in the options before it is applied to the toolbars.
    if (chosen != kLockItem || closing_) return;
    toolbarLocked_ = !toolbarLocked_;
    settings_.Options().SetToolbarLocked(toolbarLocked_);
    ApplyToolbarLock();
}

// The menu bar is created as a child of the top rebar with IDC_MENUBAR, the id that
// ShowChevronMenu checks. The returned toolbar handle is what the caller places in a band.
HWND MainWindow::CreateMenuBar() {
    menuBar_ = std::make_unique<MenuBar>(topRebar_, IDC_MENUBAR);
    menuBar_->SetFont(guiFont_);
    menuBar_->AttachMenu(mainMenu_.Get());
    return menuBar_->Toolbar();
}

// trayMenu is a submenu of popupMenus_, so the popup menus must be loaded before this call. The
// tip is built from the version numbers with its last two parts empty. Icon events arrive as
// UM_TRAYNOTIFY.
void MainWindow::CreateTray() {
    TrayOptions options;
    options.mainWindow = Handle();
    options.icon = smallIcon_.Get();
    options.tip = TrayTip(startOptions_.versionMajor, startOptions_.versionMinor, startOptions_.versionBuild, L"", L"");
    options.trayMenu = GetSubMenu(popupMenus_.Get(), POPUP_TRAYMENU);
    options.callbackMessage = UM_TRAYNOTIFY;
    options.firstRun = services_.IsFirstRun();
    tray_ = std::make_unique<TrayController>(options, *this, settings_);
}

// The help file is zorvex.chm beside the executable. hhctrl.ocx is loaded on first use and kept in
// helpLibrary_ until CloseHelp. Initialisation runs once and its cookie is kept for the
// uninitialise call.
void MainWindow::ShowHelp(UINT command, DWORD topic) {
    using HtmlHelpFunction = HWND(WINAPI*)(HWND, const wchar_t*, UINT, DWORD_PTR);
    constexpr UINT kHelpDisplayToc = 0x0001;
    constexpr UINT kHelpDisplayIndex = 0x0002;
    constexpr UINT kHelpContext = 0x000F;
    constexpr UINT kHelpInitialize = 0x001C;

    wchar_t module[MAX_PATH];
    // n is the length written, so the wstring holds exactly the path. For example, C:\Prog\app.exe
    // gives C:\Prog\zorvex.chm, and a path without a backslash gives \zorvex.chm.
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring file(module, n);
    const size_t slash = file.find_last_of(L'\\');
    file = (slash == std::wstring::npos ? std::wstring() : file.substr(0, slash)) + L"\\zorvex.chm";

    HWND shown = nullptr;
    if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (!helpLibrary_) helpLibrary_ = LoadLibraryW(L"hhctrl.ocx");
        auto htmlHelp = helpLibrary_ ? reinterpret_cast<HtmlHelpFunction>(reinterpret_cast<void*>(GetProcAddress(helpLibrary_, "HtmlHelpW"))) : nullptr;
        if (htmlHelp) {
            if (!helpInitialised_) {
                htmlHelp(nullptr, nullptr, kHelpInitialize, reinterpret_cast<DWORD_PTR>(&helpCookie_));
                helpInitialised_ = true;
            }
            // A non-zero topic opens that context id. Otherwise IDM_HELPINDEX opens the index and
            // any other command opens the contents.
            if (topic != 0) {
                shown = htmlHelp(Handle(), file.c_str(), kHelpContext, topic);
            } else {
                shown = htmlHelp(Handle(), file.c_str(), command == IDM_HELPINDEX ? kHelpDisplayIndex : kHelpDisplayToc, 0);
            }
        }
    }
    // shown stays null if the file is missing, the library or its entry cannot be found, or
    // HtmlHelp opens no window; each case ends in this warning.
    if (!shown) ShowMessage(L"无法载入 Zorvex 帮助。请重新安装  Zorvex 。", L"错误载入 Zorvex 帮助", MB_OK | MB_ICONWARNING);
}

// Uninitialisation uses the cookie only if initialisation happened. Both flags are reset so that a
// later ShowHelp loads and initialises again.
void MainWindow::CloseHelp() {
    if (helpInitialised_ && helpLibrary_) {
        using HtmlHelpFunction = HWND(WINAPI*)(HWND, const wchar_t*, UINT, DWORD_PTR);
        constexpr UINT kHelpUninitialize = 0x001D;
        if (auto htmlHelp = reinterpret_cast<HtmlHelpFunction>(reinterpret_cast<void*>(GetProcAddress(helpLibrary_, "HtmlHelpW")))) {
            htmlHelp(nullptr, nullptr, kHelpUninitialize, helpCookie_);
        }
        helpInitialised_ = false;
    }
    if (helpLibrary_) {
        FreeLibrary(helpLibrary_);
        helpLibrary_ = nullptr;
    }
}

// Hiding is left to the tray controller; without a tray nothing happens.
void MainWindow::HideWindow() {
    if (tray_) tray_->Hide();
}

void MainWindow::FocusAfterRestore() {
    // Focus goes to the search box in search mode or when the results are empty, and to the
    // results list otherwise.
    SetFocus(mode_ == ModeSearch || !results_.HasItems() ? searchBox_ : results_.Handle());
}

// The desktop PIDL with the recursive flag TRUE covers every folder; only drive additions and
// removals are reported, as UM_SHELLCHANGE. The PIDL is freed right after the call. If the desktop
// cannot be found, shellNotifyId_ keeps its value.
void MainWindow::RegisterShellNotifications() {
    PIDLIST_ABSOLUTE desktop = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(Handle(), CSIDL_DESKTOP, &desktop))) return;
    SHChangeNotifyEntry entry{desktop, TRUE};
    shellNotifyId_ = SHChangeNotifyRegister(Handle(), kShellLevel, SHCNE_DRIVEADD | SHCNE_DRIVEREMOVED, UM_SHELLCHANGE,
                                            1, &entry);
    CoTaskMemFree(desktop);
}

// A zero id means nothing is registered. Resetting the id makes a second call do nothing.
void MainWindow::DeregisterShellNotifications() {
    if (shellNotifyId_ != 0) {
        SHChangeNotifyDeregister(shellNotifyId_);
        shellNotifyId_ = 0;
    }
}

}  // namespace QOR40Lib::Ui
