// The menu bar in a rebar band of a plain host window, driven by real keys and pointer moves.
#include "MenuBar.h"

#include "GdiHolders.h"
#include "UiTestSupport.h"
#include "Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace QOR40Lib::Ui {
namespace {

using namespace Test;

constexpr wchar_t kHostClass[] = L"ZorvexMenuBarTestHost";
constexpr int kMenuBarId = 206;

enum : UINT { kCmdClose = 105, kCmdSelectAll = 32775, kCmdRandom = 216, kCmdBasic = 187, kCmdByName = 198,
              kCmdBySize = 201, kCmdHelp = 138 };

// 文件(F) 编辑(E) 禁用(D) [disabled] 查看(V) 帮助(H); 查看 holds a submenu.
HMENU BuildTestMenu()
{
    // Builds the menu with CreateMenu; each top-level item is a popup made by the lambda below.
    HMENU bar = CreateMenu();
    auto popup = [&](const wchar_t* text, std::initializer_list<std::pair<UINT, const wchar_t*>> items,
                     UINT flags = 0) {
        HMENU sub = CreatePopupMenu();
        for (const auto& [id, label] : items) AppendMenuW(sub, MF_STRING, id, label);
        // Extra flags go on the top-level item, so MF_GRAYED on 禁用 is what makes its button
        // disabled.
        AppendMenuW(bar, MF_POPUP | flags, reinterpret_cast<UINT_PTR>(sub), text);
        return sub;
    };
    popup(L"文件(&F)", {{kCmdClose, L"关闭(&C)"}});
    popup(L"编辑(&E)", {{kCmdSelectAll, L"全部选择(&A)\tCtrl+A"}, {kCmdRandom, L"随机列表(&H)\tCtrl+H"}});
    popup(L"禁用(&D)", {{1, L"不可用"}}, MF_GRAYED);
    // The sort submenu is appended after 基本查看, so Down from the first item of 查看 reaches 排列结果按,
    // which opens a submenu.
    HMENU view = popup(L"查看(&V)", {{kCmdBasic, L"基本查看(&B)"}});
    HMENU sort = CreatePopupMenu();
    AppendMenuW(sort, MF_STRING, kCmdByName, L"名称(&N)");
    AppendMenuW(sort, MF_STRING, kCmdBySize, L"大小(&S)");
    AppendMenuW(view, MF_POPUP, reinterpret_cast<UINT_PTR>(sort), L"排列结果按(&A)");
    popup(L"帮助(&H)", {{kCmdHelp, L"内容(&C)...\tF1"}});
    return bar;
}

class Host : public Window {
public:
    Host() {
        // Registers the host class before Create uses it.
        Window::RegisterClass(kHostClass, nullptr);
        Create(0, kHostClass, L"Zorvex", WS_OVERLAPPEDWINDOW, 100, 100, 520, 300, nullptr, nullptr,
               L"host creation failed.");
        // The bar is created as a child of this rebar and then placed into one of its bands.
        rebar = CreateWindowExW(WS_EX_TOOLWINDOW, REBARCLASSNAMEW, nullptr,
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER |
                                    RBS_VARHEIGHT | RBS_BANDBORDERS | CCS_NODIVIDER | CCS_NOPARENTALIGN,
                                0, 0, 500, 30, Handle(), nullptr, nullptr, nullptr);
        // The bar exists before its menu is attached, and IdealSize is read only after AttachMenu
        // has made the buttons.
        bar = std::make_unique<MenuBar>(rebar, kMenuBarId);
        menu.Reset(BuildTestMenu());
        bar->AttachMenu(menu.Get());
        const SIZE ideal = bar->IdealSize();
        REBARBANDINFOW band{};
        band.cbSize = sizeof(band);
        band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE | RBBIM_IDEALSIZE | RBBIM_SIZE;
        // RBBS_USECHEVRON lets the rebar show a chevron when the band is narrower than the buttons
        // need, which the chevron test relies on.
        band.fStyle = RBBS_CHILDEDGE | RBBS_USECHEVRON;
        band.hwndChild = bar->Toolbar();
        band.cyMinChild = ideal.cy;
        band.cxIdeal = ideal.cx;
        // The band starts 20 pixels wider than the buttons' ideal width.
        band.cx = ideal.cx + 20;
        SendMessageW(rebar, RB_INSERTBANDW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&band));
        RECT r{};
        GetWindowRect(rebar, &r);
        // Placed 10 pixels below the rebar's height, so it never lies under the bar.
        searchBox = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, r.bottom - r.top + 10,
                                    200, 24, Handle(), nullptr, nullptr, nullptr);
        ShowWindow(Handle(), SW_SHOW);
        SetForegroundWindow(Handle());
        // The tests start with the focus in the edit box, so they can check that leaving keyboard
        // mode gives the focus back there.
        SetFocus(searchBox);
    }
    ~Host() override {
        // The bar goes first while its toolbar still exists; destroying the host first would take
        // its child rebar and the toolbar down with it.
        bar.reset();
        Destroy();
    }

    RECT ButtonRect(int index) const {
        RECT r{};
        // TB_GETITEMRECT answers in the toolbar's client coordinates.
        SendMessageW(bar->Toolbar(), TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        // Mapping to the desktop converts both corners, the two POINTs of the RECT, to screen
        // coordinates for the pointer helpers.
        MapWindowPoints(bar->Toolbar(), nullptr, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    POINT ButtonCentre(int index) const { return CentreOf(ButtonRect(index)); }
    // Safe from a driver thread: the toolbar answers sent messages inside the menu loop too.
    bool Pressed(int index) const {
        return SendMessageW(bar->Toolbar(), TB_ISBUTTONPRESSED, 0xEF00 + index, 0) != 0;
    }
    POINT ClientPoint(int x, int y) const {
        POINT p{x, y};
        ClientToScreen(Handle(), &p);
        return p;
    }

    HWND rebar = nullptr;
    HWND searchBox = nullptr;
    UniqueMenu menu;
    std::unique_ptr<MenuBar> bar;
    // Every menu command the host receives, in order of arrival.
    std::vector<UINT> commands;
    // Atomic because SettleInput reads the count while waiting for it to grow.
    std::atomic<int> mouseMoves{0};
    int chevrons = 0;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (bar) {
            // The bar sees every host message first; nullopt means it did not take the message,
            // and the host handles it normally.
            if (auto handled = bar->HandleHostMessage(message, wParam, lParam)) return *handled;
        }
        switch (message) {
        case WM_COMMAND:
            // Menu commands arrive with lParam 0; notices from the edit control carry its handle
            // and are not recorded.
            if (lParam == 0) commands.push_back(LOWORD(wParam));  // menus, not the edit's notices
            return 0;
        case WM_MOUSEMOVE:
            ++mouseMoves;
            return 0;
        case WM_NOTIFY:
            // Counts each chevron press before the bar shows its menu, so the chevron test can
            // check that the notice reached the host.
            if (reinterpret_cast<NMHDR*>(lParam)->code == RBN_CHEVRONPUSHED) {
                ++chevrons;
                bar->ShowChevronMenu(*reinterpret_cast<NMREBARCHEVRON*>(lParam));
                return 0;
            }
            break;
        default:
            break;
        }
        return Window::HandleMessage(message, wParam, lParam);
    }
};

int VisibleMenuCount()
{
    int count = 0;
    // Counts only visible windows of the popup-menu class "#32768" across the desktop's top-level
    // windows: 1 with one popup open, 2 once a submenu is open.
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); w;
         w = FindWindowExW(nullptr, w, L"#32768", nullptr)) {
        if (IsWindowVisible(w)) ++count;
    }
    return count;
}

class MenuBarTest : public testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<Host>();
        // Every test starts with the host in the foreground and the focus in the edit box;
        // keyboard tests would go elsewhere otherwise.
        ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == host->Handle() && GetFocus() == host->searchBox; }));
    }
    // Moves the pointer over the host's client area and waits until the host has seen it: all
    // input sent before has then been handled.
    void SettleInput() {
        const int seen = host->mouseMoves;
        // The offset seen % 7 moves the target point a pixel or more on each call: with seen = 9
        // it goes to y = 202, so the move lands on a new point.
        MovePointer(host->ClientPoint(400, 200 + seen % 7));
        ASSERT_TRUE(PumpUntil([&] { return host->mouseMoves > seen; }));
    }

    std::unique_ptr<Host> host;
};

TEST_F(MenuBarTest, OneDropDownButtonPerTopLevelMenuWithItsTextAndState) {
    HWND toolbar = host->bar->Toolbar();
    // One button for each of the five top-level items, the disabled one included.
    ASSERT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 5);
    wchar_t text[64];
    // The button keeps the menu text with its "&" mark, as texts_ does.
    SendMessageW(toolbar, TB_GETBUTTONTEXTW, 0xEF00 + 1, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, L"编辑(&E)");
    EXPECT_FALSE(SendMessageW(toolbar, TB_ISBUTTONENABLED, 0xEF00 + 2, 0));
    EXPECT_TRUE(SendMessageW(toolbar, TB_ISBUTTONENABLED, 0xEF00 + 3, 0));
    EXPECT_GT(host->bar->IdealSize().cx, 0);
    // Find walks up from the edit box, a sibling of the rebar, through the host window.
    EXPECT_EQ(MenuBar::Find(host->searchBox), host->bar.get());
    EXPECT_EQ(MenuBar::Find(toolbar), host->bar.get());

    // Attaching another menu replaces the buttons.
    UniqueMenu other(CreateMenu());
    AppendMenuW(other.Get(), MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), L"&X");
    host->bar->AttachMenu(other.Get());
    EXPECT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 1);
    // The test menu is attached again before other goes out of scope, so the bar does not keep a
    // menu that is about to be destroyed.
    host->bar->AttachMenu(host->menu.Get());
}

TEST_F(MenuBarTest, ClickOpensTheMenuAndAnItemSendsItsCommandToTheWindow) {
    const POINT file = host->ButtonCentre(0);
    ASSERT_TRUE(Drive([&] {
        Click(file);
        ASSERT_TRUE(WaitFor([&] { return VisibleMenuWindow() && host->Pressed(0); }));
        RECT menu{};
        GetWindowRect(VisibleMenuWindow(), &menu);
        // The popup's top edge may lie one pixel above the button's bottom edge.
        EXPECT_GE(menu.top, host->ButtonRect(0).bottom - 1) << "the popup opens below its button";
        // A point 20 by 10 pixels into the popup falls on its first item, 关闭.
        Click(POINT{menu.left + 20, menu.top + 10});
        ASSERT_TRUE(WaitFor([] { return VisibleMenuWindow() == nullptr; }));
    }));
    // The command arrives after the popup has closed, so it is pumped for here outside Drive.
    EXPECT_TRUE(PumpUntil([&] { return !host->commands.empty(); }));
    EXPECT_EQ(host->commands, std::vector<UINT>{kCmdClose});
    // Once the command has run, the button is no longer shown pressed and the bar has not fallen
    // into keyboard mode.
    EXPECT_FALSE(host->Pressed(0));
    EXPECT_FALSE(host->bar->InKeyboardMode());
}

TEST_F(MenuBarTest, ClickingTheOpenMenusButtonClosesItAndDoesNotReopenIt) {
    const POINT edit = host->ButtonCentre(1);
    ASSERT_TRUE(Drive([&] {
        Click(edit);
        ASSERT_TRUE(WaitFor([&] { return VisibleMenuWindow() && host->Pressed(1); }));
        // A second click on the same button only closes the popup.
        Click(edit);
        ASSERT_TRUE(WaitFor([] { return VisibleMenuWindow() == nullptr; }));
    }));
    // Any reopening caused by that click would have shown up once the input settles, so the checks
    // below are meaningful.
    SettleInput();
    EXPECT_EQ(VisibleMenuWindow(), nullptr);
    EXPECT_EQ(host->bar->OpenIndex(), -1);
    EXPECT_TRUE(host->commands.empty());
}

TEST_F(MenuBarTest, PointerSlidingOverTheNextButtonOpensItsMenu) {
    const POINT file = host->ButtonCentre(0);
    const POINT edit = host->ButtonCentre(1);
    const POINT disabled = host->ButtonCentre(2);
    ASSERT_TRUE(Drive([&] {
        Click(file);
        ASSERT_TRUE(WaitFor([&] { return VisibleMenuWindow() && host->Pressed(0); }));
        MovePointer(edit);
        // The move alone switches menus: Edit is pressed and File is released, with no click.
        ASSERT_TRUE(WaitFor([&] { return VisibleMenuWindow() && host->Pressed(1) && !host->Pressed(0); }));
        MovePointer(disabled);  // a disabled menu does not open
        // A second move one pixel further makes sure the pointer has been seen over the disabled
        // button, yet Edit stays open.
        MovePointer(POINT{disabled.x, disabled.y + 1});
        EXPECT_TRUE(host->Pressed(1));
        PressKey(VK_ESCAPE);
        ASSERT_TRUE(WaitFor([] { return VisibleMenuWindow() == nullptr; }));
    }));
    // Esc closes the popup and leaves the bar in keyboard mode with the menu's button still hot.
    EXPECT_TRUE(PumpUntil([&] { return host->bar->InKeyboardMode(); })) << "Esc leaves the button hot";
    EXPECT_EQ(host->bar->HotIndex(), 1);
    PressKey(VK_ESCAPE);
    // The second Esc leaves keyboard mode and gives the focus back to the edit box.
    EXPECT_TRUE(PumpUntil([&] { return !host->bar->InKeyboardMode() && GetFocus() == host->searchBox; }));
    EXPECT_TRUE(host->commands.empty());
}

TEST_F(MenuBarTest, AltAloneEntersKeyboardModeAndEThenOpensTheEditMenu) {
    // A bare Alt press and release, with nothing in between, enters keyboard mode.
    PressKey(VK_MENU);
    ASSERT_TRUE(PumpUntil([&] { return host->bar->InKeyboardMode(); }));
    EXPECT_TRUE(host->bar->CuesShown());
    EXPECT_EQ(host->bar->HotIndex(), 0) << "文件(F) is hot";
    // Keyboard mode moves the focus to the toolbar, so its keys reach the bar.
    EXPECT_EQ(GetFocus(), host->bar->Toolbar());

    ASSERT_TRUE(Drive([&] {
        // In keyboard mode a plain 'E', with no Alt, is matched against the buttons' mnemonics.
        PressKey('E');
        ASSERT_TRUE(WaitFor([&] { return VisibleMenuWindow() && host->Pressed(1); }));
        PressKey(VK_RETURN);  // the first item is selected: 全部选择
        ASSERT_TRUE(WaitFor([] { return VisibleMenuWindow() == nullptr; }));
    }));
    EXPECT_TRUE(PumpUntil([&] { return !host->commands.empty(); }));
    EXPECT_EQ(host->commands, std::vector<UINT>{kCmdSelectAll});
    // Running the command also ends keyboard mode and gives the focus back to the edit box.
    EXPECT_TRUE(PumpUntil([&] { return !host->bar->InKeyboardMode() && GetFocus() == host->searchBox; }));
}

TEST_F(MenuBarTest, EscLeavesKeyboardModeAndGivesTheFocusBack) {
    PressKey(VK_MENU);
    ASSERT_TRUE(PumpUntil([&] { return host->bar->InKeyboardMode(); }));
    // Keyboard mode starts with button 0 hot, so two Right presses pass 1, skip the disabled 2 and
    // reach 3.
    PressKey(VK_RIGHT);
    EXPECT_TRUE(PumpUntil([&] { return host->bar->HotIndex() == 1; }));
    PressKey(VK_RIGHT);
    EXPECT_TRUE(PumpUntil([&] { return host->bar->HotIndex() == 3; })) << "the disabled menu is skipped";
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(PumpUntil([&] { return !host->bar->InKeyboardMode() && GetFocus() == host->searchBox; }));
    // Leaving keyboard mode hides the mnemonic cues and clears the hot button.
    EXPECT_FALSE(host->bar->CuesShown());
    EXPECT_EQ(host->bar->HotIndex(), -1);
}

TEST_F(MenuBarTest, AltWithAMnemonicOpensThatMenuAndAnItemMnemonicRunsIt) {
    ASSERT_TRUE(Drive([&] {
        // Alt held with 'E' is not Alt alone, so it opens the Edit menu without entering keyboard
        // mode first.
        PressChord({VK_MENU, 'E'});
        ASSERT_TRUE(WaitFor([&] { return VisibleMenuWindow() && host->Pressed(1); }));
        // Only 随机列表 has the mnemonic 'h' in this popup, and the single match runs it at once.
        PressKey('H');  // 随机列表(H)
        ASSERT_TRUE(WaitFor([] { return VisibleMenuWindow() == nullptr; }));
    }));
    EXPECT_TRUE(PumpUntil([&] { return !host->commands.empty(); }));
    EXPECT_EQ(host->commands, std::vector<UINT>{kCmdRandom});
}

TEST_F(MenuBarTest, LeftAndRightMoveBetweenMenusButRightOnASubmenuOpensIt) {
    ASSERT_TRUE(Drive([&] {
        PressChord({VK_MENU, 'E'});
        ASSERT_TRUE(WaitFor([&] { return VisibleMenuWindow() && host->Pressed(1); }));
        // Right on 全部选择, an item with no submenu, moves to the next enabled menu, skipping the
        // disabled 禁用.
        PressKey(VK_RIGHT);
        ASSERT_TRUE(WaitFor([&] { return VisibleMenuWindow() && host->Pressed(3); })) << "disabled menu skipped";
        PressKey(VK_DOWN);   // from 基本查看 to 排列结果按
        PressKey(VK_RIGHT);  // opens the submenu
        ASSERT_TRUE(WaitFor([&] { return VisibleMenuCount() == 2; }));
        EXPECT_TRUE(host->Pressed(3));
        // With two popups open, Left only closes the submenu, as the popup itself does.
        PressKey(VK_LEFT);  // closes the submenu only
        ASSERT_TRUE(WaitFor([&] { return VisibleMenuCount() == 1; }));
        EXPECT_TRUE(host->Pressed(3));
        // Now only the bar's popup is open, so Left moves to the previous enabled menu: from 3,
        // skipping 2, to 1.
        PressKey(VK_LEFT);
        ASSERT_TRUE(WaitFor([&] { return VisibleMenuWindow() && host->Pressed(1); }));
        PressKey(VK_LEFT);
        ASSERT_TRUE(WaitFor([&] { return VisibleMenuWindow() && host->Pressed(0); }));
        // Left from the first menu wraps to the last, 帮助.
        PressKey(VK_LEFT);
        ASSERT_TRUE(WaitFor([&] { return VisibleMenuWindow() && host->Pressed(4); })) << "wraps to the last";
        PressKey(VK_ESCAPE);
        ASSERT_TRUE(WaitFor([] { return VisibleMenuWindow() == nullptr; }));
    }));
    EXPECT_TRUE(host->commands.empty());
    // The first Esc closed the popup and left keyboard mode on; this second Esc ends it.
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(PumpUntil([&] { return !host->bar->InKeyboardMode(); }));
}

TEST_F(MenuBarTest, ChevronMenuHoldsEveryTopLevelMenuAndLeavesTheMenuWhole) {
    NMREBARCHEVRON chevron{};
    chevron.hdr.hwndFrom = host->rebar;
    chevron.hdr.code = RBN_CHEVRONPUSHED;
    GetClientRect(host->rebar, &chevron.rc);
    // The chevron rectangle is built by hand as the rightmost 12 pixels of the rebar's client
    // area.
    chevron.rc.left = chevron.rc.right - 12;
    // The notice is posted, not sent, so the chevron popup opens from the host's message handling
    // inside Drive.
    PostMessageW(host->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&chevron));
    int items = 0;
    ASSERT_TRUE(Drive([&] {
        ASSERT_TRUE(WaitFor([] { return VisibleMenuWindow() != nullptr; }));
        const HMENU shown = reinterpret_cast<HMENU>(SendMessageW(VisibleMenuWindow(), 0x01E1, 0, 0));
        items = GetMenuItemCount(shown);
        PressKey(VK_DOWN);
        // Down highlights the first item, 文件, and Right opens its submenu.
        PressKey(VK_RIGHT);  // into 文件(F)
        ASSERT_TRUE(WaitFor([] { return VisibleMenuCount() == 2; }));
        PressKey(VK_RETURN);  // 关闭(C)
        ASSERT_TRUE(WaitFor([] { return VisibleMenuWindow() == nullptr; }));
    }));
    EXPECT_EQ(host->chevrons, 1);
    // Five items: every top-level menu, the disabled one included, appears in the chevron popup.
    EXPECT_EQ(items, 5);
    EXPECT_TRUE(PumpUntil([&] { return !host->commands.empty(); }));
    EXPECT_EQ(host->commands, std::vector<UINT>{kCmdClose});
    // After the chevron popup is gone, every top-level item of the host's menu still has its
    // submenu.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(IsMenu(GetSubMenu(host->menu.Get(), i))) << i;
}

}  // namespace
}  // namespace QOR40Lib::Ui
