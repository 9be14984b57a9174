/*
 * Makes the menu bar's keyboard decisions without any windows. Mnemonics are read from menu texts,
 * with "&&" kept as a literal ampersand, and texts become what accessibility clients are told.
 * Button indices are searched with wrapping, skipping disabled buttons. MatchMenuItems and
 * MatchButton lower-case the typed character through LowerChar, so they compare like with like
 * against the lower-cased mnemonics MnemonicOf returns. PopupKeyTarget and KeyboardMode::OnKey
 * both move through NeighbourButton and swap Left and Right in a right-to-left window.
 */
#include "MenuBarKeys.h"

namespace QOR40Lib::Ui {

wchar_t LowerChar(wchar_t c)
{
    // CharLowerBuffW works in place on a buffer, so the single character goes through a
    // two-element array and comes back converted.
    wchar_t text[2] = {c, 0};
    CharLowerBuffW(text, 1);
    return text[0];
}

wchar_t MnemonicOf(std::wstring_view text)
{
    // Stopping one short of the end means a trailing "&" marks nothing, while "ab&c" still finds
    // 'c' at i = 2.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != L'&') continue;
        if (text[i + 1] == L'&') {
            // A "&&" pair is skipped whole, so in "&&&X" the third "&" is the one that marks 'X'.
            ++i;
            continue;
        }
        return LowerChar(text[i + 1]);
    }
    return 0;
}

std::wstring ShownMenuText(std::wstring_view text)
{
    std::wstring shown;
    for (size_t i = 0; i < text.size(); ++i) {
        // An "&" with a character after it is dropped and that character kept, so "&&" shows one
        // "&" and "&F" shows "F"; a lone trailing "&" is dropped.
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        else if (text[i] == L'&') continue;
        shown += text[i];
    }
    return shown;
}

std::wstring MenuShortcutText(std::wstring_view text)
{
    const wchar_t mnemonic = MnemonicOf(text);
    if (!mnemonic) return {};
    wchar_t upper[2] = {mnemonic, 0};
    // Only the display is upper-cased: "文件(&F)" has the mnemonic 'f' and reports "Alt+F".
    CharUpperW(upper);
    return std::wstring(L"Alt+") + upper[0];
}

int NeighbourButton(const std::vector<BarButton>& buttons, int from, int step)
{
    const int n = static_cast<int>(buttons.size());
    if (n == 0) return -1;
    // With no current button the search starts just outside the range: -1 going right reaches 0
    // first, n going left reaches n - 1 first.
    int i = from < 0 ? (step > 0 ? -1 : n) : from;
    for (int k = 0; k < n; ++k) {
        // Adding n before the second modulo keeps the index non-negative going left: from 0 with n
        // = 5, (-1 % 5 + 5) % 5 = 4. The n-th step lands back on from, so a lone enabled button
        // finds itself.
        i = ((i + step) % n + n) % n;
        if (buttons[i].enabled) return i;
    }
    return -1;
}

MenuCharAnswer MatchMenuItems(const std::vector<wchar_t>& itemMnemonics, wchar_t typed)
{
    const wchar_t c = LowerChar(typed);
    MenuCharAnswer answer;
    int matches = 0;
    for (size_t i = 0; i < itemMnemonics.size(); ++i) {
        if (itemMnemonics[i] == 0 || itemMnemonics[i] != c) continue;
        // Only the first match sets the index; the final count then chooses Execute for one match
        // and Select for several.
        if (matches++ == 0) answer.index = static_cast<int>(i);
    }
    if (matches == 1) answer.kind = MenuCharKind::Execute;
    if (matches > 1) answer.kind = MenuCharKind::Select;
    return answer;
}

ButtonMatch MatchButton(const std::vector<BarButton>& buttons, wchar_t typed)
{
    const wchar_t c = LowerChar(typed);
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i].mnemonic == 0 || buttons[i].mnemonic != c) continue;
        // The first button with the mnemonic wins even when it is disabled, so a later enabled
        // button with the same key is never reached.
        return ButtonMatch{buttons[i].enabled ? ButtonMatchKind::Enabled : ButtonMatchKind::Disabled,
                           static_cast<int>(i)};
    }
    return ButtonMatch{};
}

int PopupKeyTarget(const std::vector<BarButton>& buttons, int openIndex, UINT vk, size_t depth,
                   bool highlightedHasSubmenu, bool rightToLeft)
{
    if (vk != VK_LEFT && vk != VK_RIGHT) return -1;
    const bool towardsPrevious = (vk == VK_LEFT) != rightToLeft;
    if (towardsPrevious) {
        // Left in a submenu closes that submenu: the menu's own behaviour.
        if (depth > 1) return -1;
    } else if (highlightedHasSubmenu) {
        return -1;  // Right opens the submenu
    }
    const int target = NeighbourButton(buttons, openIndex, towardsPrevious ? -1 : +1);
    // Coming back to the open menu means it is the only enabled one, so the key stays with the
    // popup.
    return target == openIndex ? -1 : target;
}

BarKey KeyboardMode::OnKey(UINT vk, const std::vector<BarButton>& buttons, bool rightToLeft) const
{
    switch (vk) {
    case VK_RETURN:
    case VK_UP:
    case VK_DOWN:
        return hot_ >= 0 ? BarKey{BarKeyAction::OpenHot, hot_} : BarKey{};
    case VK_LEFT:
    case VK_RIGHT: {
        // Same direction rule as in the popup; a hot_ of -1 starts from the first enabled button
        // going right or the last going left.
        const int step = ((vk == VK_LEFT) != rightToLeft) ? -1 : +1;
        const int target = NeighbourButton(buttons, hot_, step);
        return target >= 0 ? BarKey{BarKeyAction::MoveHot, target} : BarKey{};
    }
    case VK_ESCAPE:
        return BarKey{BarKeyAction::Leave, -1};
    default:
        return BarKey{};
    }
}

}  // namespace QOR40Lib::Ui
