// The results list's notifications as the window handles them: activation, the sort popup,
// the selection summary in the status text, and the icon worker's answers.
#include "MainWindow.h"

#include "ItemActions.h"
#include "ResultStatus.h"

namespace QOR40Lib::Ui {

namespace {
constexpr UINT kSelectionDelayMs = 100;
}  // namespace

void MainWindow::OnResultsNotify(NMHDR* header, LRESULT& result) {
    result = 0;
    if (results_.OnNotify(header, result)) return;
    switch (header->code) {
    case NM_DBLCLK: {
        const int row = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
        if (results_.HasUpItem() && row == 0) {
            GoUp();
        } else {
            OpenResultItem(results_.ItemOfRow(row), Actions::kDoubleClickFlags);
        }
        return;
    }
    case LVN_COLUMNCLICK:
        if (results_.Shown()) {
            POINT at;
            GetCursorPos(&at);
            ShowSortPopup(at);
        }
        return;
    case LVN_ITEMCHANGED:
        OnResultsItemChanged(*reinterpret_cast<NMLISTVIEW*>(header));
        return;
    case LVN_ODSTATECHANGED:
        // A range of rows changed at once (shift-click, marquee): counted now, and the single
        // changes that follow it are passed over.
        UpdateSelectionSummary();
        selectionSkip_ = 2;
        return;
    case LVN_MARQUEEBEGIN:
        SetFocus(results_.Handle());
        return;
    }
}

void MainWindow::OnResultsItemChanged(const NMLISTVIEW& change) {
    if (!(change.uChanged & LVIF_STATE)) return;
    if (selectionSkip_ > 0) {
        --selectionSkip_;
        return;
    }
    if ((change.uNewState & LVIS_SELECTED) && !(change.uOldState & LVIS_SELECTED)) {
        UpdateSelectionSummary();
        return;
    }
    // A burst of changes (the old selection going) is counted once, after it.
    if (!closing_) SetTimer(Handle(), TimerSelection, kSelectionDelayMs, nullptr);
}

void MainWindow::UpdateSelectionSummary() {
    if (closing_) return;
    KillTimer(Handle(), TimerSelection);
    const ResultsList::SelectionTotals totals = results_.Totals();
    if (totals.count >= 2) {
        SetStatusText(SelectionStatusText(totals.count, totals.kilobytes));
    } else if (!savedStatus_.empty() && savedStatusGeneration_ == generation_ && statusText_ != savedStatus_) {
        SetStatusText(savedStatus_);
    }
}

void MainWindow::OnIconReady(const IconResult& result) {
    if (result.list == IDC_RESULTS) {
        results_.OnIconReady(result);
    } else if (result.kind == IconRequestKind::Item) {
        if (SideList* view = result.list == IDC_MONITORLIST ? monitorView_.get() : favouritesView_.get()) view->StoreIcon(result);
    } else if (result.kind == IconRequestKind::Extension && results_.Icons().StoreExtension(result)) {
        // Extension icons are shared by all three lists.
        HWND list = result.list == IDC_MONITORLIST ? monitorList_ : favoritesList_;
        InvalidateRect(list, nullptr, FALSE);
    }
}

}  // namespace QOR40Lib::Ui
