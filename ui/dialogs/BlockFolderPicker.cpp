/*
 * Turns the shell folder browser into a block-folder picker through a hook. Once the browser is
 * ready, PickerHook subclasses it, hides the new-folder button, adds a check box, renames OK and
 * expands the Computer node. The subclass procedure copies each check box click into
 * includeSubfolders and repositions the box whenever the browser lays itself out.
 * PickFolderToBlock reads that flag after the browser call returns.
 */
#include "dialogs/BlockFolderPicker.h"

#include "dialogs/FolderBrowser.h"
#include "resources/DialogIds.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>

namespace QOR40Lib::Ui::Dialogs {

namespace {

// Controls of the shell's new-style folder browser.
constexpr int kBrowserNewFolderButton = 14150;
constexpr int kBrowserFolderText = 14152;
// Size of the added check box in browser client pixels; the fallback placement may make it
// narrower.
constexpr int kCheckWidth = 200;
constexpr int kCheckHeight = 20;
constexpr UINT_PTR kSubclassId = 1;

class PickerHook : public FolderBrowserHook {
public:
    // Starts true to match the check box, which is created checked; it changes only on a click.
    bool includeSubfolders = true;

    void OnBrowserReady(HWND browser) override {
        // this is passed as the subclass data, and the hook lives on PickFolderToBlock's stack for
        // the whole BrowseForFolder call.
        SetWindowSubclass(browser, &PickerHook::BrowserProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
        if (HWND newFolder = GetDlgItem(browser, kBrowserNewFolderButton)) {
            ShowWindow(newFolder, SW_HIDE);
            EnableWindow(newFolder, FALSE);
        }
        HWND check = CreateWindowExW(0, L"BUTTON", L"屏蔽子文件夹(&S)", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                                     0, 0, kCheckWidth, kCheckHeight, browser,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_PICKER_SUBFOLDERS)),
                                     GetModuleHandleW(nullptr), nullptr);
        if (check) {
            SendMessageW(check, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
            SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
        }
        // The box is placed once now and again on each WM_SIZE and WM_SHOWWINDOW, since the
        // browser moves its own buttons.
        PlaceCheckBox(browser);
        SendMessageW(browser, BFFM_SETOKTEXT, 0, reinterpret_cast<LPARAM>(L"屏蔽"));
        PIDLIST_ABSOLUTE computer = nullptr;
        // The PIDL from SHGetSpecialFolderLocation belongs to the caller and is freed once the
        // expand message has used it.
        if (SUCCEEDED(SHGetSpecialFolderLocation(browser, CSIDL_DRIVES, &computer))) {
            SendMessageW(browser, BFFM_SETEXPANDED, FALSE, reinterpret_cast<LPARAM>(computer));
            CoTaskMemFree(computer);
        }
    }

private:
    // At the left edge of the folder text (or of the browser's client area when the shell has
    // no such control), level with the OK button.
    static void PlaceCheckBox(HWND browser) {
        HWND check = GetDlgItem(browser, IDC_PICKER_SUBFOLDERS);
        HWND ok = GetDlgItem(browser, IDOK);
        if (!check || !ok) return;
        RECT okRect;
        GetWindowRect(ok, &okRect);
        // A RECT is two POINTs, so this converts both corners from screen to browser client
        // coordinates.
        MapWindowPoints(nullptr, browser, reinterpret_cast<POINT*>(&okRect), 2);
        int left;
        int width = kCheckWidth;
        if (HWND text = GetDlgItem(browser, kBrowserFolderText)) {
            RECT textRect;
            GetWindowRect(text, &textRect);
            MapWindowPoints(nullptr, browser, reinterpret_cast<POINT*>(&textRect), 2);
            left = textRect.left;
        } else {
            // The left margin of the buttons' row, and no wider than the room before OK.
            RECT client;
            GetClientRect(browser, &client);
            // Example: a 400-pixel client area gives 400/40 + 1 = 11, unless OK starts further
            // left. With OK at 150 the width becomes min(200, 150 - 11 - 4) = 135, and it is never
            // below 0.
            left = std::min<int>(okRect.left, MulDiv(client.right - client.left, 1, 40) + 1);
            width = std::max<int>(0, std::min<int>(kCheckWidth, okRect.left - left - 4));
        }
        // Centres the box on OK: an OK from 300 to 323 gives 300 + (23 - 20) / 2 = 301.
        const int top = okRect.top + (okRect.bottom - okRect.top - kCheckHeight) / 2;
        // Above its siblings: the browser's own controls do not clip their neighbours.
        SetWindowPos(check, HWND_TOP, left, top, width, kCheckHeight, SWP_NOACTIVATE);
    }

    static LRESULT CALLBACK BrowserProc(HWND browser, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR data) {
        auto* self = reinterpret_cast<PickerHook*>(data);
        // The state is read back from the control named in lParam rather than toggled, so the flag
        // follows what the box shows.
        if (message == WM_COMMAND && LOWORD(wParam) == IDC_PICKER_SUBFOLDERS && HIWORD(wParam) == BN_CLICKED) {
            self->includeSubfolders =
                SendMessageW(reinterpret_cast<HWND>(lParam), BM_GETCHECK, 0, 0) == BST_CHECKED;
        } else if (message == WM_NCDESTROY) {
            // The subclass is removed with the same procedure and id it was set with, while the
            // browser's HWND still exists.
            RemoveWindowSubclass(browser, &PickerHook::BrowserProc, kSubclassId);
        }
        const LRESULT result = DefSubclassProc(browser, message, wParam, lParam);
        // Placement runs after DefSubclassProc so the browser has already laid out OK before the
        // box is aligned to it.
        if (message == WM_SIZE || message == WM_SHOWWINDOW) PlaceCheckBox(browser);
        return result;
    }
};

}  // namespace

BlockFolderChoice PickFolderToBlock(HWND owner, const std::wstring& itemFolder, DialogHelp* help) {
    PickerHook hook;
    // The help context of the blocked folders is set only while this scope lives, that is, for the
    // browser call.
    ScopedHelpContext context(help, HelpBlockedFolders);
    BlockFolderChoice choice;
    choice.path = BrowseForFolder(owner, L"选择你想要屏蔽的文件夹。\r\n在屏蔽文件夹中找到的项目将不会显示。",
                                  BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_RETURNONLYFSDIRS, itemFolder, &hook);
    // This is copied even when the user cancelled; callers tell a cancel by the empty path.
    choice.includeSubfolders = hook.includeSubfolders;
    return choice;
}

}  // namespace QOR40Lib::Ui::Dialogs
