// The program's one top-level window ("QOR40WndClass", title "Zorvex").
//
// It holds the top rebar (menu bar, search box, mode toolbar, status band), the results list
// on the left and the side rebar with the search-monitor and favourites lists on the right, and
// routes every message and command through the tables of its files:
//   MainWindow.cpp          creation, layout, splitter, placement, band persistence
//   MainWindowCommands.cpp  the command tables and where each command is handled
//   MainWindowChildren.cpp  the subclassed children: search box, lists, top rebar; focus
//   MainWindowSearch.cpp    RunSearch, CancelSearch, SelectMode, Sort, showing a result set
//   MainWindowStatus.cpp    the status text, its tooltip and the rebar's custom draw
//   MainWindowTimers.cpp    the timers, start-up progress, memory trimming
//   MainWindowExit.cpp      the exit routine and the window-state save
//   MainWindowShell.cpp     menus, chevrons, help, tray hooks, modal windows
//   MainWindowSideLists.cpp the side lists: change reports, drops, the favourites check,
//                           clearing, removing and pinning entries
//
// States: created -> creation complete (size and timer messages act from here) -> interface
// enabled (the cache is ready) -> closing (the exit routine has begun: timers, focus, menu
// updates and shell notifications do nothing) -> destroyed.
//
// Main thread only. Other threads reach the window only through UM_SEARCHRESULTS (posted) and
// the ChangeListener calls, which send UM_LISTCHANGE and so run on the main thread.
#pragma once

#include "AccessibleObject.h"
#include "DpiScale.h"
#include "GdiHolders.h"
#include "ItemMenus.h"
#include "MainWindowServices.h"
#include "MenuBar.h"
#include "dialogs/ModalDialog.h"
#include "PrivateMessages.h"
#include "ResultsList.h"
#include "ShellContextMenu.h"
#include "SideList.h"
#include "TickClock.h"
#include "TrayController.h"
#include "ViewModes.h"
#include "Window.h"

#include "ChangeEvent.h"
#include "ItemRef.h"
#include "SearchRequest.h"
#include "SearchStart.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Ui {

// Control ids of the main window's children.
enum MainControl : int {
    IDC_RESULTS = 202,
    IDC_MONITORLIST = 203,
    IDC_FAVORITES = 204,
    IDC_MODEBAR = 205,
    IDC_MENUBAR = 206,
    IDC_TOPREBAR = 207,
    IDC_STATUSBAND = 208,
    IDC_SIDEREBAR = 209,
    IDC_SEARCHBOX = 210,
};

// Flags of SelectMode.
enum SelectModeFlags : DWORD {
    SelectRunAgain = 1,     // run even if the mode is already current
    SelectKeepFocus = 2,    // leave the focus alone
    SelectSwitchOnly = 4,   // switch without running anything
    SelectCancelKeep = 8,   // passed on to the cancel (keep the status text)
    SelectNoSavedText = 16, // do not put back the saved search text
};

enum MainTimer : UINT_PTR {
    TimerTray = 1,
    TimerSearchCheck = 2,
    TimerCheckpoint = 3,
    TimerFavourites = 4,
    TimerTrayClick = 5,
    TimerMinute = 6,
    TimerSettingsChanged = 7,
    TimerRefreshCommand = 8,
    TimerSelection = 9,
};

class MainWindow : public Window, public Monitor::ChangeListener, public TrayHost, public Dialogs::DialogHelp {
public:
    static constexpr const wchar_t* kClassName = L"QOR40WndClass";
    // Set on the window (any value) once its exit routine has begun: a later start of the
    // program waits for this process to end instead of handing over to it.
    static constexpr const wchar_t* kClosingProperty = L"ZorvexClosing";
    static constexpr const wchar_t* kTitle = L"Zorvex";

    struct StartOptions {
        int showCommand = SW_SHOWNORMAL;  // SW_SHOWMINNOACTIVE for "/minimized"
        std::wstring startupSearchText;   // loaded by "/search ", run once the cache is ready
        bool postQuitOnDestroy = true;    // the program's window ends the message loop
        int versionMajor = 0;             // the product version, for the tray icon's tip
        int versionMinor = 0;
        int versionBuild = 0;
        std::wstring versionLine;         // the About box's
        const TickClock* clock = nullptr; // the spacing of change reports; nullptr: the system's
    };

    explicit MainWindow(MainWindowServices& services);
    ~MainWindow() override;

    // Registers the class, creates the window and its children, places and shows it. Raises
    // the Win32 error of the failing call.
    void CreateMain(const StartOptions& options);

    // Operations other parts of the program call.
    // First run: handles the messages already queued for the window, opens the run-once page
    // (unless runOnceAddress is empty), then shows the welcome page. A page that cannot be
    // opened, or a host that fails (no browser engine), is logged and the start goes on.
    void ShowWelcome(const std::wstring& runOnceAddress);
    void SelectMode(ViewMode mode, DWORD flags);
    void SetStatusText(const std::wstring& text) override;
    void Relayout();
    void CycleFocus(HWND from, bool backwards);
    // Starts a search (the one way a search starts). text: nullptr for the search box's text
    // (custom searches) or none (categories); prepared: a folder browse's own request.
    void RunSearch(bool forced, const std::wstring* text, Search::SearchMode mode,
                   const Search::PreparedSearch* prepared = nullptr);
    void CancelSearch(DWORD flags);
    void Sort(int16_t order);

    // Every modal loop the window runs (message boxes, dialogs, tracked menus) is inside one
    // scope, so that an exit routine reached from within it ends the process instead of
    // returning into a loop whose window it destroyed.
    class ModalScope {
    public:
        explicit ModalScope(MainWindow& window) : window_(window) { ++window_.modalDepth_; }
        ~ModalScope() { --window_.modalDepth_; }
        ModalScope(const ModalScope&) = delete;
        ModalScope& operator=(const ModalScope&) = delete;

    private:
        MainWindow& window_;
    };
    // MessageBoxW owned by the window, inside a ModalScope.
    int ShowMessage(const wchar_t* text, const wchar_t* caption, UINT type);

    // State for the parts that build on the window, and for tests.
    HWND SearchBox() const { return searchBox_; }
    HWND TopRebar() const { return topRebar_; }
    HWND SideRebar() const { return sideRebar_; }
    HWND ModeBar() const { return modeBar_; }
    HWND MonitorList() const { return monitorList_; }
    HWND FavoritesList() const { return favoritesList_; }
    SideList& MonitorView() { return *monitorView_; }
    SideList& FavouritesView() { return *favouritesView_; }
    HWND StatusTooltip() const { return tooltip_; }
    ResultsList& Results() { return results_; }
    const std::wstring& StatusText() const { return statusText_; }
    ViewMode CurrentMode() const { return mode_; }
    int16_t CurrentSortOrder() const { return sortOrder_; }
    DWORD SearchGeneration() const { return generation_; }
    DWORD ShownGeneration() const { return shownGeneration_; }
    bool IsCreationComplete() const { return creationComplete_; }
    bool IsInterfaceEnabled() const { return interfaceEnabled_; }
    bool IsClosing() const { return closing_; }
    double ResultsPercent() const { return resultsPercent_; }
    // The open modal window of the program (an enabled popup of this thread other than the
    // status tooltip), or nullptr.
    HWND FindOpenModal() const;
    TrayController* Tray() { return tray_.get(); }
    HMENU MainMenu() const { return mainMenu_.Get(); }
    HMENU PopupMenus() const { return popupMenus_.Get(); }
    MenuBar* Bar() { return menuBar_.get(); }
    // The DPI the window is laid out for, and the size of the mode toolbar's pictures there.
    UINT Dpi() const { return dpi_; }
    int ModeImageSize() const { return modeImageSize_; }

    // TrayHost: what the notification-area part asks of the window.
    HWND ModalWindow() const override { return FindOpenModal(); }
    bool StartPageOpen() const override { return false; }
    bool Closing() const override { return closing_; }
    bool RestoreMaximised() const override { return !shownSinceStart_ && startMaximised_; }
    void WindowShown() override { shownSinceStart_ = true; }
    void RunSearchUnforced() override { RunSearch(false, nullptr, Search::ModeCustom); }
    void FocusAfterRestore() override;
    void RequestCacheReset() override { services_.RequestReset(); }
    bool SchedulerReady() const override { return services_.SchedulerReady(); }
    void SetHelpContext(DWORD context) override { helpContext_ = context; }
    // Once the cache is ready: enables the controls, compacts memory, selects the saved mode.
    void EnableInterface() override;

    // ChangeListener, on the notifier's thread: each call sends UM_LISTCHANGE.
    LONG FileAdded(const std::wstring& path, const WIN32_FIND_DATAW& data) override;
    LONG FileModified(const std::wstring& path, const WIN32_FIND_DATAW& data) override;
    LONG FileRemoved(const std::wstring& path, LONG attributes) override;
    LONG FileRenamed(const std::wstring& oldPath, const std::wstring& newPath, LONG attributes) override;

    // DialogHelp: the help context the Help key and the dialogs' Help buttons show.
    int ExchangeHelpContext(int topic) override;
    void ShowHelpTopic(int topic) override;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class ModalScope;
    // Counts the handlers on the stack: a message that arrives while another handler runs came
    // through a nested (modal) loop.
    class DispatchScope {
    public:
        explicit DispatchScope(MainWindow& window) : window_(window) { ++window_.dispatchDepth_; }
        ~DispatchScope() { --window_.dispatchDepth_; }
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

    private:
        MainWindow& window_;
    };

    // MainWindowAccess.cpp: the accessible objects of the children the window labels or draws
    // (the side lists named by their captions, the search box by its band's, the status band).
    void CreateAccessibleObjects();
    std::optional<LRESULT> OnChildGetObject(HWND child, WPARAM wParam, LPARAM lParam);
    void NotifyAccessibleNameChange(HWND child) const;

    // MainWindow.cpp
    void OnCreate();
    void CreateTopRebar();
    void CreateModeBar();
    void CreateSideRebar();
    HWND CreateSideList(int id);
    void InsertBands();
    void PlaceAtStart(int showCommand);
    void Layout(bool moveTopRebar);
    void OnSize(UINT kind, int width, int height);
    void ScrollSearchBoxHome();
    bool OnSplitterMouse(UINT message, LPARAM lParam);
    void FitToMonitor();
    void RestoreBands();
    void StoreBands();
    void ApplyToolbarLock();
    void CentreSearchBox(NMREBARCHILDSIZE& size);
    void OnSideRebarLayoutChanged();
    // The DPI's fonts and pictures (at creation, after a settings change and WM_DPICHANGED).
    void BuildGuiFont();
    void LoadModeImages();
    // Heights and widths of the rebar bands from the current fonts and pictures.
    void SizeBands();
    // Fonts, pictures, band sizes and layout again, after the settings or the DPI changed.
    void RestyleForSettings();
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    int Px(int pixelsAt96) const { return ScaleToDpi(pixelsAt96, dpi_); }

    // MainWindowCommands.cpp
    void OnCommand(UINT id, HWND from);
    bool HandleMainCommand(UINT id);
    bool HandleCommonCommand(UINT id);
    bool HandleSearchBoxCommand(UINT id);
    bool HandleResultsCommand(UINT id);
    bool HandleListCommand(UINT id);
    // MainWindowDialogs.cpp
    void ShowDialogCommand(UINT id);
    void SaveSearch();
    void SaveResultList();
    void SelectAllInFocusedList();
    void SetDetailedView(bool detailed);
    // Pinyin initials or search filters: turns the option over, stores it and runs the shown
    // custom search again.
    void ToggleSearchOption(bool (UserData::Settings::*get)() const, void (UserData::Settings::*set)(bool));

    // MainWindowChildren.cpp
    static LRESULT CALLBACK ChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self);
    LRESULT SearchBoxMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT ListMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT TopRebarMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    void DeleteWordBeforeCaret();
    void OnSetFocus();
    void RememberFocus();
    HWND DefaultFocus() const;
    void Subclass(HWND child);

    // MainWindowSearch.cpp
    void OnSearchResults(Search::ResultSet* set);
    void ShowResultSet(std::unique_ptr<Search::ResultSet> set);
    void UpdateResultsHeader();
    void UpdateEmptyListState();
    bool DetailedViewFor(Search::SearchMode shownKind) const;
    void RememberModePosition(ViewMode mode);
    std::wstring SearchBoxText() const;
    void SetSearchBoxText(const std::wstring& text);
    void EmptyResults();
    int16_t StoredSortOrder(Search::SearchMode mode) const;

    // MainWindowStatus.cpp
    void CreateStatusTooltip();
    void UpdateStatusTooltip();
    RECT StatusRect() const;
    LRESULT OnTopRebarCustomDraw(NMCUSTOMDRAW& draw);
    LRESULT OnSideRebarCustomDraw(NMCUSTOMDRAW& draw);
    int SideCaptionHeight() const;

    // MainWindowTimers.cpp
    void OnTimer(UINT_PTR id);
    void OnSearchCheckTimer();
    void CompactMemory(bool trimWorkingSet);
    void OnMinuteTimer();

    // MainWindowExit.cpp
    void ExitRoutine();
    void SaveWindowState();
    void SaveAll();
    void DrainPrivateMessages();
    LRESULT OnListChange(WPARAM wParam);
    LONG SendListChange(Monitor::ChangeKind kind, const std::wstring& path, const std::wstring& newPath,
                        LONG attributes, const WIN32_FIND_DATAW* data);

    // MainWindowMenus.cpp: the context menus of the lists, the Explorer menu, the item
    // commands they and the accelerators send, drag out.
    // What a context menu or an item command acts on: the list, the clicked (or focused) item
    // as an owned copy, or none for the browsed folder's own menu (folder then names it).
    struct ItemTarget {
        HWND list = nullptr;
        Actions::ActionList from = Actions::ActionList::Results;
        std::optional<UserData::ItemRef> item;
        int row = -1;  // the item's index in the shown set (results list) or its row (side list)
        std::wstring folder;
        DWORD flags = 0;  // Actions::ActKeyboard when the menu came from the keyboard
        POINT at{};
    };
    Actions::ActionList ListKind(HWND list) const;
    bool IsItemList(HWND hwnd) const;
    // The item of a row of list as an owned copy (pinned: a pinned favourite); none beyond the
    // shown rows.
    std::optional<UserData::ItemRef> ItemOfRow(HWND list, int row, bool* pinned = nullptr);
    int TargetIndexOfRow(HWND list, int row) const;
    // The selected items of list as owned copies (never the results list's UpItem).
    std::vector<UserData::ItemRef> SelectedItems(HWND list);
    ItemTarget FocusedTarget(HWND list);
    void OnListContextMenu(HWND list, LPARAM lParam);
    void OnListExtraButton(HWND list, WPARAM wParam, LPARAM lParam);
    void ShowItemMenu(const ItemTarget& target, bool pinned, bool severalSelected);
    void ShowAreaMenu(const ItemTarget& target, UINT resource);
    void ShowExplorerMenu(const ItemTarget& target);
    UINT TrackContextMenu(HMENU popup, POINT at);
    void CarryOutMenuChoice(UINT chosen, const ItemTarget& target);
    bool OnContextMenuMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void FillExplorerSubmenu(HMENU submenu);
    bool HandleItemCommand(UINT id, HWND list);
    void CopyPathsOf(const ItemTarget& target);
    void ShowPropertiesOf(const ItemTarget& target);
    void OpenCommandWindowFor(const ItemTarget& target);
    void BlockFolderOf(const ItemTarget& target);
    void OnBeginDrag(HWND list, bool rightButton);
    bool OnSideListKey(HWND list, WPARAM key);

    // MainWindowActions.cpp
    // MainWindowResults.cpp
    void OnResultsNotify(NMHDR* header, LRESULT& result);
    void OnResultsItemChanged(const NMLISTVIEW& change);
    void UpdateSelectionSummary();
    void OnIconReady(const IconResult& result);

    // MainWindowSideLists.cpp. The models change under the list lock, which no code holds
    // across a message sent to another thread or a modal loop; the views are refilled after it
    // is released.
    void CreateSideListViews();
    void BuildSideListFonts();
    SideList* SideListOf(HWND list);
    bool ListChangeIsBusy() const;
    void TakeAddedOrModified(const std::wstring& path, const WIN32_FIND_DATAW& data, bool added);
    void TakeRemoved(const std::wstring& path, LONG attributes);
    void TakeRenamed(const std::wstring& oldPath, const std::wstring& newPath, LONG attributes);
    void RefillMonitor(const SideList::Snapshot& before, bool entryAdded);
    void RefillFavourites(const SideList::Snapshot& before);
    bool MonitorEngaged(bool& pointerOverScrollBar) const;
    void RefreshBrowseOf(const std::wstring& folder);
    void SaveFavourites();
    void OnFavouritesTimer();
    void OnDropFiles(HWND list, HDROP drop, bool moveWithinList);
    void DropOnFavourites(const std::vector<std::wstring>& paths, bool moveWithinList, POINT at);
    void DropOnResults(const std::vector<std::wstring>& paths);
    bool HandleSideListCommand(UINT id, HWND list);
    void ClearSideList(HWND list);
    void RemoveSelectedEntries(HWND list);
    void PinSelectedFavourites();
    void ShowDrivesInFavourites();

    // MainWindowActions.cpp
    std::vector<std::wstring> SelectedPaths() const;
    bool IsFolderBrowseShown() const;
    // item: an item of the shown set (not a row).
    void OpenResultItem(int item, DWORD flags);
    void OpenItem(const UserData::ItemRef& item, DWORD flags);
    void BrowseFolder(const std::wstring& folder, std::wstring_view name, DWORD flags);
    void RecordUse(const UserData::ItemRef& item);
    void RecordUseOfPath(const std::wstring& path);
    void GoUp();
    // Deletes the selected items of list through the shell; rows of the results list that were
    // deleted leave the shown set.
    void DeleteItemsOf(HWND list);
    void RenameTarget(const ItemTarget& target);
    // The new-folder dialog for the browsed folder (no item) or the item's folder.
    void NewFolderFor(const ItemTarget& target);
    bool OnResultsKey(WPARAM key);

    // MainWindowShell.cpp
    void UpdateMenuStates();
    void ShowChevronMenu(const NMREBARCHEVRON& chevron);
    void ShowLockMenu(POINT screen);
    void ShowSortPopup(POINT screen);
    void ShowHelp(UINT command, DWORD topic);
    void CloseHelp();
    void HideWindow();
    void CreateTray();
    void RegisterShellNotifications();
    void DeregisterShellNotifications();
    HWND CreateMenuBar();
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    MainWindowServices& services_;
    UserData::Settings& settings_;

    HWND topRebar_ = nullptr;
    HWND sideRebar_ = nullptr;
    HWND searchBox_ = nullptr;
    HWND modeBar_ = nullptr;
    HWND menuBarToolbar_ = nullptr;
    HWND statusBand_ = nullptr;
    HWND monitorList_ = nullptr;
    HWND favoritesList_ = nullptr;
    HWND tooltip_ = nullptr;
    ResultsList results_;
    UniqueMenu mainMenu_;
    UniqueMenu popupMenus_;
    UniqueIcon smallIcon_;
    UniqueImageList modeImages_;
    UniqueImageList modeHotImages_;
    std::unique_ptr<MenuBar> menuBar_;
    std::unique_ptr<TrayController> tray_;
    StartOptions startOptions_;
    HFONT guiFont_ = nullptr;  // guiFontOwned_: the GUI font made for the window's DPI
    UniqueFont guiFontOwned_;
    UINT dpi_ = kBaseDpi;
    int modeImageSize_ = 16;
    int searchBoxHeight_ = 0;

    bool postQuitOnDestroy_ = true;
    bool creationComplete_ = false;
    bool closing_ = false;
    bool destroyed_ = false;
    bool interfaceEnabled_ = false;
    int modalDepth_ = 0;     // explicit modal scopes
    int dispatchDepth_ = 0;  // handlers of this window and its children running on the stack

    ViewMode mode_ = ModeSearch;
    int savedMode_ = 0;  // selected once the interface is enabled, then 0
    int16_t sortOrder_ = Search::SortNone;
    DWORD generation_ = 0;
    DWORD shownGeneration_ = 0;
    DWORD browseGeneration_ = 0;
    std::wstring lastCustomText_;
    std::wstring savedSearchText_;  // the box's text while a browsing mode is shown
    bool pendingForced_ = false;
    bool searchFoundNothing_ = false;
    bool positionChanged_ = false;  // the shown set's mode has not remembered its list position since
    int selectionSkip_ = 0;         // item-changed notifications to pass over after a range change
    std::wstring savedStatus_;      // the status text of the shown set, put back after a selection
    DWORD savedStatusGeneration_ = 0;

    std::wstring statusText_;
    int statusTextWidth_ = 0;

    double resultsPercent_ = 65.0;
    double monitorPercent_ = 40.0;
    bool toolbarLocked_ = true;
    bool splitterDragging_ = false;

    RECT normalRect_{};
    bool hasNormalRect_ = false;
    bool startMaximised_ = false;
    bool shownSinceStart_ = false;

    HWND focusToRestore_ = nullptr;
    bool restoredFromIcon_ = false;

    int inactiveMinutes_ = 0;
    ULONG shellNotifyId_ = 0;
    HMODULE helpLibrary_ = nullptr;
    DWORD_PTR helpCookie_ = 0;
    bool helpInitialised_ = false;
    DWORD helpContext_ = 0;
    std::wstring versionLine_;
    bool waitCursorPending_ = false;

    // Context menus (MainWindowMenus.cpp). While one is tracked, timers and change reports
    // wait. The target of the menu's command is kept while the command is carried out; the
    // shell's menu object lives from filling its commands in until the chosen one has run.
    bool contextMenuTracked_ = false;
    std::optional<ItemTarget> menuTarget_;
    HMENU explorerSubmenu_ = nullptr;
    std::unique_ptr<Actions::ShellContextMenu> shellMenu_;
    // The side lists (MainWindowSideLists.cpp).
    const TickClock* clock_ = &TickClock::System();
    // MainWindowAccess.cpp.
    struct AccessibleChild {
        HWND hwnd = nullptr;
        std::unique_ptr<AccessibleLabel> label;
        std::unique_ptr<AccessibleHost> host;
    };
    std::vector<AccessibleChild> accessibleChildren_;
    std::unique_ptr<MonitorRows> monitorRows_;
    std::unique_ptr<FavouritesRows> favouritesRows_;
    std::unique_ptr<SideList> monitorView_;
    std::unique_ptr<SideList> favouritesView_;
    UniqueFont listFont_;       // the side lists' font: the empty-list hint
    UniqueFont boldListFont_;   // its bold copy: pinned favourites
    bool listChangeTaken_ = false;
    DWORD lastListChange_ = 0;  // ticks when the last change report was taken
    DWORD refreshGeneration_ = 0;  // the search generation timer 8 browses again for
};

}  // namespace QOR40Lib::Ui
