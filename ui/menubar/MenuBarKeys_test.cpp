// The menu bar's keyboard decisions, without windows.
#include "MenuBarKeys.h"

#include <gtest/gtest.h>

namespace QOR40Lib::Ui {
namespace {

// 文件(F) 编辑(E) [禁用(D), disabled] 查看(V) 帮助(H)
const std::vector<BarButton> kBar = {{L'f', true}, {L'e', true}, {L'd', false}, {L'v', true}, {L'h', true}};

// Each case follows the scan in MnemonicOf: "&&" pairs are skipped whole and only an "&" with a
// character after it counts.
TEST(MenuBarKeys, MnemonicIsTheLowerCasedCharacterAfterASingleAmpersand) {
    EXPECT_EQ(MnemonicOf(L"文件(&F)"), L'f');
    EXPECT_EQ(MnemonicOf(L"&Edit"), L'e');
    // "&&" is skipped as a pair, so the scan goes on to the single "&" before 'Q' and lower-cases
    // it.
    EXPECT_EQ(MnemonicOf(L"Save && &Quit"), L'q');
    EXPECT_EQ(MnemonicOf(L"A && B"), 0);
    // The loop stops before the last character, so a trailing "&" has nothing to mark.
    EXPECT_EQ(MnemonicOf(L"trailing&"), 0);
    EXPECT_EQ(MnemonicOf(L""), 0);
    EXPECT_EQ(MnemonicOf(L"ab&c"), L'c') << "the last character";
    EXPECT_EQ(MnemonicOf(L"&&&X"), L'x') << "after a literal ampersand";
    EXPECT_EQ(MnemonicOf(L"&a&b"), L'a') << "the first of two";
}

TEST(MenuBarKeys, AccessibilityClientsHearTheShownTextAndItsKey) {
    struct Case {
        const wchar_t* text;
        const wchar_t* shown;
        const wchar_t* shortcut;
    };
    // ShownMenuText and MenuShortcutText are checked on the same texts, so the shown name and its
    // key always come from one parse.
    const Case cases[] = {
        {L"文件(&F)", L"文件(F)", L"Alt+F"},
        {L"&Tools", L"Tools", L"Alt+T"},
        {L"Save && &quit", L"Save & quit", L"Alt+Q"},
        {L"No key", L"No key", L""},
        {L"Trailing&", L"Trailing", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShownMenuText(c.text), c.shown) << c.text;
        EXPECT_EQ(MenuShortcutText(c.text), c.shortcut) << c.text;
    }
}

TEST(MenuBarKeys, NeighbourSkipsDisabledButtonsAndWraps) {
    // From 1 going right, index 2 is disabled in kBar, so the search lands on 3.
    EXPECT_EQ(NeighbourButton(kBar, 1, +1), 3);
    EXPECT_EQ(NeighbourButton(kBar, 3, -1), 1);
    EXPECT_EQ(NeighbourButton(kBar, 4, +1), 0);
    EXPECT_EQ(NeighbourButton(kBar, 0, -1), 4);
    // A from of -1 means no current button; going right starts at index 0.
    EXPECT_EQ(NeighbourButton(kBar, -1, +1), 0);
    // The only enabled button is the starting one, so the search wraps once round and returns 1
    // itself.
    EXPECT_EQ(NeighbourButton({{L'a', false}, {L'b', true}}, 1, +1), 1);
    // No enabled button at all gives -1 rather than the starting index.
    EXPECT_EQ(NeighbourButton({{L'a', false}}, 0, +1), -1);
    EXPECT_EQ(NeighbourButton({}, 0, +1), -1);
    EXPECT_EQ(NeighbourButton(kBar, -1, -1), 4) << "no hot button: Left starts at the last";
    // A single enabled button among disabled ones: found from either side, and from itself.
    const std::vector<BarButton> one = {{L'a', false}, {L'b', false}, {L'c', true}, {L'd', false}};
    // For every starting point, including the enabled button itself, both directions find index 2.
    for (int from = 0; from < 4; ++from) {
        EXPECT_EQ(NeighbourButton(one, from, +1), 2) << from;
        EXPECT_EQ(NeighbourButton(one, from, -1), 2) << from;
    }
}

TEST(MenuBarKeys, PopupCharactersExecuteAUniqueMatchSelectTheFirstOfSeveralIgnoreNone) {
    // The zeros stand for separators or unreadable items; 'a' appears twice.
    const std::vector<wchar_t> items = {L'a', 0, L'b', L'a', 0, L'c'};
    // The typed 'B' is lower-cased before the compare, so it meets the single 'b' at index 2 and
    // executes it.
    EXPECT_EQ(MatchMenuItems(items, L'B').kind, MenuCharKind::Execute);
    EXPECT_EQ(MatchMenuItems(items, L'B').index, 2);
    // Two items share 'a', so the answer is Select with the index of the first one.
    EXPECT_EQ(MatchMenuItems(items, L'a').kind, MenuCharKind::Select);
    EXPECT_EQ(MatchMenuItems(items, L'a').index, 0);
    EXPECT_EQ(MatchMenuItems(items, L'z').kind, MenuCharKind::Ignore);
    EXPECT_EQ(MatchMenuItems(items, 0).kind, MenuCharKind::Ignore) << "separators never match";
}

TEST(MenuBarKeys, ButtonMatchTellsEnabledFromDisabled) {
    EXPECT_EQ(MatchButton(kBar, L'E').kind, ButtonMatchKind::Enabled);
    EXPECT_EQ(MatchButton(kBar, L'E').index, 1);
    EXPECT_EQ(MatchButton(kBar, L'd').kind, ButtonMatchKind::Disabled);
    EXPECT_EQ(MatchButton(kBar, L'x').kind, ButtonMatchKind::None);
    EXPECT_EQ(MatchButton(kBar, L'H').index, 4) << "the last button";
    EXPECT_EQ(MatchButton(kBar, 0).kind, ButtonMatchKind::None) << "a button without a mnemonic never matches";
    // Two buttons of one mnemonic: the first is the answer, whether it is enabled or not.
    const std::vector<BarButton> twice = {{0, true}, {L'a', false}, {L'a', true}};
    // The first 'a' is the disabled button at index 1, so the enabled one at index 2 is never
    // reported.
    EXPECT_EQ(MatchButton(twice, L'A').kind, ButtonMatchKind::Disabled);
    EXPECT_EQ(MatchButton(twice, L'A').index, 1);
}

TEST(MenuBarKeys, OnlyOneEnabledMenuLeavesLeftAndRightToThePopup) {
    const std::vector<BarButton> one = {{L'f', false}, {L'e', true}, {L'v', false}};
    for (UINT vk : {VK_LEFT, VK_RIGHT}) {
        // With only index 1 enabled, NeighbourButton returns the open menu itself, which
        // PopupKeyTarget turns into -1 in both directions.
        EXPECT_EQ(PopupKeyTarget(one, 1, vk, 1, false, false), -1) << vk;
        EXPECT_EQ(PopupKeyTarget(one, 1, vk, 1, false, true), -1) << vk;
    }
    KeyboardMode mode;
    mode.Enter(1);
    // OnKey has no such check, so it reports MoveHot back to the same button, index 1.
    EXPECT_EQ(mode.OnKey(VK_RIGHT, one, false).index, 1);
    EXPECT_EQ(mode.OnKey(VK_LEFT, one, false).index, 1);
}

struct PopupKeyCase {
    UINT vk;
    int open;
    size_t depth;
    bool hasSubmenu;
    bool rtl;
    int target;
};

class PopupKeys : public testing::TestWithParam<PopupKeyCase> {};

TEST_P(PopupKeys, LeftAndRightMoveBetweenMenusOnlyWhereTheMenuWouldNot) {
    const PopupKeyCase& c = GetParam();
    // Each case is traced through the direction rule: for example, Right with rtl set counts as
    // previous, and from 1 going back reaches 0.
    EXPECT_EQ(PopupKeyTarget(kBar, c.open, c.vk, c.depth, c.hasSubmenu, c.rtl), c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PopupKeys,
    testing::Values(PopupKeyCase{VK_LEFT, 1, 1, false, false, 0},
                    PopupKeyCase{VK_LEFT, 0, 1, false, false, 4},   // wraps
                    PopupKeyCase{VK_LEFT, 3, 1, false, false, 1},   // skips the disabled menu
                    PopupKeyCase{VK_LEFT, 1, 2, false, false, -1},  // closes the submenu instead
                    PopupKeyCase{VK_RIGHT, 1, 1, false, false, 3},
                    PopupKeyCase{VK_RIGHT, 4, 3, false, false, 0},  // from a submenu's plain item
                    PopupKeyCase{VK_RIGHT, 1, 1, true, false, -1},  // opens the submenu instead
                    PopupKeyCase{VK_RIGHT, 1, 1, false, true, 0},   // mirrored: Right goes back
                    PopupKeyCase{VK_LEFT, 1, 1, true, true, -1},    // mirrored: Left opens the submenu
                    PopupKeyCase{VK_DOWN, 1, 1, false, false, -1}));

// AltUp reports the flag and clears it, so a second release with no press in between is false.
TEST(MenuBarKeys, KeyboardModeStartsOnlyWithAltAlone) {
    KeyboardMode mode;
    mode.AltDown();
    EXPECT_TRUE(mode.AltUp());
    mode.AltDown();
    // Any other input between the press and the release clears the flag.
    mode.OtherInput();
    EXPECT_FALSE(mode.AltUp()) << "Alt+key is not Alt alone";
    EXPECT_FALSE(mode.AltUp()) << "a release without a press";
}

// OnKey is const and never moves hot_, so each call below starts from hot button 1 until SetHot
// changes it.
TEST(MenuBarKeys, KeysInKeyboardModeOpenMoveAndLeave) {
    KeyboardMode mode;
    mode.Enter(1);
    EXPECT_TRUE(mode.Cues());
    EXPECT_EQ(mode.OnKey(VK_RIGHT, kBar, false).action, BarKeyAction::MoveHot);
    EXPECT_EQ(mode.OnKey(VK_RIGHT, kBar, false).index, 3);
    // In a right-to-left window Right means previous, so from 1 it goes to 0.
    EXPECT_EQ(mode.OnKey(VK_RIGHT, kBar, true).index, 0);
    EXPECT_EQ(mode.OnKey(VK_LEFT, kBar, false).index, 0);
    for (UINT vk : {VK_RETURN, VK_UP, VK_DOWN}) {
        EXPECT_EQ(mode.OnKey(vk, kBar, false).action, BarKeyAction::OpenHot);
        EXPECT_EQ(mode.OnKey(vk, kBar, false).index, 1);
    }
    EXPECT_EQ(mode.OnKey(VK_ESCAPE, kBar, false).action, BarKeyAction::Leave);
    EXPECT_EQ(mode.OnKey(L'A', kBar, false).action, BarKeyAction::None);
    mode.SetHot(-1);
    EXPECT_EQ(mode.OnKey(VK_RETURN, kBar, false).action, BarKeyAction::None) << "no hot menu to open";
    // With no hot button, Left starts from the end and finds the last enabled button, 4.
    EXPECT_EQ(mode.OnKey(VK_LEFT, kBar, false).index, 4);
    mode.Leave();
    EXPECT_FALSE(mode.Active());
    EXPECT_FALSE(mode.Cues());
    EXPECT_EQ(mode.Hot(), -1);
}

}  // namespace
}  // namespace QOR40Lib::Ui
