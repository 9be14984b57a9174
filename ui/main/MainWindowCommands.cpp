// The command tables: which table handles each command, and what it does.
//
//   main window table  129 130 104 135 137 138 139 160 229, the sort ids, 216, 32790 (105, 4,
//                      131 and 1015 reach the tray part first, which handles them)
//   common table       171-178 187 188 32775 32782 32784 32786 (wherever the focus is)
//   search box table   32780
//   item table         32773 and the item commands of the context menus (results and side
//                      lists; MainWindowMenus.cpp)
//   results table      32780 216 32777
//   side list tables   32777
// A command sent to a child (accelerators are translated against the window with the focus)
// goes to the child's table, then to the common table; one sent to the main window goes to the
// main table, then to the common table.
#include "MainWindow.h"

#include "MainResources.h"
#include "resources/HelpTopics.h"

namespace QOR40Lib::Ui {

void MainWindow::OnCommand(UINT id, HWND from) {
    if (IsItemList(from) && HandleItemCommand(id, from)) return;
    if (from == searchBox_ && HandleSearchBoxCommand(id)) return;
    if (from == results_.Handle() && HandleResultsCommand(id)) return;
    if (HandleSideListCommand(id, from)) return;
    if ((from == monitorList_ || from == favoritesList_) && HandleListCommand(id)) return;
    if (from != searchBox_ && from != results_.Handle() && from != monitorList_ && from != favoritesList_ &&
        HandleMainCommand(id)) {
        return;
    }
    HandleCommonCommand(id);
}

bool MainWindow::HandleMainCommand(UINT id) {
    switch (id) {
    case IDM_SAVESEARCH:
    case IDM_SAVERESULTS:
    case IDM_ABOUT:
    case IDM_CHOOSEDRIVES:
    case IDM_OPTIONS:
        ShowDialogCommand(id);
        return true;
    case IDM_HELPCONTENTS:
    case IDM_HELPINDEX:
        ShowHelp(id, 0);
        return true;
    case IDM_FEEDBACK:
        ShowHelp(id, HELP_FEEDBACK);
        return true;
    case IDM_UPDATEPAGE:
        // The program has no update site: the command opens nothing.
        return true;
    case IDM_RANDOM:
        Sort(Search::SortRandom);
        return true;
    case IDM_REFRESH:
        SelectMode(mode_, SelectRunAgain | SelectKeepFocus);
        return true;
    case IDM_PINYININITIALS:
        ToggleSearchOption(&UserData::Settings::PinyinInitials, &UserData::Settings::SetPinyinInitials);
        return true;
    case IDM_SEARCHFILTERS:
        ToggleSearchOption(&UserData::Settings::SearchFilters, &UserData::Settings::SetSearchFilters);
        return true;
    }
    if (IsSortCommand(id)) {
        Sort(static_cast<int16_t>(id));
        return true;
    }
    return false;
}

bool MainWindow::HandleCommonCommand(UINT id) {
    if (const ViewModeInfo* info = ViewModeOfCommand(id)) {
        SelectMode(info->mode, 0);
        return true;
    }
    switch (id) {
    case IDM_VIEWBASIC:
    case IDM_VIEWDETAILED:
        SetDetailedView(id == IDM_VIEWDETAILED);
        return true;
    case IDM_SELECTALL:
        SelectAllInFocusedList();
        return true;
    case IDM_NEXTMODE:
    case IDM_PREVMODE:
        SelectMode(NextViewMode(mode_, id == IDM_PREVMODE), SelectKeepFocus);
        SetFocus(results_.Handle());
        return true;
    case IDM_FULLSCREEN:
        ShowWindow(Handle(), IsZoomed(Handle()) ? SW_RESTORE : SW_MAXIMIZE);
        UpdateMenuStates();
        return true;
    }
    return false;
}

bool MainWindow::HandleSearchBoxCommand(UINT id) {
    if (id == IDM_REFRESH) return HandleMainCommand(id);
    if (id == IDM_PROPERTIES || id == IDM_FOCUSSEARCH) return true;  // list commands: nothing here
    return false;
}

bool MainWindow::HandleResultsCommand(UINT id) {
    if (id == IDM_REFRESH || id == IDM_RANDOM) return HandleMainCommand(id);
    return HandleListCommand(id);
}

bool MainWindow::HandleListCommand(UINT id) {
    switch (id) {
    case IDM_FOCUSSEARCH:
        SetFocus(searchBox_);
        return true;
    case IDM_REFRESH:
        return true;  // F5 in a side list runs nothing
    }
    return false;
}

void MainWindow::SelectAllInFocusedList() {
    HWND focus = GetFocus();
    if (focus == searchBox_) {
        SendMessageW(searchBox_, EM_SETSEL, 0, -1);
        return;
    }
    if (focus != monitorList_ && focus != favoritesList_) focus = results_.Handle();
    ListView_SetItemState(focus, -1, LVIS_SELECTED, LVIS_SELECTED);
}

void MainWindow::SetDetailedView(bool detailed) {
    const Search::ResultSet* shown = results_.Shown();
    if (shown && shown->kind == Search::ModeFolderBrowse) {
        settings_.Options().SetFolderBrowseDetailed(detailed);
    } else {
        settings_.Options().SetDetailedView(mode_, detailed);
    }
    results_.SetDetailed(detailed);
    UpdateMenuStates();
}

}  // namespace QOR40Lib::Ui
