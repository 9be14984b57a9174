// The dialogs the main window opens, one call each, and the two save commands around them.
#include "MainWindow.h"

#include "MainResources.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/DialogRules.h"
#include "dialogs/DriveChooserDialog.h"
#include "dialogs/HtmlDialog.h"
#include "dialogs/OptionsDialog.h"
#include "dialogs/SaveResultsDialog.h"
#include "dialogs/SaveSearchDialog.h"

#include "Exception.h"
#include "ResultListFile.h"
#include "SavedSearch.h"

#include <commctrl.h>
#include <shellapi.h>

#include <utility>

namespace QOR40Lib::Ui {

namespace {

// Adapts the window's services to the refresh interface the drive chooser takes: each
// RequestRefresh goes straight to MainWindowServices::RequestRefresh. It holds a reference, so it
// lives only as long as the Show call that uses it.
class ServicesRefresh : public Cache::RefreshRequester {
public:
    explicit ServicesRefresh(MainWindowServices& services) : services_(services) {}
    void RequestRefresh() override { services_.RequestRefresh(); }

private:
    MainWindowServices& services_;
};

// Writes the shown set; a failure is told to the user in the save dialog's message.
class ShownListWriter : public Dialogs::ResultListWriter {
public:
    explicit ShownListWriter(ResultsList& list) : list_(list) {}

    // Returns true once the file is written. On a raised error it puts the error's message in
    // place of the first "%s" in kResultListSaveFailed, shows it in a warning box owned by the
    // save dialog, and returns false.
    bool WriteResultList(HWND dialog, const std::wstring& path, unsigned flags) override {
        try {
            // The set's items in list order; an item's row is one lower below the UpItem.
            UserData::WriteResultList(path, list_.Shown(), flags, [this](size_t index) {
                // The per-item selection test maps an item index to its list row with RowOfItem,
                // then reads that row's LVIS_SELECTED state.
                return ListView_GetItemState(list_.Handle(), list_.RowOfItem(index), LVIS_SELECTED) != 0;
            });
            return true;
        } catch (const System::RootExceptionPtr& e) {
            std::wstring text = UserData::kResultListSaveFailed;
            text.replace(text.find(L"%s"), 2, e.GetException()->Message());
            MessageBoxW(dialog, text.c_str(), L"保存结果列表失败", MB_ICONWARNING);
            return false;
        }
    }

private:
    ResultsList& list_;
};

// The welcome page's quick-start button opens the help.
class WelcomeHelp : public Dialogs::WelcomeActions {
public:
    explicit WelcomeHelp(MainWindow& window) : window_(window) {}
    void OnWelcomeLoaded() override {}
    // Quick start opens help topic 0; the load notice above does nothing.
    void OnQuickStart() override { window_.ShowHelpTopic(0); }

private:
    MainWindow& window_;
};

}  // namespace

int MainWindow::ExchangeHelpContext(int topic) {
    // Stores the topic as the help context and returns the one it replaces, which a caller can
    // pass back later to restore it.
    return static_cast<int>(std::exchange(helpContext_, static_cast<DWORD>(topic)));
}

// Goes through the help-contents command, with the topic given as the context.
void MainWindow::ShowHelpTopic(int topic) { ShowHelp(IDM_HELPCONTENTS, static_cast<DWORD>(topic)); }

void MainWindow::ShowDialogCommand(UINT id) {
    // One scope covers every dialog below and the warning shown from the catch.
    ModalScope modal(*this);
    try {
        switch (id) {
        case IDM_SAVESEARCH:
            SaveSearch();
            break;
        case IDM_SAVERESULTS:
            SaveResultList();
            break;
        case IDM_ABOUT:
            Dialogs::AboutDialog(versionLine_).Show(Handle());
            break;
        case IDM_CHOOSEDRIVES: {
            ServicesRefresh refresh(services_);
            Dialogs::DriveChooserDialog(services_.CacheHost(), refresh, this).Show(Handle());
            break;
        }
        case IDM_OPTIONS: {
            Dialogs::OptionsDialog dialog(settings_, services_.CacheHost(), services_.Lists().blocked, this);
            dialog.Show(Handle());
            // Once the options dialog closes, a changed blocked list makes the current mode run
            // again, keeping the focus, so the results follow the new list.
            if (dialog.BlockedChanged()) SelectMode(mode_, SelectRunAgain | SelectKeepFocus);
            break;
        }
        // Any other id does nothing.
        default:
            break;
        }
    } catch (const System::RootExceptionPtr& e) {
        // Logged where it was raised; the stored data were not changed.
        ShowMessage(e.GetException()->Message().c_str(), L"Zorvex", MB_ICONWARNING);
    }
}

void MainWindow::SaveSearch() {
    // The text is read once, so the check and the written file see the same text.
    const std::wstring text = SearchBoxText();
    std::wstring description;
    // A non-null refusal stops the save and its text, caption and icon are shown. Otherwise the
    // check has filled the description that the path dialog shows.
    if (const Dialogs::Refusal* refusal = Dialogs::CheckSaveSearch(mode_ == ModeSearch, text, description,
                                                                       settings_.SearchFilters())) {
        ShowMessage(refusal->text, refusal->caption, refusal->icon);
        return;
    }
    try {
        const std::wstring path = Dialogs::AskSaveSearchPath(Handle(), description, this);
        // An empty path ends the save with nothing written.
        if (path.empty()) return;
        UserData::WriteSavedSearch(path, text, settings_.SearchFilters());
        // The status line changes only after a successful write; a raised error goes to the
        // warning below.
        SetStatusText(L"搜索已保存。");
    } catch (const System::RootExceptionPtr& e) {
        ShowMessage(e.GetException()->Message().c_str(), L"保存搜索失败", MB_ICONWARNING);
    }
}

void MainWindow::SaveResultList() {
    std::wstring description;
    if (const Dialogs::Refusal* refusal =
            Dialogs::CheckSaveResults(results_.Shown(), generation_ > shownGeneration_, description)) {
        ShowMessage(refusal->text, refusal->caption, refusal->icon);
        return;
    }
    // The writer lives on the stack for the length of Show; the dialog calls it to write the file.
    ShownListWriter writer(results_);
    Dialogs::SaveResultsDialog(description, writer, this).Show(Handle());
}

void MainWindow::ShowWelcome(const std::wstring& runOnceAddress) {
    const HWND window = Handle();
    MSG msg;
    // Pending messages for the window are dispatched first. IsWindow is tested on each pass
    // because a dispatched message can destroy the window.
    while (IsWindow(window) && PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Destroyed or closing during that dispatch: no page is shown.
    if (!IsWindow(window) || closing_) return;
    if (!runOnceAddress.empty()) {
        const auto opened = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", runOnceAddress.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteW returns a value above 32 on success. A value of 32 or less is an error
        // code, and it is passed on as the Win32 error below.
        if (opened <= 32) {
            try {
                // It is raised and caught at once, so the raise records the failure and the start
                // goes on.
                QOR_RAISE(System::ModuleUi, new System::Win32Exception(static_cast<DWORD>(opened), L"ShellExecute failed."));
            } catch (const System::RootExceptionPtr&) {
                // Logged by its raise: the start goes on without the page.
            }
        }
    }
    // The window is brought to the front before the page opens over it.
    SetForegroundWindow(window);
    ModalScope modal(*this);
    WelcomeHelp actions(*this);
    Dialogs::ShowWelcomePage(window, &actions, this);
    // The help context is cleared once the welcome page returns.
    helpContext_ = 0;
}

}  // namespace QOR40Lib::Ui
