/*
 * Wraps the shell's IContextMenu for one item. ItemContextMenu parses the path into an item id
 * list and asks the item's parent folder for its menu. Fill lets that menu add its commands to a
 * popup with ids from kFirstShellCommand up. While the popup is tracked, HandleMenuMessage passes
 * popup and owner-drawn messages to IContextMenu3 or IContextMenu2. Invoke turns a chosen id back
 * into the offset the shell handed out, so Fill must have run on the same object first.
 */
#include "ShellContextMenu.h"

#include "Exception.h"

#include <shellapi.h>

#include <utility>

namespace QOR40Lib::Ui::Actions {

namespace {

// Owner-drawn menu items of the shell (the "Send to" and "Open with" icons) reach the owner
// window as WM_DRAWITEM / WM_MEASUREITEM with the item's id; only ids of the shell's range are
// the shell's to answer.
bool IsShellMenuItem(UINT message, LPARAM lParam) {
    if (message == WM_DRAWITEM) {
        const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        return draw->CtlType == ODT_MENU && IsShellCommand(draw->itemID);
    }
    if (message == WM_MEASUREITEM) {
        const auto* measure = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
        return measure->CtlType == ODT_MENU && IsShellCommand(measure->itemID);
    }
    // WM_INITMENUPOPUP and WM_MENUCHAR carry no item id, so the caller's filtered messages of
    // those kinds always go to the shell.
    return true;
}

UniqueCom<IContextMenu> ItemContextMenu(const std::wstring& fullPath) {
    UniqueIdList item;
    HRESULT hr = SHParseDisplayName(fullPath.c_str(), nullptr, item.Out(), 0, nullptr);
    if (FAILED(hr)) QOR_RAISE(System::ModuleUi, new System::Win32Exception(static_cast<DWORD>(hr), L"SHParseDisplayName failed."));
    UniqueCom<IShellFolder> folder;
    PCUITEMID_CHILD child = nullptr;
    // child points into item, so item must stay alive until GetUIObjectOf below has used it.
    hr = SHBindToParent(item.Get(), IID_IShellFolder, folder.OutVoid(), &child);
    if (FAILED(hr)) QOR_RAISE(System::ModuleUi, new System::Win32Exception(static_cast<DWORD>(hr), L"SHBindToParent failed."));
    UniqueCom<IContextMenu> menu;
    hr = folder->GetUIObjectOf(nullptr, 1, &child, IID_IContextMenu, nullptr, menu.OutVoid());
    // A success that leaves menu empty is raised as E_NOINTERFACE, so a caller never gets a null
    // menu.
    if (FAILED(hr) || !menu) {
        QOR_RAISE(System::ModuleUi, new System::Win32Exception(static_cast<DWORD>(FAILED(hr) ? hr : E_NOINTERFACE),
                                                              L"IShellFolder GetUIObjectOf failed."));
    }
    return menu;
}

}  // namespace

ShellContextMenu::ShellContextMenu(const std::wstring& fullPath) : ShellContextMenu(ItemContextMenu(fullPath)) {}

ShellContextMenu::ShellContextMenu(UniqueCom<IContextMenu> menu) : menu_(std::move(menu)) {
    menu3_ = menu_.As<IContextMenu3>(IID_IContextMenu3);
    // menu2_ is asked for only when As gives no IContextMenu3, so HandleMenuMessage uses at most
    // one of the two.
    if (!menu3_) menu2_ = menu_.As<IContextMenu2>(IID_IContextMenu2);
}

void ShellContextMenu::Fill(HMENU menu, UINT position, bool extendedVerbs) {
    const UINT flags = CMF_NORMAL | (extendedVerbs ? CMF_EXTENDEDVERBS : 0);
    // The shell numbers its commands within 1000 to 32767; a command the shell gives offset 5 gets
    // menu id 1005.
    const HRESULT hr = menu_->QueryContextMenu(menu, position, kFirstShellCommand, kLastShellCommand, flags);
    if (FAILED(hr)) QOR_RAISE(System::ModuleUi, new System::Win32Exception(static_cast<DWORD>(hr), L"IContextMenu QueryContextMenu failed."));
}

bool ShellContextMenu::HandleMenuMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message != WM_INITMENUPOPUP && message != WM_DRAWITEM && message != WM_MEASUREITEM && message != WM_MENUCHAR) {
        return false;
    }
    if (!IsShellMenuItem(message, lParam)) return false;
    if (menu3_) {
        LRESULT answer = 0;
        if (FAILED(menu3_->HandleMenuMsg2(message, wParam, lParam, &answer))) return false;
        result = answer;
        return true;
    }
    // IContextMenu2 has no answer to give for WM_MENUCHAR.
    if (!menu2_ || message == WM_MENUCHAR) return false;
    if (FAILED(menu2_->HandleMenuMsg(message, wParam, lParam))) return false;
    // A handled WM_INITMENUPOPUP answers 0, while handled owner-drawn messages answer TRUE.
    result = message == WM_INITMENUPOPUP ? 0 : TRUE;
    return true;
}

HRESULT ShellContextMenu::Invoke(HWND owner, UINT id, POINT at, Modifiers keys) {
    if (!IsShellCommand(id)) return E_INVALIDARG;
    // Menu id 1005 gives offset 5, matching what QueryContextMenu handed out in Fill.
    const UINT offset = id - kFirstShellCommand;
    CMINVOKECOMMANDINFOEX info{};
    info.cbSize = sizeof(info);
    // CMIC_MASK_UNICODE makes the shell read lpVerbW, and CMIC_MASK_PTINVOKE makes it use
    // ptInvoke.
    info.fMask = CMIC_MASK_UNICODE | CMIC_MASK_PTINVOKE | (keys.ctrl ? CMIC_MASK_CONTROL_DOWN : 0) |
                 (keys.shift ? CMIC_MASK_SHIFT_DOWN : 0);
    info.hwnd = owner;
    info.lpVerb = MAKEINTRESOURCEA(offset);
    info.lpVerbW = MAKEINTRESOURCEW(offset);
    info.nShow = SW_SHOWNORMAL;
    info.ptInvoke = at;
    // The extended structure is passed as its base type; cbSize tells the shell which one it got.
    return menu_->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info));
}

}  // namespace QOR40Lib::Ui::Actions
