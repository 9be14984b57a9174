// The subclassed children (search box, results list, side lists, top rebar), their keys, and
// where the focus goes.
#include "MainWindow.h"

#include "MainResources.h"
#include "WordDeletion.h"

namespace QOR40Lib::Ui {

namespace {
// The id paired with ChildProc when the subclass is installed and removed; every child uses the
// same id.
constexpr UINT_PTR kSubclassId = 1;
}

// The window's own pointer is the reference data ChildProc casts back, so every message to the
// child reaches this object until WM_NCDESTROY removes the subclass.
void MainWindow::Subclass(HWND child) {
    SetWindowSubclass(child, &MainWindow::ChildProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

// WM_NCDESTROY is the last message a child gets, so the subclass is removed there. WM_GETOBJECT
// goes to the child's accessible object and falls back to the default when the child has none. The
// other messages are sent by handle to the search box or top rebar handler, and any other child
// goes to ListMessage, which covers the results and both side lists.
LRESULT CALLBACK MainWindow::ChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR selfData) {
    auto* self = reinterpret_cast<MainWindow*>(selfData);
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, &MainWindow::ChildProc, kSubclassId);
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    if (message == WM_GETOBJECT) {
        if (const std::optional<LRESULT> object = self->OnChildGetObject(hwnd, wParam, lParam)) return *object;
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    // The status band is subclassed for its accessible object alone.
    if (hwnd == self->statusBand_) return DefSubclassProc(hwnd, message, wParam, lParam);
    // Handlers set handled only when they consume a message; otherwise their return value is
    // dropped and DefSubclassProc runs.
    bool handled = false;
    LRESULT result = 0;
    DispatchScope scope(*self);
    if (hwnd == self->searchBox_) {
        result = self->SearchBoxMessage(hwnd, message, wParam, lParam, handled);
    } else if (hwnd == self->topRebar_) {
        result = self->TopRebarMessage(hwnd, message, wParam, lParam, handled);
    } else {
        result = self->ListMessage(hwnd, message, wParam, lParam, handled);
    }
    return handled ? result : DefSubclassProc(hwnd, message, wParam, lParam);
}

// WM_SETFOCUS selects the whole text and records the box for focus restoring, but leaves handled
// false so the edit control still takes the focus.
LRESULT MainWindow::SearchBoxMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    switch (message) {
    case WM_COMMAND:
        handled = true;
        OnCommand(LOWORD(wParam), hwnd);
        return 0;
    case WM_SETFOCUS:
        if (GetWindowTextLengthW(hwnd) > 0) SendMessageW(hwnd, EM_SETSEL, 0, -1);
        focusToRestore_ = hwnd;
        break;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_ESCAPE:
            handled = true;
            HideWindow();
            return 0;
        case VK_TAB:
            handled = true;
            CycleFocus(hwnd, GetKeyState(VK_SHIFT) < 0);
            return 0;
        case VK_RETURN:
            handled = true;
            RunSearch(true, nullptr, Search::ModeCustom);
            return 0;
        }
        break;
    case WM_CHAR:
        switch (wParam) {
        case VK_ESCAPE:
        case VK_TAB:
        case VK_RETURN:
            handled = true;  // handled at key-down; no beep
            return 0;
        // Character 127, which Ctrl+Backspace types, removes the word before the caret instead of
        // being inserted.
        case 127:
            handled = true;
            DeleteWordBeforeCaret();
            return 0;
        }
        break;
    }
    (void)lParam;
    return 0;
}

// A selection is removed first, and the word before where it began goes next. The caret is clamped
// to the text length, and at position 0 nothing more is deleted. Both replacements pass TRUE, so
// they can be undone.
void MainWindow::DeleteWordBeforeCaret() {
    SendMessageW(searchBox_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L""));
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(searchBox_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const std::wstring text = SearchBoxText();
    const size_t caret = end < text.size() ? end : text.size();
    if (caret == 0) return;
    const size_t from = WordDeletionStart(text, caret);
    SendMessageW(searchBox_, EM_SETSEL, from, caret);
    SendMessageW(searchBox_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L""));
}

LRESULT MainWindow::ListMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    const bool isResults = hwnd == results_.Handle();
    switch (message) {
    case WM_COMMAND:
        handled = true;
        OnCommand(LOWORD(wParam), hwnd);
        return 0;
    // Asking for all keys makes Enter, Escape and Tab arrive as WM_KEYDOWN, so the results list is
    // not bypassed by dialog navigation.
    case WM_GETDLGCODE:
        if (isResults) {
            handled = true;
            return DLGC_WANTALLKEYS;
        }
        break;
    case WM_PAINT:
        // An empty results list paints the text of its state instead of rows, the empty
        // search-monitor list its hint.
        if ((isResults && results_.OnPaint()) ||
            (hwnd == monitorList_ && monitorView_ && monitorView_->PaintEmptyHint())) {
            handled = true;
            return 0;
        }
        break;
    case WM_SETFOCUS:
        focusToRestore_ = hwnd;
        break;
    case WM_ENABLE:
        // The hint's background follows the enabled state.
        if (hwnd == monitorList_) InvalidateRect(hwnd, nullptr, TRUE);
        break;
    case WM_DROPFILES:
        handled = true;
        OnDropFiles(hwnd, reinterpret_cast<HDROP>(wParam), false);
        return 0;
    case WM_KEYDOWN:
        // Keys are tried in order. Delete in a side list removes entries, then Tab cycles the
        // focus and Escape leaves the results list. Then the results' own keys are tried before
        // its navigation keys, or a side list's keys.
        if (wParam == VK_DELETE && SideListOf(hwnd)) {
            handled = true;
            RemoveSelectedEntries(hwnd);
            return 0;
        }
        if (wParam == VK_TAB) {
            handled = true;
            CycleFocus(hwnd, GetKeyState(VK_SHIFT) < 0);
            return 0;
        }
        if (wParam == VK_ESCAPE && isResults) {
            handled = true;
            SetFocus(searchBox_);
            return 0;
        }
        if (isResults ? (OnResultsKey(wParam) || results_.OnNavigationKey(wParam)) : OnSideListKey(hwnd, wParam)) {
            handled = true;
            return 0;
        }
        break;
    case WM_CONTEXTMENU:
        handled = true;
        OnListContextMenu(hwnd, lParam);
        return 0;
    case WM_XBUTTONUP:
        handled = true;
        OnListExtraButton(hwnd, wParam, lParam);
        return TRUE;
    case WM_CHAR:
        // Characters whose key-down was already handled are swallowed so they neither beep nor
        // start a type-ahead search in the results.
        if (wParam == VK_TAB || (isResults && (wParam == VK_ESCAPE || wParam == VK_RETURN || wParam == VK_BACK))) {
            handled = true;
            return 0;
        }
        if (isResults && results_.OnTypedChar(static_cast<wchar_t>(wParam))) {
            handled = true;
            return 0;
        }
        break;
    }
    return 0;
}

LRESULT MainWindow::TopRebarMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    // The tooltip is fed the rebar's mouse messages so it can tell when to show; its text is the
    // current status text.
    if (tooltip_ && message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) {
        MSG relay{hwnd, message, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
        SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
    }
    switch (message) {
    case WM_COMMAND:
        // Commands of the bands' children (menu bar, mode toolbar) go to the main window.
        handled = true;
        OnCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->hwndFrom == tooltip_ && header->code == TTN_GETDISPINFOW) {
            handled = true;
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            info->lpszText = const_cast<wchar_t*>(statusText_.c_str());
            return 0;
        }
        break;
    }
    case WM_RBUTTONUP: {
        handled = true;
        // The casts to short keep the coordinates signed, since a position left of or above the
        // client area arrives as a negative value.
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ClientToScreen(hwnd, &at);
        ShowLockMenu(at);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        // A transparent mode and the null brush let static children on the rebar paint only their
        // text over the band.
        handled = true;
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    return 0;
}

// If from is not in the order, the walk starts from index 0. Backwards adds count-1 modulo count:
// from the monitor list (2) that gives (2+3)%4=1, the results list. Forward from the favourites
// (3) wraps to 0, the search box. If no window is enabled, the focus is left as it is.
void MainWindow::CycleFocus(HWND from, bool backwards) {
    const HWND order[] = {searchBox_, results_.Handle(), monitorList_, favoritesList_};
    constexpr int count = 4;
    int index = 0;
    for (int i = 0; i < count; ++i) {
        if (order[i] == from) index = i;
    }
    // Disabled lists (before the cache is ready) are passed over.
    for (int step = 0; step < count; ++step) {
        index = (index + (backwards ? count - 1 : 1)) % count;
        if (IsWindowEnabled(order[index])) {
            SetFocus(order[index]);
            return;
        }
    }
}

void MainWindow::RememberFocus() {
    // Nothing is recorded while closing, and the menu bar toolbar is never recorded, so restoring
    // the focus cannot land on it.
    if (closing_) return;
    HWND focus = GetFocus();
    if (focus && IsChild(Handle(), focus) && focus != menuBarToolbar_) focusToRestore_ = focus;
}

HWND MainWindow::DefaultFocus() const {
    // The results list is preferred only when it has items and the mode is not ModeSearch.
    return results_.HasItems() && mode_ != ModeSearch ? results_.Handle() : searchBox_;
}

void MainWindow::OnSetFocus() {
    // An open modal is activated instead, so the main window does not take input from under it. A
    // restore from the icon uses the default once and clears the flag. Otherwise the remembered
    // window is used while it still exists and is enabled. The last fallback ignores the mode,
    // unlike DefaultFocus.
    if (closing_ || !creationComplete_) return;
    if (HWND modal = FindOpenModal()) {
        SetActiveWindow(modal);
        return;
    }
    HWND target = nullptr;
    if (restoredFromIcon_) {
        restoredFromIcon_ = false;
        target = DefaultFocus();
    } else if (focusToRestore_ && IsWindow(focusToRestore_) && IsWindowEnabled(focusToRestore_) &&
               focusToRestore_ != menuBarToolbar_) {
        target = focusToRestore_;
    } else {
        target = results_.HasItems() ? results_.Handle() : searchBox_;
    }
    SetFocus(target);
}

}  // namespace QOR40Lib::Ui
