// The Explorer menu of one item: the shell's IContextMenu of the item, its commands put into a
// popup menu of the program, the owner-drawn parts of that menu served through IContextMenu2 /
// IContextMenu3 while it is tracked, and the chosen command carried out.
//
// The object lives from the moment its commands are put into a menu until that menu's tracking
// has ended and the chosen command was invoked. Main thread only (a single-threaded apartment).
#pragma once

#include "ItemActions.h"
#include "UniqueCom.h"

#include <windows.h>
#include <shlobj.h>

#include <string>

namespace QOR40Lib::Ui::Actions {

// The menu ids the shell's commands get: an id minus kFirstShellCommand is the offset that
// InvokeCommand is given.
inline constexpr UINT kFirstShellCommand = 1000;
inline constexpr UINT kLastShellCommand = 32767;
inline bool IsShellCommand(UINT id) { return id >= kFirstShellCommand && id <= kLastShellCommand; }

class ShellContextMenu {
public:
    // The menu of the item at fullPath (a drive root too): its folder is bound from the desktop
    // folder and asked for the item's IContextMenu. Raises the failing call's error.
    explicit ShellContextMenu(const std::wstring& fullPath);
    // Over a menu object of the shell's already had.
    explicit ShellContextMenu(UniqueCom<IContextMenu> menu);
    ShellContextMenu(const ShellContextMenu&) = delete;
    ShellContextMenu& operator=(const ShellContextMenu&) = delete;

    // Puts the shell's commands into menu from position on (ids kFirstShellCommand and up);
    // extended verbs are offered with Shift held. Raises when the shell refuses.
    void Fill(HMENU menu, UINT position, bool extendedVerbs);

    // While the menu is tracked: a menu message of the owner window handed to the shell's
    // object first. True when the object handled it; result is then the message's answer.
    bool HandleMenuMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // Carries out the command of menu id `id` (offset id - kFirstShellCommand) for owner, as
    // chosen at point `at` with the given keys held. Returns the shell's result; a command the
    // user cancelled gives HRESULT_FROM_WIN32(ERROR_CANCELLED).
    HRESULT Invoke(HWND owner, UINT id, POINT at, Modifiers keys);

private:
    UniqueCom<IContextMenu> menu_;
    UniqueCom<IContextMenu2> menu2_;
    UniqueCom<IContextMenu3> menu3_;
};

}  // namespace QOR40Lib::Ui::Actions
