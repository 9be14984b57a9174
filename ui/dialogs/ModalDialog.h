// The base of the program's modal dialogs, and the rules every one of them keeps.
//
// A dialog object lives for one modal run (Run). While its window exists:
// - every other visible, enabled top-level window of the thread except the owner is disabled,
//   and exactly those windows are enabled again when the dialog's window is destroyed, on every
//   way out. The owner is disabled and enabled again by the dialog manager itself. So a dialog
//   opened from another dialog never enables a window that the outer dialog still holds
//   disabled.
// - the help context names the dialog's topic (when it has one), and the previous context is
//   restored when the window is destroyed; the Help button (id 9) shows the topic.
// An exception raised while handling a message ends the dialog and is raised again by Run, so
// it never unwinds through the system's dialog manager.
#pragma once

#include "resources/HelpTopics.h"

#include <windows.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace QOR40Lib::Ui::Dialogs {

// The main window's help context and help file, as the dialogs use them.
class DialogHelp {
public:
    // Sets the current help context and returns the one it replaces.
    virtual int ExchangeHelpContext(int topic) = 0;
    virtual void ShowHelpTopic(int topic) = 0;

protected:
    ~DialogHelp() = default;
};

// Help topics of the dialogs, as numbered in the help file.
enum HelpTopic : int {
    HelpWelcome = HELP_WELCOME,
    HelpSaveSearch = HELP_SAVE_SEARCH,
    HelpSaveResults = HELP_SAVE_RESULTS,
    HelpDriveChooser = HELP_DRIVE_CHOOSER,
    HelpOptions = HELP_OPTIONS,
    HelpBlockedFolders = HELP_BLOCKED_FOLDERS,
};

// Sets the help context for its lifetime and restores the one it replaced; help may be null.
class ScopedHelpContext {
public:
    ScopedHelpContext(DialogHelp* help, int topic)
        : help_(help), previous_(help ? help->ExchangeHelpContext(topic) : 0) {}
    ScopedHelpContext(const ScopedHelpContext&) = delete;
    ScopedHelpContext& operator=(const ScopedHelpContext&) = delete;
    ~ScopedHelpContext() {
        if (help_) help_->ExchangeHelpContext(previous_);
    }

private:
    DialogHelp* help_;
    int previous_;
};

// Disables the other visible, enabled top-level windows of the calling thread and enables
// exactly those again when it ends (End or destruction); never throws.
class OtherWindowsDisabler {
public:
    OtherWindowsDisabler() = default;
    OtherWindowsDisabler(const OtherWindowsDisabler&) = delete;
    OtherWindowsDisabler& operator=(const OtherWindowsDisabler&) = delete;
    ~OtherWindowsDisabler() { End(); }

    // keep: the dialog itself; spare: its owner (null for none).
    void Begin(HWND keep, HWND spare);
    void End();

private:
    std::vector<HWND> disabled_;
};

class ModalDialog {
public:
    ModalDialog(const ModalDialog&) = delete;
    ModalDialog& operator=(const ModalDialog&) = delete;
    virtual ~ModalDialog() = default;

protected:
    // help: may be null; helpTopic 0: the dialog has no topic.
    ModalDialog(DialogHelp* help, int helpTopic) : help_(help), helpTopic_(helpTopic) {}

    // Shows the template modally; returns the value given to End. Raises Win32Exception
    // "DialogBoxParam failed." when the dialog cannot be created, and any exception raised
    // by the dialog's handlers.
    INT_PTR Run(HWND owner, int templateId);

    // WM_INITDIALOG after the modal rules are in place; the result as for WM_INITDIALOG.
    virtual BOOL OnInit() = 0;
    // WM_COMMAND; IDCANCEL and the Help button have defaults (end with IDCANCEL, show help).
    virtual void OnCommand(int id, int code, HWND control);
    // Any other message; return true with result set when handled.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

    void End(INT_PTR result);
    HWND Handle() const { return hwnd_; }
    HWND Item(int id) const;
    std::wstring ItemText(int id) const;
    void SetItemText(int id, const std::wstring& text);
    // Moves the focus to the edit control and selects its whole text.
    void FocusAndSelect(int id);
    // MessageBoxW owned by the dialog.
    int Message(const wchar_t* text, const wchar_t* caption, UINT type);
    DialogHelp* Help() const { return help_; }

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void Finish();

    DialogHelp* help_;
    int helpTopic_;
    std::optional<ScopedHelpContext> helpContext_;
    HWND hwnd_ = nullptr;
    OtherWindowsDisabler disabler_;
    std::exception_ptr failure_;
};

}  // namespace QOR40Lib::Ui::Dialogs
