// Starting searches, switching modes, sorting and showing what the search thread delivers.
#include "MainWindow.h"

#include "KnownFolders.h"
#include "ResultStatus.h"
#include "SortResultSet.h"

#include "Exception.h"

namespace QOR40Lib::Ui {

namespace {
// The search box's text limit: SearchBoxText reads at most this many characters into a buffer one
// wider for the terminator, and SetSearchBoxText cuts to it, so text set here reads back whole.
constexpr size_t kMaxBoxText = 512;
// Sorting a shown set of at least this many items shows the wait cursor until the rows are
// refilled.
constexpr size_t kWaitCursorItems = 15000;
}  // namespace

std::wstring MainWindow::SearchBoxText() const {
    wchar_t buffer[kMaxBoxText + 1];
    // GetWindowTextW returns 0 for an empty box or a failed call, and any non-positive count gives
    // an empty string.
    const int n = GetWindowTextW(searchBox_, buffer, static_cast<int>(kMaxBoxText + 1));
    return std::wstring(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

void MainWindow::SetSearchBoxText(const std::wstring& text) {
    SetWindowTextW(searchBox_, text.substr(0, kMaxBoxText).c_str());
}

// Clearing searchFoundNothing_ before the empty-state update lets the list fall back to Idle,
// unless the cache is not ready or a search is still running.
void MainWindow::EmptyResults() {
    results_.Clear();
    searchFoundNothing_ = false;
    UpdateResultsHeader();
    UpdateEmptyListState();
}

// The states are checked in priority order: cache not ready, then a search started but not yet
// shown, then nothing found. For example, generation_ 5 and shownGeneration_ 4 give Searching even
// when the last search found nothing.
void MainWindow::UpdateEmptyListState() {
    EmptyListState state = EmptyListState::Idle;
    if (!interfaceEnabled_) {
        state = EmptyListState::CacheNotReady;
    } else if (generation_ > shownGeneration_) {
        state = EmptyListState::Searching;
    } else if (searchFoundNothing_) {
        state = EmptyListState::NothingFound;
    }
    results_.SetEmptyState(state);
}

// A folder browse has its own detailed-view option; every other kind uses the option of the
// current view mode.
bool MainWindow::DetailedViewFor(Search::SearchMode shownKind) const {
    return shownKind == Search::ModeFolderBrowse ? settings_.Options().FolderBrowseDetailed()
                                                 : settings_.Options().DetailedView(mode_);
}

void MainWindow::RememberModePosition(ViewMode mode) {
    const Search::ResultSet* shown = results_.Shown();
    // The position is stored only when the list was placed since its set was shown, the mode keeps
    // positions, and the shown set is that mode's own search.
    if (!positionChanged_ || !KeepsListPosition(mode) || !shown || shown->kind != ViewModeOf(mode).searchMode) return;
    UserData::OptionsBlock& options = settings_.Options();
    const int top = results_.TopRow();
    options.SetTopRow(mode, top);
    std::wstring path;
    const int item = results_.FocusedItem();
    const int row = item >= 0 ? results_.RowOfItem(static_cast<size_t>(item)) : -1;
    // The focused item is remembered only while it is in view.
    if (row >= top && row < top + ListView_GetCountPerPage(results_.Handle()) + 1) {
        path = UserData::ItemRef(*shown, static_cast<size_t>(item)).FullPath();
    }
    options.SetFocusedPath(mode, path);
}

// A folder browse keeps its order in slot 0, and other searches keep it under the current view
// mode, matching what Sort stores.
int16_t MainWindow::StoredSortOrder(Search::SearchMode mode) const {
    const WORD stored = mode == Search::ModeFolderBrowse ? settings_.Options().ResultOrder(0)
                                                         : settings_.Options().ResultOrder(mode_);
    return Search::ChooseSortOrder(mode, static_cast<int16_t>(stored));
}

void MainWindow::RunSearch(bool forced, const std::wstring* givenText, Search::SearchMode mode,
                           const Search::PreparedSearch* prepared) {
    // While the interface is disabled or the window is closing, no search starts and
    // pendingForced_ is left as it is.
    if (!interfaceEnabled_ || closing_) return;

    std::wstring text;
    if (mode == Search::ModeCustom) {
        text = givenText ? givenText->substr(0, kMaxBoxText) : SearchBoxText();
        // A forced run that was put off is taken up once here, then cleared.
        forced = forced || pendingForced_;
        pendingForced_ = false;
        // Unforced calls with unchanged text do nothing, which lets OnSearchResults call this
        // after every result.
        if (!forced && text == lastCustomText_) return;
        // The status returns to ready only when no newer search is outstanding.
        if (shownGeneration_ >= generation_) SetStatusText(Search::kStatusReady);
        // The text is recorded before it is checked, so text that is ignored or refused is not
        // checked again until it changes or a run is forced.
        lastCustomText_ = text;

        const Search::SearchStartCheck check = Search::CheckSearchText(text, forced, settings_.SearchFilters());
        if (check.decision == Search::StartDecision::Ignored) return;
        // For a refused text, the reason is shown, the window switches to search mode without
        // running anything, any running search is cancelled with the status kept, and the list is
        // emptied.
        if (check.decision == Search::StartDecision::Refused) {
            SetStatusText(check.StatusText());
            SelectMode(ModeSearch, SelectSwitchOnly | SelectKeepFocus);
            CancelSearch(Search::kCancelKeepStatus);
            EmptyResults();
            return;
        }
        mode = check.mode;
        text = check.text;
    } else if (mode == Search::ModeFolderBrowse && givenText) {
        text = *givenText;
    }

    SetStatusText(Search::kStatusSearchStarted);
    // The new generation makes any results still on their way from an earlier request stale, and
    // OnSearchResults drops them.
    ++generation_;
    if (mode == Search::ModeCustom && !prepared) {
        SelectMode(ModeSearch, SelectSwitchOnly | SelectKeepFocus);
    } else if (mode == Search::ModeFolderBrowse) {
        browseGeneration_ = generation_;
        SelectMode(ModeSearch, SelectSwitchOnly | SelectKeepFocus);
    }
    Search::PreparedSearch own(mode, text, StoredSortOrder(mode));
    own.SetPinyinInitials(settings_.PinyinInitials());
    own.SetFilters(settings_.SearchFilters());
    // Only a request built here records the launch in history; a prepared request is used as it
    // is.
    if (!prepared) own.RememberLaunch(services_.Lists().history);
    const Search::PreparedSearch& request = prepared ? *prepared : own;

    // The shown set and its rows stay until a set with items replaces them, so that what is on
    // screen is what Sort, Save list and Delete act on.
    services_.StartSearch(request.Request(generation_));
    // generation_ is now ahead of shownGeneration_, so the empty list shows Searching.
    UpdateEmptyListState();
}

// The option changes what a custom search finds: the custom search shown is run again.
void MainWindow::ToggleSearchOption(bool (UserData::Settings::*get)() const, void (UserData::Settings::*set)(bool)) {
    // If storing the new value throws, the message is shown and the menus and the rerun below
    // still go ahead.
    try {
        (settings_.*set)(!(settings_.*get)());
    } catch (const System::RootExceptionPtr& e) {
        // Logged where it was raised; the option holds for this run without being stored.
        ShowMessage(e.GetException()->Message().c_str(), L"Zorvex", MB_ICONWARNING);
    }
    UpdateMenuStates();
    // The run is forced because the box text has not changed since the last custom search.
    if (mode_ == ModeSearch && GetWindowTextLengthW(searchBox_) > 0) RunSearch(true, nullptr, Search::ModeCustom);
}

// The cancel takes a generation of its own, so earlier results are discarded and the cancel's
// answer comes back through OnSearchResults as a ModeCancel set.
void MainWindow::CancelSearch(DWORD flags) {
    ++generation_;
    Search::SearchRequest request;
    request.generation = generation_;
    request.mode = Search::ModeCancel;
    request.flags = flags;
    services_.StartSearch(request);
}

void MainWindow::SelectMode(ViewMode mode, DWORD flags) {
    const ViewMode previous = mode_;
    // The position of the mode being left is saved before mode_ changes, and positionChanged_ is
    // reset until the next set is shown.
    RememberModePosition(previous);
    positionChanged_ = false;
    mode_ = mode;
    if (!closing_) UpdateMenuStates();
    UpdateResultsHeader();
    for (const ViewModeInfo& info : kViewModes) {
        SendMessageW(modeBar_, TB_CHECKBUTTON, info.command, MAKELPARAM(info.mode == mode ? TRUE : FALSE, 0));
    }

    // This block runs only on a real mode change or when SelectRunAgain asks for it.
    if (mode != previous || (flags & SelectRunAgain)) {
        if (previous == ModeSearch && mode != ModeSearch) {
            savedSearchText_ = SearchBoxText();
        } else if (mode == ModeSearch && !(flags & SelectSwitchOnly)) {
            // Text saved on leaving search mode comes back only into an empty box.
            if (!(flags & SelectNoSavedText) && GetWindowTextLengthW(searchBox_) == 0 && !savedSearchText_.empty()) {
                SetSearchBoxText(savedSearchText_);
            }
            savedSearchText_.clear();
            if (GetWindowTextLengthW(searchBox_) == 0) {
                // Only the SelectCancelKeep bit of the flags is passed on as the cancel flags.
                CancelSearch(flags & SelectCancelKeep);
                EmptyResults();
            } else {
                RunSearch(true, nullptr, Search::ModeCustom);
            }
        }
        if (!(flags & SelectKeepFocus)) {
            if (mode == ModeSearch) {
                SetFocus(searchBox_);
                SendMessageW(searchBox_, EM_SETSEL, 0, -1);
            } else {
                SetFocus(results_.Handle());
            }
        }
    }
    // Unless SelectSwitchOnly is given, a non-search mode clears the box and runs its own search
    // again, even when the mode did not change.
    if (mode != ModeSearch && !(flags & SelectSwitchOnly)) {
        SetWindowTextW(searchBox_, L"");
        RunSearch(true, nullptr, ViewModeOf(mode).searchMode);
    }
}

void MainWindow::Sort(int16_t order) {
    Search::ResultSet* shown = results_.Shown();
    const Search::SearchMode shownKind = shown ? shown->kind : Search::ModeCancel;
    if (const SortRefusal* refusal = RefuseSort(order, shownKind)) {
        ShowMessage(refusal->text, refusal->caption, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // A random order is not stored and is not skipped when it repeats, so each use shuffles again.
    if (order == Search::SortRandom) {
        // Only a music or video browse is shuffled; every use shuffles again.
        if (!shown || !(shown->kind == Search::ModeMusic || shown->kind == Search::ModeVideo) ||
            !(mode_ == ModeMusic || mode_ == ModeVideo)) {
            return;
        }
    } else {
        // A folder browse's order is stored in slot 0, the same slot StoredSortOrder reads.
        if (order == sortOrder_) return;
        if (shownKind == Search::ModeFolderBrowse) {
            settings_.Options().SetResultOrder(0, static_cast<WORD>(order));
        } else {
            settings_.Options().SetResultOrder(mode_, static_cast<WORD>(order));
        }
    }
    sortOrder_ = order;
    UpdateMenuStates();
    UpdateResultsHeader();
    results_.SetShowCreated(order == Search::SortCreated);
    // The header and menus follow the new order even when there are no rows to sort.
    if (!results_.HasItems()) return;

    const int focused = results_.FocusedItem();
    // The focused item is found again after the sort by comparing pointers. If nothing was focused
    // or the item is not found, focusIndex stays at Count().
    const Search::ResultItem* remembered = focused >= 0 ? shown->At(static_cast<size_t>(focused)) : nullptr;
    HCURSOR oldCursor = nullptr;
    // SetCursor returns the previous cursor, which is put back once the rows are refilled.
    if (shown->Count() >= kWaitCursorItems) oldCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    Search::SortResultSet(*shown, order, nullptr);
    shown->sortOrder = order;
    size_t focusIndex = shown->Count();
    if (remembered) {
        for (size_t i = 0; i < shown->Count(); ++i) {
            if (shown->At(i) == remembered) {
                focusIndex = i;
                break;
            }
        }
    }
    results_.Refill(focusIndex);
    if (oldCursor) SetCursor(oldCursor);
}

void MainWindow::UpdateResultsHeader() {
    results_.SetHeaderText(ResultsHeaderText(sortOrder_, results_.HasItems()));
}

void MainWindow::OnSearchResults(Search::ResultSet* raw) {
    // The set is owned from here on and is freed on every early return.
    std::unique_ptr<Search::ResultSet> set(raw);
    // A set of an older generation is never shown, even when it arrives last.
    if (!set || closing_ || set->generation != generation_) return;
    shownGeneration_ = set->generation;
    // A stale summary status is cleared, so UpdateSelectionSummary cannot restore it for the new
    // generation.
    savedStatus_.clear();

    if (set->kind == Search::ModeCustom && set->text.empty()) {
        SetStatusText(Search::kStatusReady);
    } else if (set->kind == Search::ModeCancel) {
        if (!(set->flags & Search::kCancelKeepStatus)) SetStatusText(Search::kStatusReady);
    } else {
        ShowResultSet(std::move(set));
    }
    UpdateEmptyListState();
    // Text typed while the search ran is searched now.
    RunSearch(false, nullptr, Search::ModeCustom);
}

void MainWindow::ShowResultSet(std::unique_ptr<Search::ResultSet> set) {
    // A set replaces the shown one when it has items, or when it is a folder browse whose folder
    // exists. So an empty folder still replaces the list, while a search that finds nothing does
    // not.
    const bool replaces = set->Count() > 0 || (set->kind == Search::ModeFolderBrowse && set->folderFound);
    const std::wstring status = ResultStatusText(
        *set, set->kind == Search::ModeFolderBrowse ? KnownFolderLabels::System().LocationText(set->text) : set->text);
    if (!replaces) {
        // Nothing found: the shown set and its rows stay; the status tells of the empty search.
        searchFoundNothing_ = true;
        if (GetFocus() != searchBox_ && IsWindowVisible(Handle())) SetFocus(searchBox_);
        InvalidateRect(results_.Handle(), nullptr, TRUE);
        UpdateResultsHeader();
        SetStatusText(status);
        return;
    }
    searchFoundNothing_ = false;
    sortOrder_ = set->sortOrder;
    ShowPlacement placement;
    // Placement prefers the set's focus item, then its remembered item, and only then the position
    // stored for the current mode.
    placement.item = set->focusItem ? set->focusItem : set->rememberedItem;
    if (!placement.item && KeepsListPosition(mode_) && set->kind == ViewModeOf(mode_).searchMode) {
        const UserData::OptionsBlock& options = settings_.Options();
        placement.usePosition = true;
        placement.topIndex = options.TopRow(mode_);
        placement.focusedPath = options.FocusedPath(mode_);
    }
    results_.SetDetailed(DetailedViewFor(set->kind));
    results_.SetShowCreated(sortOrder_ == Search::SortCreated);
    results_.Show(std::move(set), placement);
    // This marks the list as placed, so the next mode switch stores its position.
    positionChanged_ = true;
    UpdateMenuStates();
    UpdateResultsHeader();
    savedStatus_ = status;
    // The status is kept with its generation so that UpdateSelectionSummary can restore it when
    // fewer than two rows are selected.
    savedStatusGeneration_ = shownGeneration_;
    SetStatusText(status);
}

}  // namespace QOR40Lib::Ui
