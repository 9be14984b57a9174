/*
 * Turns a toolbar into a menu bar, with one dropdown button per top item of the attached menu.
 * Each thread keeps its own hooks and list of bar toolbars; the hooks offer every retrieved
 * message to each bar through kHookedMessage, outside a menu and inside the menu loop. A button
 * opens its popup through a posted request, after which OpenMenu blocks in TrackPopupMenuEx. While
 * that loop runs, FilterInsideMenu records a switch to another button in next_ and ends the menu;
 * OpenMenu then posts the next open, or returns to keyboard mode when Esc left the menu.
 * HandleHostMessage answers the host window's notifications, WM_MENUCHAR, activation and
 * SC_KEYMENU, and the Accessible* overrides describe the bar with 1-based child ids.
 */
#include "MenuBar.h"

#include "GdiHolders.h"

#include "Exception.h"

#include <algorithm>
#include <string>

namespace QOR40Lib::Ui {

namespace {

// A button's command id is this plus its menu position; TBN_DROPDOWN and custom draw subtract it
// to get the position back.
constexpr int kFirstButtonId = 0xEF00;
// A bit above the 16-bit index in an open request's wParam. OnToolbarMessage opens as if from the
// keyboard when this bit is clear.
constexpr WPARAM kChosenWithMouse = 0x10000;
constexpr UINT kMenuGetHmenu = 0x01E1;  // MN_GETHMENU: the menu of a popup-menu window

// RegisterWindowMessage returns 0 on failure, and that is raised rather than used as a message id.
UINT RegisteredMessage(const wchar_t* name)
{
    const UINT message = RegisterWindowMessageW(name);
    if (!message) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"RegisterWindowMessage failed.");
    return message;
}

// Registered on the first call and then cached for the process. The constructor calls both
// accessors, so a failed registration raises during construction.
UINT OpenMenuMessage()
{
    static const UINT message = RegisteredMessage(L"Q50Menu1");
    return message;
}

// HandleHostMessage answers this message by filling a BarQuery, and Find sends it up a chain of
// windows.
UINT FindBarMessage()
{
    static const UINT message = RegisteredMessage(L"Q50Menu2");
    return message;
}

// The answer to "Q50Menu2": lParam points to it.
struct BarQuery {
    MenuBar* bar = nullptr;
    // Find accepts an answer only when this equals its own process id.
    DWORD processId = 0;
};

// The hooks of one thread, the toolbars of its bars, and the popup menus open on it.
struct ThreadHooks {
    // The three hooks are set when the thread's first bar attaches a menu, and removed with its
    // last bar.
    HHOOK getMessage = nullptr;
    HHOOK msgFilter = nullptr;
    HHOOK cbt = nullptr;
    // SendToBars offers each message to these toolbars in order, and stops at the first one that
    // takes it.
    std::vector<HWND> toolbars;
    // CbtHook keeps this list; FilterInsideMenu treats the back as the innermost open level and
    // the size as the depth.
    std::vector<HWND> popups;  // bottom to top
};

// thread_local, because hooks set for one thread id see only that thread's messages and menu loop.
thread_local ThreadHooks t_hooks;

// "#32768" is the system class of popup menu windows. A longer name is truncated to the buffer and
// then fails the comparison.
bool IsPopupMenuWindow(HWND hwnd)
{
    wchar_t className[16];
    return GetClassNameW(hwnd, className, static_cast<int>(std::size(className))) &&
           wcscmp(className, L"#32768") == 0;
}

// source: MenuBar::kFromMessageHook or kFromMenuLoop.
bool SendToBars(MSG* msg, WPARAM source)
{
    // A copy: a bar may end while the message is handled.
    const std::vector<HWND> toolbars = t_hooks.toolbars;
    for (HWND toolbar : toolbars) {
        if (SendMessageW(toolbar, MenuBar::kHookedMessage, source, reinterpret_cast<LPARAM>(msg))) return true;
    }
    return false;
}

// Only removed messages count, so a message that is peeked but left in the queue is not handled
// twice. This hook cannot drop a message, so a taken one becomes WM_NULL.
LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        if (SendToBars(msg, MenuBar::kFromMessageHook)) msg->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The menu loop offers every message to this filter before it acts on it; TRUE skips it.
LRESULT CALLBACK MsgFilterHook(int code, WPARAM wParam, LPARAM lParam)
{
    // Covers the messages that the modal menu loop retrieves itself, which the bar must see while
    // a popup is open.
    if (code == MSGF_MENU && SendToBars(reinterpret_cast<MSG*>(lParam), MenuBar::kFromMenuLoop)) return TRUE;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam)
{
    const HWND hwnd = reinterpret_cast<HWND>(wParam);
    // Popups are pushed as they are created, so the list runs from outer to inner levels; a
    // destroyed one is erased wherever it sits.
    if (code == HCBT_CREATEWND && IsPopupMenuWindow(hwnd)) {
        t_hooks.popups.push_back(hwnd);
    } else if (code == HCBT_DESTROYWND) {
        auto& popups = t_hooks.popups;
        popups.erase(std::remove(popups.begin(), popups.end(), hwnd), popups.end());
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void InstallHooks(HWND toolbar)
{
    ThreadHooks& hooks = t_hooks;
    // Only the first toolbar sets hooks. A hook that fails to set stays null, and RemoveHooks
    // skips a null hook.
    if (hooks.toolbars.empty()) {
        const DWORD thread = GetCurrentThreadId();
        hooks.getMessage = SetWindowsHookExW(WH_GETMESSAGE, &GetMessageHook, nullptr, thread);
        hooks.msgFilter = SetWindowsHookExW(WH_MSGFILTER, &MsgFilterHook, nullptr, thread);
        hooks.cbt = SetWindowsHookExW(WH_CBT, &CbtHook, nullptr, thread);
    }
    hooks.toolbars.push_back(toolbar);
}

void RemoveHooks(HWND toolbar)
{
    ThreadHooks& hooks = t_hooks;
    auto& toolbars = hooks.toolbars;
    toolbars.erase(std::remove(toolbars.begin(), toolbars.end(), toolbar), toolbars.end());
    // The hooks stay while any bar of the thread remains. The popup list is cleared because
    // nothing tracks popups once CbtHook is gone.
    if (!toolbars.empty()) return;
    for (HHOOK* hook : {&hooks.getMessage, &hooks.msgFilter, &hooks.cbt}) {
        if (*hook) UnhookWindowsHookEx(*hook);
        *hook = nullptr;
    }
    hooks.popups.clear();
}

bool AppThemed()
{
    using IsAppThemedFn = BOOL(WINAPI*)();
    // IsAppThemed is resolved once, at run time. A missing library or export counts as unthemed,
    // and OnCustomDraw then leaves drawing to the toolbar.
    static const IsAppThemedFn isAppThemed = []() -> IsAppThemedFn {
        HMODULE uxTheme = LoadLibraryW(L"UxTheme.dll");
        if (!uxTheme) return nullptr;
        return reinterpret_cast<IsAppThemedFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(uxTheme, "IsAppThemed")));
    }();
    return isAppThemed && isAppThemed();
}

std::wstring MenuItemText(HMENU menu, UINT position)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING;
    // The first call, made with no buffer, reports the length in cch without the terminator. A
    // failure in either call gives an empty string.
    if (!GetMenuItemInfoW(menu, position, TRUE, &info)) return {};
    std::wstring text(info.cch + 1, L'\0');
    info.dwTypeData = text.data();
    info.cch = static_cast<UINT>(text.size());
    if (!GetMenuItemInfoW(menu, position, TRUE, &info)) return {};
    // After the second call, cch holds the characters copied; the resize drops the terminator
    // slot.
    text.resize(info.cch);
    return text;
}

}  // namespace

MenuBar::MenuBar(HWND parent, int id)
{
    // CCS_NORESIZE and CCS_NOPARENTALIGN leave the bar's position and size to the parent, which
    // can read IdealSize.
    toolbar_ = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_LIST |
                                   TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NOPARENTALIGN |
                                   CCS_NORESIZE,
                               0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleW(nullptr), nullptr);
    if (!toolbar_) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"Menu bar creation failed.");
    SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // With no image list the buttons show text only.
    SendMessageW(toolbar_, TB_SETIMAGELIST, 0, 0);
    SendMessageW(toolbar_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    // The subclass data is this object; ToolbarProc casts it back, so the subclass must go before
    // the object does.
    SetWindowSubclass(toolbar_, &MenuBar::ToolbarProc, 1, reinterpret_cast<DWORD_PTR>(this));
    accessible_ = std::make_unique<AccessibleHost>(toolbar_, static_cast<AccessibleSource&>(*this));
    ApplyCues();
    OpenMenuMessage();
    FindBarMessage();
}

MenuBar::~MenuBar()
{
    // Hooks are removed first, so SendToBars no longer reaches this toolbar. The subclass is
    // removed before DestroyWindow, so the destroy messages no longer reach this object.
    accessible_.reset();
    if (hooked_) RemoveHooks(toolbar_);
    if (toolbar_) {
        RemoveWindowSubclass(toolbar_, &MenuBar::ToolbarProc, 1);
        DestroyWindow(toolbar_);
    }
}

void MenuBar::AttachMenu(HMENU menu)
{
    const int count = GetMenuItemCount(menu);
    // The count is checked before anything is cleared, so a failure leaves the old buttons in
    // place.
    if (count < 0) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"Menu bar GetMenuItemCount failed.");
    SendMessageW(toolbar_, WM_SETREDRAW, FALSE, 0);
    while (SendMessageW(toolbar_, TB_BUTTONCOUNT, 0, 0) > 0) SendMessageW(toolbar_, TB_DELETEBUTTON, 0, 0);
    // Redrawing is off while all buttons are deleted and rebuilt from the menu's top items.
    menu_ = menu;
    buttons_.clear();
    // iString points into texts_, a member, so the strings outlive this call.
    std::vector<std::wstring>& texts = texts_;
    texts.clear();
    for (int i = 0; i < count; ++i) {
        texts.push_back(MenuItemText(menu, static_cast<UINT>(i)));
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        // GetMenuState returns -1 for a missing item, which counts as disabled.
        const bool enabled = state != static_cast<UINT>(-1) && !(state & (MF_GRAYED | MF_DISABLED));
        buttons_.push_back(BarButton{MnemonicOf(texts.back()), enabled});
    }
    std::vector<TBBUTTON> tb(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        tb[i].iBitmap = I_IMAGENONE;
        tb[i].idCommand = kFirstButtonId + i;
        tb[i].fsState = buttons_[i].enabled ? TBSTATE_ENABLED : 0;
        tb[i].fsStyle = BTNS_DROPDOWN | BTNS_AUTOSIZE;
        tb[i].iString = reinterpret_cast<INT_PTR>(texts[i].c_str());
    }
    // An empty menu adds no buttons. On failure, redrawing is turned back on before the raise, so
    // the toolbar is not left frozen.
    if (count > 0 && !SendMessageW(toolbar_, TB_ADDBUTTONSW, tb.size(), reinterpret_cast<LPARAM>(tb.data()))) {
        SendMessageW(toolbar_, WM_SETREDRAW, TRUE, 0);
        QOR_RAISE_LAST_ERROR(System::ModuleUi, L"Menu bar AddButtons failed.");
    }
    SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);
    SendMessageW(toolbar_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(toolbar_, nullptr, TRUE);
    // Each bar registers with the thread's hooks once, on its first attach.
    if (!hooked_) {
        InstallHooks(toolbar_);
        hooked_ = true;
    }
}

void MenuBar::SetFont(HFONT font)
{
    SendMessageW(toolbar_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // Buttons added again measure their texts in the new font.
    if (menu_) AttachMenu(menu_);
}

SIZE MenuBar::IdealSize() const
{
    SIZE size{};
    // TB_GETMAXSIZE reports the size needed to show every button.
    SendMessageW(toolbar_, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&size));
    return size;
}

int MenuBar::HotIndex() const { return keys_.Hot(); }

MenuBar* MenuBar::Find(HWND hwnd)
{
    // Walks from hwnd up through its parents and returns the first bar that answers. A window that
    // does not know the message answers 0 and is skipped.
    for (HWND w = hwnd; w; w = GetParent(w)) {
        BarQuery query;
        if (SendMessageW(w, FindBarMessage(), 0, reinterpret_cast<LPARAM>(&query)) && query.bar &&
            query.processId == GetCurrentProcessId()) {
            return query.bar;
        }
    }
    return nullptr;
}

HWND MenuBar::Root() const { return GetAncestor(toolbar_, GA_ROOT); }

// The layout is read from the root window, which the menus are positioned against.
bool MenuBar::RightToLeft() const { return (GetWindowLongPtrW(Root(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0; }

RECT MenuBar::ButtonScreenRect(int index) const
{
    RECT rect{};
    SendMessageW(toolbar_, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
    // Under a mirrored layout the mapped left edge exceeds the right, so the swap keeps the
    // rectangle usable by PtInRect.
    MapWindowPoints(toolbar_, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    if (rect.left > rect.right) std::swap(rect.left, rect.right);  // mirrored
    return rect;
}

int MenuBar::ButtonAt(POINT screen) const
{
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
        const RECT rect = ButtonScreenRect(i);
        if (PtInRect(&rect, screen)) return i;
    }
    return -1;
}

// Asks the popup window for its menu with MN_GETHMENU, then looks at the first highlighted item. A
// disabled item with a submenu counts as having none.
bool MenuBar::HighlightedItemHasSubmenu(HWND popup) const
{
    const HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, kMenuGetHmenu, 0, 0));
    if (!menu) return false;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STATE | MIIM_SUBMENU;
        if (GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) && (info.fState & MFS_HILITE)) {
            return info.hSubMenu != nullptr && !(info.fState & MFS_DISABLED);
        }
    }
    return false;
}

std::optional<LRESULT> MenuBar::HandleHostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Checked before the switch because a registered id is not a constant.
    if (message == FindBarMessage()) {
        auto* query = reinterpret_cast<BarQuery*>(lParam);
        // A null lParam answers FALSE, which Find skips.
        if (!query) return FALSE;
        query->bar = this;
        query->processId = GetCurrentProcessId();
        return TRUE;
    }
    switch (message) {
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->hwndFrom != toolbar_) return std::nullopt;
        if (header->code == TBN_DROPDOWN) {
            const int index = reinterpret_cast<NMTOOLBARW*>(lParam)->iItem - kFirstButtonId;
            // RequestOpen posts, so the modal menu loop starts only after this notification has
            // returned.
            if (index >= 0 && index < static_cast<int>(buttons_.size())) RequestOpen(index, false);
            return TBDDRET_DEFAULT;
        }
        if (header->code == NM_CUSTOMDRAW) return OnCustomDraw(*reinterpret_cast<NMTBCUSTOMDRAW*>(lParam));
        return std::nullopt;
    }
    case WM_MENUCHAR:
        return OnMenuChar(static_cast<wchar_t>(LOWORD(wParam)), reinterpret_cast<HMENU>(lParam));
    case WM_ACTIVATE:
        // active_ also greys every label in OnCustomDraw. Deactivation leaves keyboard mode
        // without moving focus, and only while no menu is open.
        active_ = LOWORD(wParam) != WA_INACTIVE;
        if (!active_ && keys_.Active() && openIndex_ < 0) LeaveKeyboardMode(false);
        InvalidateRect(toolbar_, nullptr, TRUE);
        return std::nullopt;
    case WM_SYSCOMMAND:
        // F10, or Alt alone when the message hook could not see it: the keyboard mode.
        if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == 0 && !buttons_.empty()) {
            if (keys_.Active()) {
                LeaveKeyboardMode(true);
            } else {
                EnterKeyboardMode(NeighbourButton(buttons_, -1, +1));
            }
            // Returning 0 keeps the default procedure from entering the system's own menu mode.
            return 0;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Messages for which OnToolbarMessage sets handled to false go on to the toolbar's own procedure.
LRESULT CALLBACK MenuBar::ToolbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR data)
{
    auto* bar = reinterpret_cast<MenuBar*>(data);
    bool handled = false;
    const LRESULT result = bar->OnToolbarMessage(message, wParam, lParam, handled);
    if (handled) return result;
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT MenuBar::OnToolbarMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Every case that breaks out of the switch falls through to handled = false at the end.
    handled = true;
    if (message == OpenMenuMessage()) {
        // The index sits in the low 16 bits. A request is dropped when the index is past the
        // buttons or a menu is already open.
        const int index = static_cast<int>(wParam & 0xFFFF);
        if (index < static_cast<int>(buttons_.size()) && openIndex_ < 0) {
            OpenMenu(index, (wParam & kChosenWithMouse) == 0);
        }
        return 0;
    }
    // HandleHostMessage always returns a value for this message, so the dereference holds.
    if (message == FindBarMessage()) return *HandleHostMessage(message, wParam, lParam);
    switch (message) {
    case kHookedMessage:
        // The MSG comes from SendToBars; TRUE tells the hook that this bar took it.
        return FilterHooked(*reinterpret_cast<MSG*>(lParam), wParam == kFromMenuLoop) ? TRUE : FALSE;
    case WM_GETDLGCODE:
        // In keyboard mode the bar asks for every key, so a dialog does not use arrows, Tab or Esc
        // for its own navigation.
        if (keys_.Active()) return DLGC_WANTALLKEYS;
        break;
    case WM_GETOBJECT:
        if (const std::optional<LRESULT> object = accessible_->OnGetObject(wParam, lParam)) return *object;
        break;
    case WM_KEYDOWN:
        if (keys_.Active()) {
            const BarKey key = keys_.OnKey(static_cast<UINT>(wParam), buttons_, RightToLeft());
            switch (key.action) {
            case BarKeyAction::OpenHot:
                RequestOpen(key.index, true);
                return 0;
            case BarKeyAction::MoveHot:
                SetHot(key.index);
                return 0;
            case BarKeyAction::Leave:
                LeaveKeyboardMode(true);
                return 0;
            case BarKeyAction::None:
                break;
            }
        }
        break;
    case WM_CHAR:
        if (keys_.Active()) {
            // In keyboard mode a typed character selects by mnemonic: an enabled match opens, a
            // disabled match beeps, and every character is swallowed.
            const ButtonMatch match = MatchButton(buttons_, static_cast<wchar_t>(wParam));
            if (match.kind == ButtonMatchKind::Enabled) {
                SetHot(match.index);
                RequestOpen(match.index, true);
            } else if (match.kind == ButtonMatchKind::Disabled) {
                MessageBeep(0);
            }
            return 0;
        }
        break;
    case WM_KILLFOCUS:
        // Focus has already gone elsewhere, so keyboard mode ends without restoring it, and only
        // while no menu is open.
        if (keys_.Active() && openIndex_ < 0) {
            keys_.Leave();
            SetHot(-1);
            ApplyCues();
        }
        break;
    default:
        break;
    }
    handled = false;
    return 0;
}

bool MenuBar::FilterHooked(MSG& msg, bool fromMenuLoop)
{
    // The menu loop's own retrieval passes the message hook too, after the menu acted on it:
    // while a popup is open only the menu loop's filter counts.
    if (openIndex_ >= 0) return fromMenuLoop && FilterInsideMenu(msg);
    return !fromMenuLoop && FilterOutsideMenu(msg);
}

bool MenuBar::FilterOutsideMenu(MSG& msg)
{
    // Only messages for windows under this bar's root window are considered, and only once a menu
    // with items is attached.
    if (!msg.hwnd || GetAncestor(msg.hwnd, GA_ROOT) != Root() || buttons_.empty()) return false;
    switch (msg.message) {
    case WM_SYSKEYDOWN:
    case WM_KEYDOWN:
        if (msg.wParam == VK_MENU) {
            if (!(msg.lParam & (1 << 30))) keys_.AltDown();  // not an auto-repeat
        } else {
            keys_.OtherInput();
        }
        return false;
    case WM_SYSKEYUP:
    case WM_KEYUP:
        // An Alt release toggles keyboard mode only when keys_.AltUp accepts it.
        if (msg.wParam != VK_MENU || !keys_.AltUp()) return false;
        if (keys_.Active()) {
            LeaveKeyboardMode(true);
        } else {
            EnterKeyboardMode(NeighbourButton(buttons_, -1, +1));
        }
        return true;  // the window would enter its system menu
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
        keys_.OtherInput();
        return false;
    default:
        return false;
    }
}

bool MenuBar::FilterInsideMenu(MSG& msg)
{
    const std::vector<HWND>& popups = t_hooks.popups;
    switch (msg.message) {
    case WM_MOUSEMOVE: {
        // The system also reports a pointer that rests while windows appear and vanish under
        // it: only a pointer that really moved slides to another menu.
        const bool moved = msg.pt.x != pointerAtOpen_.x || msg.pt.y != pointerAtOpen_.y;
        // Only one switch is queued at a time; further moves are ignored until OpenMenu acts on
        // next_.
        if (next_.index >= 0 || !moved) return false;
        pointerAtOpen_ = msg.pt;
        const int over = ButtonAt(msg.pt);
        // Points off the bar, on the open button or on a disabled button do not switch menus.
        if (over < 0 || over == openIndex_ || !buttons_[over].enabled) return false;
        next_ = NextMenu{over, false};
        CloseOpenPopups();
        // The move is not swallowed, so the menu loop still tracks the pointer.
        return false;
    }
    case WM_KEYDOWN: {
        if (msg.wParam == VK_ESCAPE) {
            // Esc with at most one level open closes the whole menu; the flag makes OpenMenu put
            // the bar in keyboard mode on the same button. Esc in deeper levels only closes a
            // submenu.
            if (next_.index < 0 && popups.size() <= 1) escapedToBar_ = true;
            return false;
        }
        if (next_.index >= 0 || popups.empty()) return false;
        const bool hasSubmenu = HighlightedItemHasSubmenu(popups.back());
        const int target = PopupKeyTarget(buttons_, openIndex_, static_cast<UINT>(msg.wParam), popups.size(),
                                          hasSubmenu, RightToLeft());
        if (target < 0) return false;
        next_ = NextMenu{target, true};
        CloseOpenPopups();
        // Swallowed, so the menu loop does not also act on the key that switched menus.
        return true;
    }
    default:
        return false;
    }
}

void MenuBar::CloseOpenPopups()
{
    // EndMenu closes every level at once. Esc keys posted to the popups would not do: when the
    // menu loop drops a key that the filter swallowed it removes the first queued key-down, and
    // a posted key comes before typed ones.
    EndMenu();
}

void MenuBar::RequestOpen(int index, bool fromKeyboard)
{
    // The open request is handled later in OnToolbarMessage, which drops it if a menu is open by
    // then.
    PostMessageW(toolbar_, OpenMenuMessage(), static_cast<WPARAM>(index) | (fromKeyboard ? 0 : kChosenWithMouse), 0);
    // Behind the open request: the menu loop then takes it and selects the first item.
    if (fromKeyboard) PostMessageW(toolbar_, WM_KEYDOWN, VK_DOWN, 0);
}

void MenuBar::OpenMenu(int index, bool fromKeyboard)
{
    const HMENU popup = GetSubMenu(menu_, index);
    // Items without a submenu, and disabled buttons, open nothing, and no state changes for them.
    if (!popup || !buttons_[index].enabled) return;
    const int id = kFirstButtonId + index;
    openIndex_ = index;
    next_ = NextMenu{};
    escapedToBar_ = false;
    // The starting pointer position lets FilterInsideMenu ignore reported moves of a pointer that
    // has not moved.
    GetCursorPos(&pointerAtOpen_);
    SendMessageW(toolbar_, TB_PRESSBUTTON, static_cast<WPARAM>(id), TRUE);
    SetHot(index);
    const RECT button = ButtonScreenRect(index);
    TPMPARAMS params{};
    params.cbSize = sizeof(params);
    // rcExclude keeps the popup off the button. Under right-to-left layout the menu is anchored at
    // the button's right edge.
    params.rcExclude = button;
    const UINT flags = TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_LEFTBUTTON |
                       (fromKeyboard ? TPM_NOANIMATION : TPM_VERPOSANIMATION);
    const int x = RightToLeft() ? button.right : button.left;
    // Blocks until the menu closes. The root window owns the menu and receives its messages,
    // including WM_MENUCHAR.
    TrackPopupMenuEx(popup, flags, x, button.bottom, Root(), &params);

    SendMessageW(toolbar_, TB_PRESSBUTTON, static_cast<WPARAM>(id), FALSE);
    openIndex_ = -1;
    // A click on this button closed the menu; left in the queue it would open the menu again.
    // The toolbar's class takes double clicks, so a quick second click arrives as one.
    for (UINT press : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}) {
        MSG click;
        if (PeekMessageW(&click, nullptr, press, press, PM_NOREMOVE) && PtInRect(&button, click.pt)) {
            PeekMessageW(&click, nullptr, press, press, PM_REMOVE);
        }
    }
    // After the menu closes: a queued switch opens the next menu, an Esc at the top level returns
    // to keyboard mode on this button, keyboard mode ends with focus restored, and otherwise only
    // the hot button is cleared.
    if (next_.index >= 0) {
        RequestOpen(next_.index, next_.fromKeyboard);
        next_ = NextMenu{};
    } else if (escapedToBar_) {
        EnterKeyboardMode(index);
    } else if (keys_.Active()) {
        LeaveKeyboardMode(true);
    } else {
        SetHot(-1);
    }
}

void MenuBar::EnterKeyboardMode(int hot)
{
    // The focused window is saved only on the first entry, so a move within keyboard mode does not
    // replace it with the toolbar.
    if (!keys_.Active()) {
        const HWND focus = GetFocus();
        focusBefore_ = focus != toolbar_ ? focus : nullptr;
    }
    keys_.Enter(hot);
    SetFocus(toolbar_);
    SetHot(hot);
    ApplyCues();
}

void MenuBar::LeaveKeyboardMode(bool restoreFocus)
{
    keys_.Leave();
    SetHot(-1);
    ApplyCues();
    // The saved window is cleared even when focus is not restored. Focus moves only if the toolbar
    // still holds it, and goes to the root when the saved window is gone.
    const HWND focus = std::exchange(focusBefore_, nullptr);
    if (restoreFocus && GetFocus() == toolbar_) {
        SetFocus(focus && IsWindow(focus) ? focus : Root());
    }
}

void MenuBar::SetHot(int index)
{
    keys_.SetHot(index);
    SendMessageW(toolbar_, TB_SETHOTITEM, static_cast<WPARAM>(index), 0);
    // A screen reader follows the keyboard from menu to menu.
    if (keys_.Active() && index >= 0) NotifyWinEvent(EVENT_OBJECT_FOCUS, toolbar_, OBJID_CLIENT, index + 1);
}

std::optional<long> MenuBar::AccessibleChildCount() { return static_cast<long>(buttons_.size()); }

std::optional<std::wstring> MenuBar::AccessibleName(long child)
{
    if (child == CHILDID_SELF) return std::wstring(L"菜单栏");
    // Child N is button N - 1. The raw item text goes through ShownMenuText and MenuShortcutText.
    return ShownMenuText(texts_[static_cast<size_t>(child - 1)]);
}

std::optional<long> MenuBar::AccessibleRole(long child)
{
    return child == CHILDID_SELF ? ROLE_SYSTEM_MENUBAR : ROLE_SYSTEM_MENUITEM;
}

std::optional<long> MenuBar::AccessibleState(long child)
{
    if (child == CHILDID_SELF) return std::nullopt;
    const int index = static_cast<int>(child - 1);
    long state = STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_HASPOPUP;
    if (!buttons_[static_cast<size_t>(index)].enabled) state |= STATE_SYSTEM_UNAVAILABLE;
    if (index == openIndex_) state |= STATE_SYSTEM_PRESSED;
    if (index == keys_.Hot() || index == openIndex_) state |= STATE_SYSTEM_HOTTRACKED;
    if (keys_.Active() && index == keys_.Hot()) state |= STATE_SYSTEM_FOCUSED;
    return state;
}

std::optional<std::wstring> MenuBar::AccessibleShortcut(long child)
{
    if (child == CHILDID_SELF) return std::nullopt;
    return MenuShortcutText(texts_[static_cast<size_t>(child - 1)]);
}

std::optional<std::wstring> MenuBar::AccessibleDefaultAction(long child)
{
    if (child == CHILDID_SELF) return std::nullopt;
    return std::wstring(L"打开");
}

bool MenuBar::AccessibleDoDefaultAction(long child)
{
    // Refused while a menu is open, since the posted open would be dropped anyway.
    if (child == CHILDID_SELF || !buttons_[static_cast<size_t>(child - 1)].enabled || openIndex_ >= 0) return false;
    // Posted: the client's call returns before the menu's loop runs.
    RequestOpen(static_cast<int>(child - 1), true);
    return true;
}

std::optional<RECT> MenuBar::AccessibleLocation(long child)
{
    if (child == CHILDID_SELF) return std::nullopt;
    return ButtonScreenRect(static_cast<int>(child - 1));
}

std::optional<long> MenuBar::AccessibleFocus()
{
    if (GetFocus() != toolbar_) return std::nullopt;
    // Reports the hot button when there is one, or else the bar itself, and only while the toolbar
    // has focus.
    return keys_.Hot() >= 0 ? keys_.Hot() + 1 : CHILDID_SELF;
}

void MenuBar::ApplyCues()
{
    // DT_HIDEPREFIX is set while keys_.Cues() is false, so mnemonic underlines show only with cues
    // on.
    SendMessageW(toolbar_, TB_SETDRAWTEXTFLAGS, DT_HIDEPREFIX, keys_.Cues() ? 0 : DT_HIDEPREFIX);
    InvalidateRect(toolbar_, nullptr, TRUE);
}

LRESULT MenuBar::OnCustomDraw(NMTBCUSTOMDRAW& draw)
{
    // Without a theme, the toolbar draws itself. With a theme, every item is painted here, and the
    // default drawing is skipped.
    if (!AppThemed()) return CDRF_DODEFAULT;
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
        const int index = static_cast<int>(draw.nmcd.dwItemSpec) - kFirstButtonId;
        const HDC dc = draw.nmcd.hdc;
        RECT rect = draw.nmcd.rc;
        // A button is lit when its menu is open, when the mouse is over it, or when it is the
        // keyboard's hot button.
        const bool lit = index == openIndex_ || (draw.nmcd.uItemState & CDIS_HOT) || index == keys_.Hot();
        const bool disabled = (draw.nmcd.uItemState & CDIS_DISABLED) != 0;
        COLORREF text = GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_MENUTEXT);
        if (lit && !disabled) {
            FillRect(dc, &rect, GetSysColorBrush(COLOR_MENUHILIGHT));
            FrameRect(dc, &rect, GetSysColorBrush(COLOR_HIGHLIGHT));
            text = GetSysColor(COLOR_HIGHLIGHTTEXT);
        }
        // An inactive window greys every label, lit ones included.
        if (!active_) text = GetSysColor(COLOR_GRAYTEXT);
        wchar_t label[128]{};
        SendMessageW(toolbar_, TB_GETBUTTONTEXTW, draw.nmcd.dwItemSpec, reinterpret_cast<LPARAM>(label));
        const HFONT font = reinterpret_cast<HFONT>(SendMessageW(toolbar_, WM_GETFONT, 0, 0));
        // The previous font is selected back after drawing, so the toolbar's DC is left as it was
        // found.
        const HGDIOBJ oldFont = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, text);
        DrawTextW(dc, label, -1, &rect,
                  DT_SINGLELINE | DT_CENTER | DT_VCENTER | (keys_.Cues() ? 0 : DT_HIDEPREFIX));
        SelectObject(dc, oldFont);
        return CDRF_SKIPDEFAULT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

bool MenuBar::BelongsToBar(HMENU menu) const
{
    if (!menu_ || !menu) return false;
    // Depth-first over the attached menu and all its submenus, using an explicit stack.
    std::vector<HMENU> pending{menu_};
    while (!pending.empty()) {
        const HMENU current = pending.back();
        pending.pop_back();
        if (current == menu) return true;
        const int count = GetMenuItemCount(current);
        for (int i = 0; i < count; ++i) {
            if (HMENU sub = GetSubMenu(current, i)) pending.push_back(sub);
        }
    }
    return false;
}

LRESULT MenuBar::OnMenuChar(wchar_t typed, HMENU menu)
{
    // While a bar menu is open, Enter closes it and menus that are not part of the bar are
    // ignored.
    if (openIndex_ >= 0) {
        if (typed == L'\r') return MAKELRESULT(0, MNC_CLOSE);
        if (!BelongsToBar(menu)) return MAKELRESULT(0, MNC_IGNORE);
        std::vector<wchar_t> mnemonics;
        const int count = GetMenuItemCount(menu);
        for (int i = 0; i < count; ++i) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_FTYPE;
            const bool readable = GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) != FALSE;
            // Separators and unreadable items get mnemonic 0, so positions in the list stay equal
            // to item positions.
            mnemonics.push_back(readable && !(info.fType & MFT_SEPARATOR)
                                    ? MnemonicOf(MenuItemText(menu, static_cast<UINT>(i)))
                                    : 0);
        }
        const MenuCharAnswer answer = MatchMenuItems(mnemonics, typed);
        switch (answer.kind) {
        case MenuCharKind::Execute:
            // MAKELRESULT places the item position in the low word and the command in the high
            // word.
            return MAKELRESULT(answer.index, MNC_EXECUTE);
        case MenuCharKind::Select:
            return MAKELRESULT(answer.index, MNC_SELECT);
        case MenuCharKind::Ignore:
            return MAKELRESULT(0, MNC_IGNORE);
        }
    }
    // A negative GetKeyState means Alt is held, so this is Alt plus a letter aimed at the bar's
    // buttons.
    if (GetKeyState(VK_MENU) < 0) {
        const ButtonMatch match = MatchButton(buttons_, typed);
        switch (match.kind) {
        case ButtonMatchKind::None:
            SetHot(-1);
            keys_.HideCues();
            ApplyCues();
            break;
        case ButtonMatchKind::Disabled:
            MessageBeep(0);
            break;
        case ButtonMatchKind::Enabled:
            // Remembers the focused window as EnterKeyboardMode does, but only when keyboard mode
            // is not already on.
            if (!keys_.Active()) {
                const HWND focus = GetFocus();
                focusBefore_ = focus != toolbar_ ? focus : nullptr;
            }
            SetHot(match.index);
            RequestOpen(match.index, true);
            break;
        }
    }
    // Ends the system's menu mode without its beep.
    return MAKELRESULT(0, MNC_CLOSE);
}

void MenuBar::ShowChevronMenu(const NMREBARCHEVRON& chevron)
{
    if (!menu_) return;
    // A temporary popup lists each top-level item that has a submenu; items without one are
    // skipped.
    UniqueMenu popup(CreatePopupMenu());
    if (!popup) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"Menu bar CreatePopupMenu failed.");
    const int count = GetMenuItemCount(menu_);
    for (int i = 0; i < count; ++i) {
        const HMENU sub = GetSubMenu(menu_, i);
        if (!sub) continue;
        const UINT state = buttons_[i].enabled ? 0 : MF_GRAYED;
        AppendMenuW(popup.Get(), MF_POPUP | state, reinterpret_cast<UINT_PTR>(sub),
                    MenuItemText(menu_, static_cast<UINT>(i)).c_str());
    }
    RECT rect = chevron.rc;
    // The chevron's rectangle is mapped to screen coordinates for the popup and its exclusion
    // area.
    MapWindowPoints(chevron.hdr.hwndFrom, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    TPMPARAMS params{};
    params.cbSize = sizeof(params);
    params.rcExclude = rect;
    // Without TPM_RETURNCMD, a chosen command goes to the root window as a normal menu command.
    TrackPopupMenuEx(popup.Get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_LEFTBUTTON, rect.left,
                     rect.bottom, Root(), &params);
    // The submenus belong to the main menu: detach them before the popup is destroyed.
    while (GetMenuItemCount(popup.Get()) > 0) RemoveMenu(popup.Get(), 0, MF_BYPOSITION);
}

}  // namespace QOR40Lib::Ui
