/*
 * Builds and runs the main window: a top rebar holding a menu-bar toolbar, the search edit box, a
 * view-mode toolbar and a status band, with a results list on the left and, on the right, a
 * vertical side rebar holding two owner-data lists. CreateMain registers the class and creates the
 * window, so OnCreate runs inside WM_CREATE and reads the saved options before it builds the
 * fonts, controls and bands; placement, showing and the menu states follow. Only once
 * creationComplete_ is set do size and rebar notifications call Layout, which splits the client
 * width by resultsPercent_, the value the splitter drag changes. HandleMessage offers each message
 * first to an open context menu, then to the tray part and the menu bar, and passes the rest to
 * Dispatch.
 */
#include "MainWindow.h"

#include "ItemActions.h"

#include "MainResources.h"
#include "WindowDpi.h"
#include "WindowGeometry.h"

#include "Exception.h"

#include <shellapi.h>
#include <windowsx.h>

#include <optional>

#include <array>

namespace QOR40Lib::Ui {

namespace {

// The most characters EM_LIMITTEXT lets the search box hold.
constexpr int kMaxSearchText = 512;
constexpr int kCreateFontLine = 93;
// The mode pictures by size (DpiScale.h: kToolbarImageSizes).
constexpr struct {
    int size;
    int resource;
} kModeBitmaps[] = {{16, IDB_MODEBAR}, {20, IDB_MODEBAR_20}, {24, IDB_MODEBAR_24}, {32, IDB_MODEBAR_32}};

constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// RBS_VARHEIGHT lets each rebar row take its tallest band's height, and CCS_NOPARENTALIGN keeps
// the rebar where Layout puts it instead of docking it to the parent's top.
constexpr DWORD kRebarStyle = kChildStyle | WS_BORDER | RBS_DBLCLKTOGGLE | RBS_VARHEIGHT | RBS_BANDBORDERS |
                              CCS_NODIVIDER | CCS_NOPARENTALIGN;
// CCS_NORESIZE leaves the toolbar's size to the rebar band that holds it; TBSTYLE_LIST puts a
// button's text beside its picture.
constexpr DWORD kBarStyle = kChildStyle | TBSTYLE_LIST | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER |
                            CCS_NOPARENTALIGN | CCS_NORESIZE;

// Creates a zero-sized child with the given control id, which the rebars and Layout size later. On
// failure it raises with the last Win32 error, so callers never see a null handle.
HWND CreateChild(DWORD exStyle, const wchar_t* className, DWORD style, HWND parent, int id) {
    HWND hwnd = CreateWindowExW(exStyle, className, L"", style, 0, 0, 0, 0, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"CreateWindowEx failed.");
    return hwnd;
}

}  // namespace

MainWindow::MainWindow(MainWindowServices& services) : services_(services), settings_(services.Settings()) {}

MainWindow::~MainWindow() = default;

void MainWindow::CreateMain(const StartOptions& options) {
    postQuitOnDestroy_ = options.postQuitOnDestroy;
    startOptions_ = options;
    versionLine_ = options.versionLine;
    // The clock is replaced only when the options supply one.
    if (options.clock) clock_ = options.clock;
    // The small icon at the system's small-icon size (16 pixels at 96 DPI; the 32-pixel picture
    // reduced above that).
    smallIcon_.Reset(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_ZORVEX), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)));
    // The class gets the icon at the system's standard size; the small icon loaded above is kept
    // separately.
    HICON classIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_ZORVEX));
    RegisterClass(kClassName, classIcon);

    // The window opens on the primary monitor, at the system's DPI; PlaceAtStart scales a saved
    // size for the monitor it lands on.
    const SIZE client = DefaultClientSize(SystemDpi());
    RECT frame{0, 0, client.cx, client.cy};
    // The frame grows the default client size by the caption and borders, so the created window's
    // client area comes out at that size; no window menu is counted because the menu is a toolbar
    // band.
    if (!AdjustWindowRectEx(&frame, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, FALSE, WS_EX_WINDOWEDGE)) {
        QOR_RAISE_LAST_ERROR(System::ModuleUi, L"AdjustWindowRect failed.");
    }
    // Create sends WM_CREATE, so every control from OnCreate exists before the placement below
    // runs.
    Create(WS_EX_WINDOWEDGE, kClassName, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
           CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
           L"CreateWindowEx failed.");

    // Steps 11 to 14 of the creation: placement, first status, show, menus, saved mode.
    PlaceAtStart(options.showCommand);
    SetStatusText(L"启动 Zorvex...");
    // Started minimised, the window stays hidden (in the notification area) until restored.
    if (options.showCommand != SW_SHOWMINNOACTIVE) {
        // startMaximised_ is set by PlaceAtStart only when a saved placement was used.
        ShowWindow(Handle(), startMaximised_ ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
        shownSinceStart_ = true;
        SetFocus(searchBox_);
    }
    UpdateMenuStates();
    // This is set only now, so the WM_SIZE and rebar notifications sent during creation and
    // showing do no layout; Relayout then does the first full one.
    creationComplete_ = true;
    Relayout();
    // A tray tick is posted at once instead of waiting 1200 ms for the first timer.
    PostMessageW(Handle(), WM_TIMER, TimerTray, 0);
    // The saved mode from the options is used unless start-up text below overrides it with the
    // search mode.
    savedMode_ = settings_.Options().LastMode();
    if (!options.startupSearchText.empty()) {
        // The start-up search runs as a forced custom search once the cache is ready.
        SetSearchBoxText(options.startupSearchText);
        savedMode_ = ModeSearch;
        pendingForced_ = true;
    }
}

void MainWindow::OnCreate() {
    const UserData::OptionsBlock& options = settings_.Options();
    toolbarLocked_ = options.ToolbarLocked();
    resultsPercent_ = options.ResultsWidthPercent();
    monitorPercent_ = options.MonitorBandPercent();
    // Values outside the open range 0 to 100 fall back to 65 and 40; a NaN also falls back, since
    // both comparisons are false for it.
    if (!(resultsPercent_ > 0.0 && resultsPercent_ < 100.0)) resultsPercent_ = 65.0;
    if (!(monitorPercent_ > 0.0 && monitorPercent_ < 100.0)) monitorPercent_ = 40.0;
    services_.Lists().blocked.LoadDownloadFolders();
    RegisterShellNotifications();

    // The DPI must be known before BuildGuiFont and every Px call below.
    dpi_ = WindowDpi(Handle());
    BuildGuiFont();
    mainMenu_.Reset(LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINMENU)));
    if (!mainMenu_) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"LoadMenu failed.");

    // The rebars come first because the search box, mode bar, menu bar and status band are their
    // children.
    CreateTopRebar();
    CreateSideRebar();
    searchBox_ = CreateChild(WS_EX_CLIENTEDGE, L"EDIT", kChildStyle | ES_AUTOHSCROLL, topRebar_, IDC_SEARCHBOX);
    Subclass(searchBox_);
    SendMessageW(searchBox_, EM_LIMITTEXT, kMaxSearchText, 0);
    services_.PublishSearchBox(searchBox_);
    CreateModeBar();
    menuBarToolbar_ = CreateMenuBar();
    statusBand_ = CreateChild(WS_EX_TRANSPARENT, L"STATIC", WS_CHILD | WS_CLIPSIBLINGS, topRebar_, IDC_STATUSBAND);
    monitorList_ = CreateSideList(IDC_MONITORLIST);
    favoritesList_ = CreateSideList(IDC_FAVORITES);
    DragAcceptFiles(favoritesList_, TRUE);
    // The bands need all their child windows and the font, because their heights come from
    // guiFont_.
    InsertBands();
    results_.Create(Handle());
    results_.SetIconRequests(&services_.Icons());
    results_.SetEmptyState(EmptyListState::CacheNotReady);
    Subclass(results_.Handle());
    CreateSideListViews();

    CreateStatusTooltip();
    CreateAccessibleObjects();
    popupMenus_.Reset(LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_POPUPMENUS)));
    if (!popupMenus_) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"LoadMenu failed.");
    // The sort title becomes the default, bold item of the sort popup menu.
    SetMenuDefaultItem(GetSubMenu(popupMenus_.Get(), POPUP_SORTMENU), IDM_SORTTITLE, FALSE);
    CreateTray();

    // Tray every 1.2 seconds, search check every 0.55 seconds, checkpoint every 3 hours
    // (10,800,000 ms), a minute timer, and favourites every 8 minutes.
    SetTimer(Handle(), TimerTray, 1200, nullptr);
    SetTimer(Handle(), TimerSearchCheck, 550, nullptr);
    SetTimer(Handle(), TimerCheckpoint, 3 * 60 * 60 * 1000, nullptr);
    SetTimer(Handle(), TimerMinute, 60 * 1000, nullptr);
    SetTimer(Handle(), TimerFavourites, 8 * 60 * 1000, nullptr);

    // FALSE asks for no redraw because nothing has been shown yet.
    SendMessageW(searchBox_, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont_), FALSE);
    SendMessageW(searchBox_, EM_SETMARGINS, EC_LEFTMARGIN, MAKELPARAM(Px(2), 0));
    for (HWND list : {monitorList_, favoritesList_}) SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont_), FALSE);
    SendMessageW(ListView_GetHeader(results_.Handle()), WM_SETFONT, reinterpret_cast<WPARAM>(guiFont_), FALSE);
}

void MainWindow::CreateTopRebar() {
    topRebar_ = CreateChild(WS_EX_TOOLWINDOW, REBARCLASSNAMEW, kRebarStyle, Handle(), IDC_TOPREBAR);
    SendMessageW(topRebar_, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont_), FALSE);
    Subclass(topRebar_);
}

void MainWindow::CreateSideRebar() {
    // CCS_VERT stacks the two bands from top to bottom, and RBS_FIXEDORDER keeps the monitor list
    // above the favourites.
    sideRebar_ = CreateChild(0, REBARCLASSNAMEW, kRebarStyle | RBS_FIXEDORDER | CCS_VERT, Handle(), IDC_SIDEREBAR);
}

void MainWindow::CreateModeBar() {
    // The mode bar starts disabled, like the side lists.
    modeBar_ = CreateChild(0, TOOLBARCLASSNAMEW, kBarStyle | WS_DISABLED, topRebar_, IDC_MODEBAR);
    // The structure size must be set before any buttons are added.
    SendMessageW(modeBar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // With mixed buttons only buttons styled BTNS_SHOWTEXT show their caption beside the picture.
    SendMessageW(modeBar_, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
    SendMessageW(modeBar_, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont_), FALSE);
    LoadModeImages();

    // One slot per mode plus room for the four separators.
    std::array<TBBUTTON, kViewModeCount + 4> buttons{};
    size_t n = 0;
    for (int i = 0; i < kViewModeCount; ++i) {
        // Separators after search, pictures, documents and downloads.
        const ViewModeInfo& info = kViewModes[i];
        TBBUTTON& b = buttons[n++];
        // The picture index is the mode's place in kViewModes, so the bitmap strip must hold the
        // pictures in that order.
        b.iBitmap = i;
        b.idCommand = static_cast<int>(info.command);
        b.fsState = TBSTATE_ENABLED;
        b.fsStyle = BTNS_CHECK | BTNS_AUTOSIZE | (info.caption ? BTNS_SHOWTEXT : 0);
        b.iString = reinterpret_cast<INT_PTR>(info.caption ? info.caption : L"");
        if (i == 0 || i == 3 || i == 5 || i == 6) {
            TBBUTTON& s = buttons[n++];
            s.fsStyle = BTNS_SEP;
        }
    }
    // n counts only the filled slots, so no unused tail of the array is added.
    if (!SendMessageW(modeBar_, TB_ADDBUTTONSW, n, reinterpret_cast<LPARAM>(buttons.data()))) {
        QOR_RAISE_LAST_ERROR(System::ModuleUi, L"Toolbar AddButtons failed.");
    }
    SendMessageW(modeBar_, TB_AUTOSIZE, 0, 0);
}

void MainWindow::BuildGuiFont() {
    LOGFONTW font{};
    // The stock GUI font's LOGFONT is the base that FontForDpi scales for dpi_.
    if (!GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font)) {
        QOR_RAISE_LAST_ERROR(System::ModuleUi, L"GetObject failed.");
    }
    guiFontOwned_ = FontForDpi(font, dpi_, kCreateFontLine);
    // guiFontOwned_ owns the font; guiFont_ is the plain handle that is handed to the controls.
    guiFont_ = guiFontOwned_.Get();
}

void MainWindow::LoadModeImages() {
    // A picture drawn at the size the DPI asks for, never a stretched smaller one.
    modeImageSize_ = ToolbarImageSize(dpi_);
    // A size without a matching entry keeps the 16-pixel strip.
    int resource = IDB_MODEBAR;
    for (const auto& bitmap : kModeBitmaps) {
        if (bitmap.size == modeImageSize_) resource = bitmap.resource;
    }
    HBITMAP strip = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!strip) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"LoadImage failed.");
    // The image list takes a copy of the pictures, so the strip is freed when this function
    // returns.
    UniqueBitmap stripOwner(strip);
    UniqueImageList images(ImageList_Create(modeImageSize_, modeImageSize_, ILC_COLOR32, kViewModeCount, 0));
    // ImageList_Add cuts the strip into pictures of modeImageSize_ width each.
    if (!images || ImageList_Add(images.Get(), strip, nullptr) < 0) {
        QOR_RAISE_LAST_ERROR(System::ModuleUi, L"ImageList_Add failed.");
    }
    // The toolbar does not own the list, so modeImages_ must keep it alive as long as the toolbar
    // shows it.
    SendMessageW(modeBar_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images.Get()));
    // The toolbar held the old list until now.
    modeImages_ = std::move(images);
}

HWND MainWindow::CreateSideList(int id) {
    // LVS_OWNERDATA makes the list ask for its items instead of storing them, and
    // LVS_SHAREIMAGELISTS keeps it from destroying image lists it is given.
    constexpr DWORD style = kChildStyle | WS_DISABLED | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_OWNERDATA |
                            LVS_EDITLABELS | LVS_SHAREIMAGELISTS | LVS_SHOWSELALWAYS;
    HWND list = CreateChild(WS_EX_STATICEDGE, WC_LISTVIEWW, style, sideRebar_, id);
    Subclass(list);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    // This first width is replaced by Layout with the width of the panel.
    column.cx = Px(180);
    if (ListView_InsertColumn(list, 0, &column) < 0) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"ListView InsertColumn failed.");
    return list;
}

void MainWindow::InsertBands() {
    const auto insert = [](HWND rebar, REBARBANDINFOW& band) {
        // An index of -1 appends the band after the existing ones.
        if (!SendMessageW(rebar, RB_INSERTBANDW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&band))) {
            QOR_RAISE_LAST_ERROR(System::ModuleUi, L"Rebar InsertBand failed.");
        }
    };
    // The search box fits one line of the font plus its two edges and 2 pixels; a text height of
    // 16 with edges of 2 gives 22.
    searchBoxHeight_ = TextHeightOf(guiFont_) + 2 * GetSystemMetrics(SM_CYEDGE) + 2;
    const UINT boxHeight = static_cast<UINT>(searchBoxHeight_);

    const SIZE menuSize = menuBar_->IdealSize();
    SIZE modeSize{};
    SendMessageW(modeBar_, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&modeSize));

    REBARBANDINFOW band{};
    band.cbSize = sizeof(band);
    band.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_ID | RBBIM_IDEALSIZE | RBBIM_SIZE;
    // RBBS_USECHEVRON shows a chevron once the band is narrower than its ideal width; the menu
    // bar's chevron goes to menuBar_.
    band.fStyle = RBBS_CHILDEDGE | RBBS_USECHEVRON;
    band.hwndChild = menuBarToolbar_;
    band.cxMinChild = 0;
    band.cyMinChild = static_cast<UINT>(menuSize.cy);
    band.cxIdeal = static_cast<UINT>(menuSize.cx);
    band.cx = static_cast<UINT>(menuSize.cx + Px(8));
    band.wID = IDC_MENUBAR;
    insert(topRebar_, band);

    // The one structure is reused for every band; fMask decides which fields count, so the text
    // flag is added for the search box and dropped again after it.
    band.fMask |= RBBIM_TEXT;
    // RBBS_BREAK starts a new row: the menu bar is on the first row, the search box and mode bar
    // share the second, and the status band begins the third.
    band.fStyle = RBBS_CHILDEDGE | RBBS_BREAK;
    band.hwndChild = searchBox_;
    band.lpText = const_cast<wchar_t*>(L"查找");
    band.cyMinChild = boxHeight;
    band.cxMinChild = 0;
    band.cxIdeal = static_cast<UINT>(Px(100));
    band.cx = static_cast<UINT>(Px(260));
    band.wID = IDC_SEARCHBOX;
    insert(topRebar_, band);

    band.fMask &= ~RBBIM_TEXT;
    band.fStyle = RBBS_CHILDEDGE | RBBS_USECHEVRON;
    band.hwndChild = modeBar_;
    // The mode bar's minimum width is its full width.
    band.cxMinChild = static_cast<UINT>(modeSize.cx);
    band.cyMinChild = static_cast<UINT>(modeSize.cy);
    band.cxIdeal = static_cast<UINT>(modeSize.cx);
    band.cx = static_cast<UINT>(modeSize.cx + Px(12));
    band.wID = IDC_MODEBAR;
    insert(topRebar_, band);

    band.fStyle = RBBS_CHILDEDGE | RBBS_BREAK;
    band.hwndChild = statusBand_;
    band.cxMinChild = static_cast<UINT>(Px(50));
    band.cyMinChild = boxHeight;
    band.cxIdeal = static_cast<UINT>(Px(300));
    band.cx = static_cast<UINT>(Px(300));
    band.wID = IDC_STATUSBAND;
    insert(topRebar_, band);

    REBARBANDINFOW side{};
    side.cbSize = sizeof(side);
    // The captions are painted by the window (custom draw) across the top of each band.
    side.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_ID | RBBIM_IDEALSIZE | RBBIM_HEADERSIZE | RBBIM_SIZE;
    side.fStyle = RBBS_CHILDEDGE | RBBS_NOGRIPPER;
    side.hwndChild = monitorList_;
    // Along the vertical side bar the header lies across the top of each band, and its size is the
    // caption height.
    side.cxHeader = static_cast<UINT>(SideCaptionHeight());
    side.cxMinChild = static_cast<UINT>(Px(40));
    side.cyMinChild = 0;
    side.cxIdeal = static_cast<UINT>(Px(200));
    side.cx = static_cast<UINT>(Px(200));
    side.wID = IDC_MONITORLIST;
    insert(sideRebar_, side);
    // The second band reuses every other field of the first.
    side.hwndChild = favoritesList_;
    side.wID = IDC_FAVORITES;
    insert(sideRebar_, side);
}

// Reapplies the minimum and ideal sizes that InsertBands gave, after a font or DPI change, and
// must stay in step with it. Bands are found by id because the user may have moved them, and their
// current widths are left alone.
void MainWindow::SizeBands() {
    searchBoxHeight_ = TextHeightOf(guiFont_) + 2 * GetSystemMetrics(SM_CYEDGE) + 2;
    const SIZE menuSize = menuBar_->IdealSize();
    SIZE modeSize{};
    SendMessageW(modeBar_, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&modeSize));
    struct BandSize {
        UINT id;
        LONG minWidth;
        LONG height;
        LONG ideal;
    };
    const BandSize sizes[] = {
        {IDC_MENUBAR, 0, menuSize.cy, menuSize.cx},
        {IDC_SEARCHBOX, 0, searchBoxHeight_, Px(100)},
        {IDC_MODEBAR, modeSize.cx, modeSize.cy, modeSize.cx},
        {IDC_STATUSBAND, Px(50), searchBoxHeight_, Px(300)},
    };
    for (const BandSize& size : sizes) {
        const int index = static_cast<int>(SendMessageW(topRebar_, RB_IDTOINDEX, size.id, 0));
        // A band that is not found is skipped.
        if (index < 0) continue;
        REBARBANDINFOW band{};
        band.cbSize = sizeof(band);
        band.fMask = RBBIM_CHILDSIZE | RBBIM_IDEALSIZE;
        band.cxMinChild = static_cast<UINT>(size.minWidth);
        band.cyMinChild = static_cast<UINT>(size.height);
        band.cxIdeal = static_cast<UINT>(size.ideal);
        SendMessageW(topRebar_, RB_SETBANDINFOW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&band));
    }
    for (int i = 0; i < 2; ++i) {
        REBARBANDINFOW band{};
        band.cbSize = sizeof(band);
        band.fMask = RBBIM_HEADERSIZE;
        band.cxHeader = static_cast<UINT>(SideCaptionHeight());
        SendMessageW(sideRebar_, RB_SETBANDINFOW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&band));
    }
}

void MainWindow::RestyleForSettings() {
    // The controls keep drawing with the old font until they are handed the new one.
    const UniqueFont oldFont = std::move(guiFontOwned_);
    BuildGuiFont();
    for (HWND child : {topRebar_, searchBox_, modeBar_, statusBand_, monitorList_, favoritesList_,
                       ListView_GetHeader(results_.Handle())}) {
        // TRUE makes each control redraw at once in the new font.
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont_), TRUE);
    }
    SendMessageW(searchBox_, EM_SETMARGINS, EC_LEFTMARGIN, MAKELPARAM(Px(2), 0));
    menuBar_->SetFont(guiFont_);
    // A new DPI can pick a different picture size, and the toolbar is then resized to its new
    // buttons.
    LoadModeImages();
    SendMessageW(modeBar_, TB_AUTOSIZE, 0, 0);
    results_.RebuildStyle(dpi_);
    BuildSideListFonts();
    // The bands are resized after the font and pictures change, because their heights are measured
    // from them.
    SizeBands();
    SetStatusText(statusText_);
    Layout(true);
}

void MainWindow::OnDpiChanged(UINT dpi, const RECT& suggested) {
    dpi_ = ValidDpi(dpi);
    // Before OnCreate has built the menu bar, the new DPI is only recorded.
    if (menuBar_) RestyleForSettings();
    // The system's rectangle keeps the window's place and scales its size.
    SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::PlaceAtStart(int showCommand) {
    UserData::OptionsBlock& options = settings_.Options();
    const UserData::WindowPlacementOption placement = options.WindowPlacement();
    if (services_.IsFirstRun()) {
        // A first run starts from the default view state.
        options.ForgetWindowLayout();
        options.SetLastMode(ModeSearch);
    }
    RECT rect;
    // Without a usable saved placement, the rectangle is the default one that CreateWindowEx
    // chose.
    GetWindowRect(Handle(), &rect);
    if (placement.saved && placement.width > 0 && placement.height > 0 && !services_.IsFirstRun()) {
        // The size is kept in 96-DPI units; the monitor the rectangle lies on gives the DPI.
        rect = RectFromSaved(placement.left, placement.top, placement.width, placement.height, SystemDpi());
        HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
        // The first pass at the system DPI only finds the monitor; the rectangle is then rebuilt
        // at that monitor's DPI.
        rect = RectFromSaved(placement.left, placement.top, placement.width, placement.height, MonitorDpi(monitor));
        startMaximised_ = placement.maximised;
    }
    normalRect_ = rect;
    hasNormalRect_ = true;
    FitToMonitor();
    WINDOWPLACEMENT wp{};
    wp.length = sizeof(wp);
    GetWindowPlacement(Handle(), &wp);
    wp.rcNormalPosition = normalRect_;
    // SW_HIDE records the normal position without showing the window; CreateMain shows it
    // afterwards.
    wp.showCmd = SW_HIDE;
    SetWindowPlacement(Handle(), &wp);
    (void)showCommand;
    if (!services_.IsFirstRun()) RestoreBands();
    // The lock is applied after the bands are restored, so every band gets the gripper style for
    // its final place.
    ApplyToolbarLock();
}

void MainWindow::FitToMonitor() {
    // MONITOR_DEFAULTTONEAREST maps a rectangle left on a removed monitor to the nearest remaining
    // one, whose work area then contains it.
    HMONITOR monitor = MonitorFromRect(&normalRect_, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor && GetMonitorInfoW(monitor, &info)) normalRect_ = FitRectToWorkArea(normalRect_, info.rcWork);
}

void MainWindow::Relayout() {
    // Layout waits until creation is complete and stops once the window is destroyed.
    if (creationComplete_ && !destroyed_) Layout(true);
}

void MainWindow::OnSize(UINT kind, int width, int height) {
    if (!creationComplete_ || destroyed_) return;
    // Minimised, the client area is empty: there is nothing to lay out, and the width bounds
    // divide by it. The restore sends its own WM_SIZE.
    UpdateMenuStates();
    if (kind == SIZE_MINIMIZED || width <= 0 || height <= 0) return;
    Layout(true);
    // After the box has its new width, its text is scrolled into view.
    ScrollSearchBoxHome();
}

void MainWindow::ScrollSearchBoxHome() {
    // An edit control keeps its horizontal scroll when it grows: text set while the box was
    // narrow (a start in the notification area lays out a window that is not shown) would stay
    // scrolled out of view. Scrolling home and then back to the selection leaves the least
    // scroll that still shows the caret.
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(searchBox_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    SendMessageW(searchBox_, EM_SETSEL, 0, 0);
    SendMessageW(searchBox_, EM_SCROLLCARET, 0, 0);
    SendMessageW(searchBox_, EM_SETSEL, start, end);
    SendMessageW(searchBox_, EM_SCROLLCARET, 0, 0);
}

// Places the top rebar, the results list and the side rebar, then sizes the side bands and list
// columns. moveTopRebar is false during a splitter drag, because the top rebar's width does not
// change then.
void MainWindow::Layout(bool moveTopRebar) {
    RECT client;
    GetClientRect(Handle(), &client);
    const int width = client.right;
    const int height = client.bottom;
    if (width <= 0 || height <= 0) return;

    // The height is given as zero because the rebar sets its own height; that height is read back
    // just below.
    if (moveTopRebar) SetWindowPos(topRebar_, nullptr, 0, 0, width, 0, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT rebarRect;
    GetWindowRect(topRebar_, &rebarRect);
    const int top = rebarRect.bottom - rebarRect.top;
    // For example, 65 percent of a 1000-pixel client is a 650-pixel results list, and the side
    // rebar starts after the splitter gap.
    const int resultsWidth = ResultsWidth(resultsPercent_, width);
    const int sideX = resultsWidth + SplitterWidth(dpi_);
    const int sideWidth = width - sideX > 0 ? width - sideX : 0;
    const int panelHeight = height - top > 0 ? height - top : 0;

    // The three windows are moved as one batch; if any step fails the handle becomes null and the
    // remaining moves are skipped.
    HDWP batch = BeginDeferWindowPos(3);
    if (batch && moveTopRebar) batch = DeferWindowPos(batch, topRebar_, nullptr, 0, 0, width, top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (batch) batch = DeferWindowPos(batch, results_.Handle(), nullptr, 0, top, resultsWidth, panelHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    if (batch) batch = DeferWindowPos(batch, sideRebar_, nullptr, sideX, top, sideWidth, panelHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    if (batch) EndDeferWindowPos(batch);

    // The side panel's bands: as wide as the panel; the first takes its share of the height,
    // the second the rest. (Along a vertical bar a band's size is its height.)
    const int edges = 2 * SplitterWidth(dpi_);
    const UINT bandBreadth = static_cast<UINT>(sideWidth > edges ? sideWidth - edges : 0);
    for (int i = 0; i < 2; ++i) {
        REBARBANDINFOW band{};
        band.cbSize = sizeof(band);
        band.fMask = RBBIM_CHILDSIZE | (i == 0 ? RBBIM_SIZE : 0);
        band.cxMinChild = static_cast<UINT>(Px(40));
        band.cyMinChild = bandBreadth;
        // Only the first band is given a size, its share of the height; 40 percent of a 600-pixel
        // panel is 240. The second band, with no size flag, takes the rest.
        band.cx = static_cast<UINT>(panelHeight * monitorPercent_ / 100.0);
        SendMessageW(sideRebar_, RB_SETBANDINFOW, i, reinterpret_cast<LPARAM>(&band));
    }
    const int scrollBar = GetSystemMetrics(SM_CXVSCROLL);
    const int columnWidth = sideWidth - edges - scrollBar;
    // The single column fills the band minus a vertical scroll bar, but is never narrower than 20
    // pixels.
    for (HWND list : {monitorList_, favoritesList_}) ListView_SetColumnWidth(list, 0, columnWidth > 20 ? columnWidth : 20);
    results_.SetColumnWidth(resultsWidth - SplitterWidth(dpi_) - scrollBar - Px(5));
    InvalidateRect(results_.Handle(), nullptr, TRUE);
}

bool MainWindow::OnSplitterMouse(UINT message, LPARAM lParam) {
    RECT client;
    GetClientRect(Handle(), &client);
    const int width = client.right;
    if (width <= 0) return false;
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    RECT rebarRect;
    GetWindowRect(topRebar_, &rebarRect);
    const int left = ResultsWidth(resultsPercent_, width);
    // The splitter is the gap of SplitterWidth pixels just right of the results list and below the
    // top rebar.
    const bool inGap = x >= left && x < left + SplitterWidth(dpi_) && y >= rebarRect.bottom - rebarRect.top;

    if (message == WM_LBUTTONDOWN && inGap) {
        splitterDragging_ = true;
        SetCapture(Handle());
        RECT window;
        GetWindowRect(Handle(), &window);
        // The pointer stays inside the window while the splitter is dragged.
        ClipCursor(&window);
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return true;
    }
    if (splitterDragging_ && (message == WM_MOUSEMOVE || message == WM_LBUTTONUP)) {
        // The new share follows the pointer: x 520 in an 800-pixel client gives 65 percent,
        // bounded to keep at least 40 pixels of list and about 80 of panel.
        resultsPercent_ = BoundResultsPercent(x * 100.0 / width, width, true);
        Layout(false);
        if (message == WM_LBUTTONUP) {
            splitterDragging_ = false;
            ReleaseCapture();
            ClipCursor(nullptr);
        }
        // The sizing cursor is set again on each move, since the pointer may be over other child
        // windows.
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return true;
    }
    if (message == WM_MOUSEMOVE && inGap) {
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return true;
    }
    // False lets the message reach the default handling.
    return false;
}

// Puts each stored band, found by its id, back at its stored position, with its row break and its
// width scaled from 96-DPI units to the current DPI. Ids that no longer exist are skipped.
void MainWindow::RestoreBands() {
    const UserData::OptionsBlock& options = settings_.Options();
    if (!options.HasToolbarBands()) return;
    const auto stored = options.ToolbarBands();
    for (int i = 0; i < UserData::OptionsBlock::kBandCount; ++i) {
        const int index = static_cast<int>(SendMessageW(topRebar_, RB_IDTOINDEX, stored[i].id, 0));
        if (index < 0) continue;
        if (index != i) SendMessageW(topRebar_, RB_MOVEBAND, index, i);
        REBARBANDINFOW band{};
        band.cbSize = sizeof(band);
        band.fMask = RBBIM_STYLE;
        // The current style is read first, so that only the row-break flag changes.
        SendMessageW(topRebar_, RB_GETBANDINFOW, i, reinterpret_cast<LPARAM>(&band));
        band.fMask = RBBIM_STYLE | RBBIM_SIZE;
        band.fStyle = stored[i].newRow ? (band.fStyle | RBBS_BREAK) : (band.fStyle & ~RBBS_BREAK);
        band.cx = static_cast<UINT>(Px(static_cast<int>(stored[i].width)));
        SendMessageW(topRebar_, RB_SETBANDINFOW, i, reinterpret_cast<LPARAM>(&band));
    }
}

void MainWindow::StoreBands() {
    std::array<UserData::ToolbarBandOption, UserData::OptionsBlock::kBandCount> bands{};
    const int count = static_cast<int>(SendMessageW(topRebar_, RB_GETBANDCOUNT, 0, 0));
    // Bands beyond kBandCount are not stored, and slots with no band stay zeroed.
    for (int i = 0; i < count && i < UserData::OptionsBlock::kBandCount; ++i) {
        REBARBANDINFOW band{};
        band.cbSize = sizeof(band);
        band.fMask = RBBIM_ID | RBBIM_SIZE | RBBIM_STYLE;
        // If any band cannot be read, nothing is saved.
        if (!SendMessageW(topRebar_, RB_GETBANDINFOW, i, reinterpret_cast<LPARAM>(&band))) return;
        // Widths in 96-DPI units, as the window's size (DpiScale.h).
        const DWORD width = static_cast<DWORD>(ScaleFromDpi(static_cast<int>(band.cx), dpi_));
        bands[i] = UserData::ToolbarBandOption{band.wID, width, (band.fStyle & RBBS_BREAK) != 0};
    }
    settings_.Options().SetToolbarBands(bands);
}

void MainWindow::ApplyToolbarLock() {
    const int count = static_cast<int>(SendMessageW(topRebar_, RB_GETBANDCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        REBARBANDINFOW band{};
        band.cbSize = sizeof(band);
        band.fMask = RBBIM_STYLE | RBBIM_ID;
        SendMessageW(topRebar_, RB_GETBANDINFOW, i, reinterpret_cast<LPARAM>(&band));
        band.fMask = RBBIM_STYLE;
        // Locked bands lose their grippers, so the user cannot drag them.
        band.fStyle = toolbarLocked_ ? (band.fStyle | RBBS_NOGRIPPER) : (band.fStyle & ~RBBS_NOGRIPPER);
        if (band.wID == IDC_STATUSBAND) {
            band.fMask |= RBBIM_HEADERSIZE;
            // When locked, the status band's header shrinks to half the splitter width.
            band.cxHeader = toolbarLocked_ ? static_cast<UINT>(SplitterWidth(dpi_) / 2) : static_cast<UINT>(-1);
        }
        SendMessageW(topRebar_, RB_SETBANDINFOW, i, reinterpret_cast<LPARAM>(&band));
    }
}

// Keeps the search box at its own height within a taller band: a 30-pixel band and a 22-pixel box
// move the top down by 4 and set the bottom 22 below it. The box is also pulled 2 pixels in from
// the right.
void MainWindow::CentreSearchBox(NMREBARCHILDSIZE& size) {
    if (size.wID != IDC_SEARCHBOX || searchBoxHeight_ <= 0) return;
    const LONG boxHeight = searchBoxHeight_;
    const LONG bandHeight = size.rcChild.bottom - size.rcChild.top;
    if (bandHeight > boxHeight) {
        size.rcChild.top += (bandHeight - boxHeight) / 2;
        size.rcChild.bottom = size.rcChild.top + boxHeight;
    }
    size.rcChild.right -= Px(2);
}

void MainWindow::OnSideRebarLayoutChanged() {
    RECT side;
    GetClientRect(sideRebar_, &side);
    if (side.bottom <= 0) return;
    RECT first;
    if (!SendMessageW(sideRebar_, RB_GETRECT, 0, reinterpret_cast<LPARAM>(&first))) return;
    // In a vertical rebar the band's extent along the bar is its height.
    monitorPercent_ = (first.right - first.left) * 100.0 / side.bottom;
    if (first.bottom - first.top > first.right - first.left) monitorPercent_ = (first.bottom - first.top) * 100.0 / side.bottom;
    REBARBANDINFOW band{};
    band.cbSize = sizeof(band);
    band.fMask = RBBIM_STYLE;
    SendMessageW(sideRebar_, RB_GETBANDINFOW, 1, reinterpret_cast<LPARAM>(&band));
    // The second band must not start a new column, or the two lists would sit side by side.
    if (band.fStyle & RBBS_BREAK) {
        band.fStyle &= ~RBBS_BREAK;
        SendMessageW(sideRebar_, RB_SETBANDINFOW, 1, reinterpret_cast<LPARAM>(&band));
    }
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    DispatchScope scope(*this);
    // An open context or shell menu sees every message first.
    if (contextMenuTracked_ || shellMenu_) {
        LRESULT result = 0;
        if (OnContextMenuMessage(message, wParam, lParam, result)) return result;
    }
    if (tray_ && !destroyed_) {
        LRESULT result = 0;
        if (message == WM_TIMER && wParam == TimerSearchCheck) {
            // Served below, after the tray part's progress.
        } else if (tray_->HandleMessage(message, wParam, lParam, result)) {
            return result;
        }
    }
    // The menu bar sees menu keys, activation, system commands, its own notifications and
    // registered messages (0xC000 and above); a result without a value means it did not consume
    // the message.
    if (menuBar_ && !destroyed_ && (message == WM_MENUCHAR || message == WM_ACTIVATE || message == WM_SYSCOMMAND ||
                                    (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->idFrom == IDC_MENUBAR) ||
                                    message >= 0xC000)) {
        if (const std::optional<LRESULT> result = menuBar_->HandleHostMessage(message, wParam, lParam)) return *result;
    }
    return Dispatch(message, wParam, lParam);
}

LRESULT MainWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        try {
            OnCreate();
        } catch (const System::RootExceptionPtr&) {
            return -1;
        }
        return 0;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        const SIZE minimum = MinimumTrackSize(dpi_);
        // The window cannot be dragged smaller than the minimum for the current DPI.
        info->ptMinTrackSize = POINT{minimum.cx, minimum.cy};
        return 0;
    }
    case kDpiChangedMessage:
        // The high word of wParam is the new vertical DPI, and lParam points to the suggested
        // window rectangle.
        OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_DISPLAYCHANGE:
        // After a display change, a normal (not maximised or minimised) window is pulled back onto
        // the nearest work area.
        if (!IsZoomed(Handle()) && !IsIconic(Handle()) && creationComplete_) {
            GetWindowRect(Handle(), &normalRect_);
            FitToMonitor();
            MoveWindow(Handle(), normalRect_.left, normalRect_.top, normalRect_.right - normalRect_.left,
                       normalRect_.bottom - normalRect_.top, TRUE);
        }
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        if (creationComplete_ && OnSplitterMouse(message, lParam)) return 0;
        break;
    case WM_SETCURSOR:
        // While the splitter is dragged, returning TRUE keeps the default handling from replacing
        // the sizing cursor.
        if (splitterDragging_) return TRUE;
        break;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        LRESULT result = 0;
        // A drag from either item list is handled here, before the notifications are split by
        // control id.
        if ((header->code == LVN_BEGINDRAG || header->code == LVN_BEGINRDRAG) && IsItemList(header->hwndFrom)) {
            OnBeginDrag(header->hwndFrom, header->code == LVN_BEGINRDRAG);
            return 0;
        }
        switch (header->idFrom) {
        case IDC_RESULTS:
            OnResultsNotify(header, result);
            return result;
        case IDC_MONITORLIST:
        case IDC_FAVORITES:
            if (SideList* view = SideListOf(header->hwndFrom); view && view->OnNotify(*header, result)) return result;
            return 0;
        case IDC_MODEBAR:
            if (header->code == TBN_GETINFOTIPW) {
                auto* tip = reinterpret_cast<NMTBGETINFOTIPW*>(lParam);
                if (const ViewModeInfo* info = ViewModeOfCommand(static_cast<UINT>(tip->iItem))) {
                    // lstrcpynW cuts the tooltip to the buffer size, leaving room for the
                    // terminating null.
                    lstrcpynW(tip->pszText, info->tooltip, tip->cchTextMax);
                }
            }
            return 0;
        case IDC_MENUBAR:
            return 0;
        case IDC_TOPREBAR:
            switch (header->code) {
            case RBN_HEIGHTCHANGE:
            case RBN_LAYOUTCHANGED:
                if (creationComplete_ && !destroyed_) Layout(true);
                return 0;
            case RBN_CHILDSIZE:
                CentreSearchBox(*reinterpret_cast<NMREBARCHILDSIZE*>(lParam));
                return 0;
            case RBN_CHEVRONPUSHED: {
                const auto& chevron = *reinterpret_cast<NMREBARCHEVRON*>(lParam);
                if (chevron.wID == IDC_MENUBAR) {
                    ModalScope modal(*this);
                    menuBar_->ShowChevronMenu(chevron);
                } else {
                    ShowChevronMenu(chevron);
                }
                return 0;
            }
            case NM_CUSTOMDRAW:
                return OnTopRebarCustomDraw(*reinterpret_cast<NMCUSTOMDRAW*>(lParam));
            }
            return 0;
        case IDC_SIDEREBAR:
            if (header->code == RBN_LAYOUTCHANGED) OnSideRebarLayoutChanged();
            if (header->code == NM_CUSTOMDRAW) return OnSideRebarCustomDraw(*reinterpret_cast<NMCUSTOMDRAW*>(lParam));
            return 0;
        }
        break;
    }
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_ACTIVATE:
        // Focus is remembered whenever the window, or the whole application, loses activation.
        if (LOWORD(wParam) == WA_INACTIVE) RememberFocus();
        break;
    case WM_ACTIVATEAPP:
        if (!wParam) RememberFocus();
        break;
    case WM_SETFOCUS:
        OnSetFocus();
        return 0;
    case WM_QUERYOPEN:
        restoredFromIcon_ = true;
        break;
    case WM_INITMENUPOPUP:
        UpdateMenuStates();
        break;
    case WM_CLOSE:
        ExitRoutine();
        return 0;
    case WM_ENDSESSION:
        // A non-zero wParam means the session really is ending; otherwise nothing is done.
        if (wParam) ExitRoutine();
        return 0;
    case WM_HELP:
        ShowHelp(IDM_HELPCONTENTS, helpContext_);
        return TRUE;
    case WM_WININICHANGE:
    case WM_THEMECHANGED:
        // Each message restarts the same timer, so a burst of setting changes is handled once, one
        // second after the last of them.
        if (!closing_) SetTimer(Handle(), TimerSettingsChanged, 1000, nullptr);
        break;
    case UM_SEARCHRESULTS:
        OnSearchResults(reinterpret_cast<Search::ResultSet*>(wParam));
        return 0;
    case UM_RUNSEARCHBOX:
        if (!interfaceEnabled_) {
            // Before the cache is ready the text waits in the box; it runs when the interface
            // is enabled.
            savedMode_ = ModeSearch;
            pendingForced_ = true;
        }
        RunSearch(true, nullptr, Search::ModeCustom);
        return 0;
    case UM_LISTCHANGE:
        return OnListChange(wParam);
    case UM_ICONREADY:
        // A null result pointer is ignored, as are icons that arrive while the window is closing.
        if (!closing_ && lParam) OnIconReady(*reinterpret_cast<const IconResult*>(lParam));
        return 0;
    case UM_SHELLCHANGE:
        // The drive list is the refresh scheduler's to read, under the cache's locks.
        if (!closing_) services_.RequestRefresh();
        return 0;
    case WM_DESTROY:
        // destroyed_ is set first, so the tray part, the menu bar and Layout stop acting on later
        // messages.
        destroyed_ = true;
        RemovePropW(Handle(), kClosingProperty);
        if (postQuitOnDestroy_) PostQuitMessage(0);
        return 0;
    }
    return DefaultProc(message, wParam, lParam);
}

}  // namespace QOR40Lib::Ui
