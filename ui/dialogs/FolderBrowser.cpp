/*
 * Wraps SHBrowseForFolderW. A BrowseState on the caller's stack reaches the callback through
 * lParam, so on BFFM_INITIALIZED the hook runs first and then the initial folder is selected. The
 * returned item list is turned into a file-system path and freed.
 */
#include "dialogs/FolderBrowser.h"

#include <shlobj.h>

namespace QOR40Lib::Ui::Dialogs {

namespace {

// Lives on BrowseForFolder's stack, which stays valid for as long as SHBrowseForFolderW runs and
// calls back.
struct BrowseState {
    const std::wstring* initial;
    FolderBrowserHook* hook;
};

int CALLBACK OnBrowseEvent(HWND browser, UINT message, LPARAM, LPARAM data) {
    if (message != BFFM_INITIALIZED) return 0;
    const auto* state = reinterpret_cast<const BrowseState*>(data);
    if (state->hook) state->hook->OnBrowserReady(browser);
    if (!state->initial->empty()) {
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(state->initial->c_str()));
    }
    return 0;
}

}  // namespace

std::wstring BrowseForFolder(HWND owner, const wchar_t* title, UINT flags, const std::wstring& initial,
                             FolderBrowserHook* hook) {
    BrowseState state{&initial, hook};
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.lpszTitle = title;
    info.ulFlags = flags;
    info.lpfn = &OnBrowseEvent;
    info.lParam = reinterpret_cast<LPARAM>(&state);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen) return std::wstring();
    wchar_t path[MAX_PATH] = {};
    // Whether the item has a path is read before the list is freed; an item without a file-system
    // path yields the empty string.
    const bool isPath = SHGetPathFromIDListW(chosen, path) != FALSE;
    CoTaskMemFree(chosen);
    return isPath ? std::wstring(path) : std::wstring();
}

}  // namespace QOR40Lib::Ui::Dialogs
