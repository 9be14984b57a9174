// Helpers of the window tests: waiting on conditions while serving messages, and real input.
//
// Input goes through SendInput, so it takes the path a user's keys and clicks take: hot keys,
// focus, the menu loops. A test whose input must arrive while this thread sits in a modal loop
// (a tracked menu, a message box) sends it from a driver thread (Drive), which waits for what
// it needs to see (WaitFor) while this thread serves its messages.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>

namespace QOR40Lib::Ui::Test {

inline constexpr DWORD kPatienceMs = 10000;

// Serves this thread's messages until `done` holds; false when `timeoutMs` passed first.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kPatienceMs);
// Polls `done` without serving messages (for driver threads); false after `timeoutMs`.
bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = kPatienceMs);
// Runs `driver` on its own thread while this thread serves messages; true when it ended
// within `timeoutMs`. A driver that is still running then is left to end with the process.
bool Drive(const std::function<void()>& driver, DWORD timeoutMs = 3 * kPatienceMs);

// Keys: each stroke is pressed in order and released in reverse order.
void PressChord(std::initializer_list<WORD> keys);
void PressKey(WORD vk);
void KeyDown(WORD vk);
void KeyUp(WORD vk);
// The pointer, in screen coordinates.
void MovePointer(POINT screen);
void Click(POINT screen);
POINT CentreOf(const RECT& screenRect);

// The visible popup-menu window ("#32768") on top, or nullptr.
HWND VisibleMenuWindow();
// The enabled, visible top-level dialog ("#32770") of this process with the given caption.
HWND DialogWithCaption(const wchar_t* caption);

}  // namespace QOR40Lib::Ui::Test
