// A flat toolbar that behaves as the window's menu bar: one drop-down button per top-level
// item of a menu, popups that follow the pointer from button to button, Alt and F10 for the
// keyboard, mnemonics, Left and Right between menus, and menu-like painting under visual
// styles. It knows nothing of the commands: the popups are owned by the toolbar's top-level
// window, which receives WM_COMMAND, WM_INITMENUPOPUP and WM_MENUCHAR as from a real menu bar.
//
// The host window hands the bar its WM_NOTIFY from the toolbar, WM_MENUCHAR, WM_ACTIVATE,
// WM_SYSCOMMAND and the registered "Q50Menu2" through HandleHostMessage; the chevron of the
// bar's rebar band calls ShowChevronMenu.
//
// Hooks, one set per thread that has a bar (installed with the first bar's menu, removed with
// the last bar): a message hook that sees the Alt key before the window does, a menu-loop
// filter that sees the pointer and the Left / Right keys while a popup is open, and a CBT
// hook that keeps the stack of open popup windows ("#32768"). Each hands the message to the
// bar as the private message 895. A hook that cannot be installed costs only those features:
// the buttons still open their popups.
//
// Accessibility: the toolbar answers WM_GETOBJECT with a menu bar ("菜单栏") whose children are
// its menus, each a menu item named by its text as shown ("文件(F)"), with its key ("Alt+F"),
// its state (open, hot, unavailable) and the default action of opening it.
//
// Main thread of the window only.
#pragma once

#include "AccessibleObject.h"
#include "MenuBarKeys.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QOR40Lib::Ui {

class MenuBar : private AccessibleSource {
public:
    // A hooked message: lParam = MSG*, wParam = where it was seen; answers TRUE to swallow it.
    static constexpr UINT kHookedMessage = 895;
    static constexpr WPARAM kFromMessageHook = 0;
    static constexpr WPARAM kFromMenuLoop = 1;

    // Creates the toolbar (id `id`, child of `parent`, usually a rebar) with the styles of a
    // menu bar. Raises Win32Exception when it cannot be created.
    MenuBar(HWND parent, int id);
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;
    // Destroys the toolbar; removes the thread's hooks with its last bar. Never throws.
    ~MenuBar();

    // One button per top-level item of `menu` (owned by the caller, kept until the bar ends
    // or another menu is attached).
    void AttachMenu(HMENU menu);

    HWND Toolbar() const { return toolbar_; }
    // The buttons' font (the host's GUI font for its DPI; owned by the host); the buttons are
    // sized again for it.
    void SetFont(HFONT font);
    HMENU Menu() const { return menu_; }
    // The width and height the buttons need (for the rebar band).
    SIZE IdealSize() const;

    // Messages of the host window meant for the bar; nullopt when the bar does not handle it.
    std::optional<LRESULT> HandleHostMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The chevron of the bar's band: a popup holding each top-level menu as a submenu.
    void ShowChevronMenu(const NMREBARCHEVRON& chevron);

    // The bar of the window `hwnd` or of one of its ancestors ("Q50Menu2"), or nullptr.
    static MenuBar* Find(HWND hwnd);

    int OpenIndex() const { return openIndex_; }
    bool InKeyboardMode() const { return keys_.Active(); }
    bool CuesShown() const { return keys_.Cues(); }
    // The button that keyboard keys act on (-1 none); the pointer may light another one.
    int HotIndex() const;

private:
    struct NextMenu {
        int index = -1;
        bool fromKeyboard = false;
    };

    static LRESULT CALLBACK ToolbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR data);
    LRESULT OnToolbarMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

    bool FilterHooked(MSG& msg, bool fromMenuLoop);
    bool FilterOutsideMenu(MSG& msg);
    bool FilterInsideMenu(MSG& msg);

    void RequestOpen(int index, bool fromKeyboard);
    void OpenMenu(int index, bool fromKeyboard);
    void CloseOpenPopups();
    void EnterKeyboardMode(int hot);
    void LeaveKeyboardMode(bool restoreFocus);
    void SetHot(int index);
    void ApplyCues();

    LRESULT OnCustomDraw(NMTBCUSTOMDRAW& draw);
    LRESULT OnMenuChar(wchar_t typed, HMENU menu);
    bool BelongsToBar(HMENU menu) const;

    HWND Root() const;
    bool RightToLeft() const;
    int ButtonAt(POINT screen) const;
    RECT ButtonScreenRect(int index) const;
    bool HighlightedItemHasSubmenu(HWND popup) const;

    // AccessibleSource: the bar and its menus (child i + 1 is button i).
    std::optional<long> AccessibleChildCount() override;
    std::optional<std::wstring> AccessibleName(long child) override;
    std::optional<long> AccessibleRole(long child) override;
    std::optional<long> AccessibleState(long child) override;
    std::optional<std::wstring> AccessibleShortcut(long child) override;
    std::optional<std::wstring> AccessibleDefaultAction(long child) override;
    bool AccessibleDoDefaultAction(long child) override;
    std::optional<RECT> AccessibleLocation(long child) override;
    std::optional<long> AccessibleFocus() override;

    HWND toolbar_ = nullptr;
    HMENU menu_ = nullptr;
    std::vector<BarButton> buttons_;
    std::vector<std::wstring> texts_;  // the menus' texts, with their "&" marks
    int openIndex_ = -1;
    NextMenu next_;
    bool escapedToBar_ = false;
    POINT pointerAtOpen_{};  // where the pointer was last seen while a popup is open
    HWND focusBefore_ = nullptr;
    bool active_ = true;
    KeyboardMode keys_;
    bool hooked_ = false;
    std::unique_ptr<AccessibleHost> accessible_;
};

}  // namespace QOR40Lib::Ui
