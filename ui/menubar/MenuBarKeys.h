// The keyboard side of the menu bar, decided without windows: mnemonics, moving between the
// bar's menus, and the keyboard mode.
//
// Keyboard mode (the bar has the focus and one button is hot, mnemonics are underlined):
//
//   normal --Alt pressed and released with nothing between--> keyboard mode, first button hot
//   keyboard mode --Left / Right--> the previous / next enabled button is hot (wrapping)
//   keyboard mode --Enter / Up / Down--> the hot button's menu opens, first item selected
//   keyboard mode --Esc, Alt alone again, lost focus--> normal
//
// While one of the bar's menus is open, Left in the bar's own popup and Right on an item with
// no submenu move to the neighbouring menu; in a right-to-left window the two swap.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Ui {

struct BarButton {
    wchar_t mnemonic = 0;  // lower-cased; 0 when the text has none
    bool enabled = true;
};

// The lower-cased character after the first single "&" of a menu text ("&&" is a literal
// ampersand); 0 when there is none.
wchar_t MnemonicOf(std::wstring_view text);
wchar_t LowerChar(wchar_t c);
// What accessibility clients are told of a menu text: the text as shown, without the "&" marks
// ("&&" shows one ampersand), and the key that opens it ("Alt+F"; empty without a mnemonic).
std::wstring ShownMenuText(std::wstring_view text);
std::wstring MenuShortcutText(std::wstring_view text);

// The next enabled button from `from` in direction `step` (+1 or -1), wrapping; `from` itself
// when it is the only enabled one; -1 when none is enabled.
int NeighbourButton(const std::vector<BarButton>& buttons, int from, int step);

enum class MenuCharKind { Ignore, Execute, Select };
struct MenuCharAnswer {
    MenuCharKind kind = MenuCharKind::Ignore;
    int index = -1;
};
// A typed character against the items of an open popup (mnemonic per item, 0 for separators
// and items whose information cannot be read): one match executes it, several select the
// first, none is ignored.
MenuCharAnswer MatchMenuItems(const std::vector<wchar_t>& itemMnemonics, wchar_t typed);

enum class ButtonMatchKind { None, Disabled, Enabled };
struct ButtonMatch {
    ButtonMatchKind kind = ButtonMatchKind::None;
    int index = -1;
};
// A typed character against the bar's buttons: the first button whose mnemonic it is.
ButtonMatch MatchButton(const std::vector<BarButton>& buttons, wchar_t typed);

// What a key does while a popup of the bar is open. depth: the number of open popups (1 when
// only the bar's own popup is open); highlightedHasSubmenu: the top popup's highlighted item
// opens a submenu. Returns the index of the menu to move to, or -1 to leave the key to the menu.
int PopupKeyTarget(const std::vector<BarButton>& buttons, int openIndex, UINT vk, size_t depth,
                   bool highlightedHasSubmenu, bool rightToLeft);

enum class BarKeyAction { None, OpenHot, MoveHot, Leave };
struct BarKey {
    BarKeyAction action = BarKeyAction::None;
    int index = -1;  // the new hot button for MoveHot
};

class KeyboardMode {
public:
    // Alt alone: a press (not a repeat) starts it, any other key or button press spoils it.
    void AltDown() { altAlone_ = true; }
    void OtherInput() { altAlone_ = false; }
    // The Alt release: true when Alt was pressed and released alone.
    bool AltUp() {
        const bool alone = altAlone_;
        altAlone_ = false;
        return alone;
    }

    void Enter(int hot) {
        active_ = true;
        cues_ = true;
        hot_ = hot;
    }
    void Leave() {
        active_ = false;
        cues_ = false;
        hot_ = -1;
    }
    void SetHot(int hot) { hot_ = hot; }
    void HideCues() { cues_ = false; }

    bool Active() const { return active_; }
    bool Cues() const { return cues_; }
    int Hot() const { return hot_; }

    // A key pressed while the bar has the focus in keyboard mode.
    BarKey OnKey(UINT vk, const std::vector<BarButton>& buttons, bool rightToLeft) const;

private:
    bool active_ = false;
    bool cues_ = false;
    bool altAlone_ = false;
    int hot_ = -1;
};

}  // namespace QOR40Lib::Ui
