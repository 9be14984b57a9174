// The program's questions and messages to the user, and the opening of a mail or web address,
// behind one seam: the program shows real message boxes, tests answer without a window.
#pragma once

#include <windows.h>

namespace QOR40Lib::App {

class UserPrompt {
public:
    virtual ~UserPrompt() = default;
    // Shows a message box without owner (caption nullptr: the system's default caption) and
    // returns the button chosen (IDOK, IDYES, ...), or 0 when no box could be shown.
    virtual int Show(const wchar_t* text, const wchar_t* caption, UINT type) = 0;
    // Opens a "mailto:" or web address with the shell, shown normally; failures are ignored.
    virtual void OpenAddress(const wchar_t* address) = 0;
};

// MessageBoxW and ShellExecuteW.
class MessageBoxPrompt : public UserPrompt {
public:
    int Show(const wchar_t* text, const wchar_t* caption, UINT type) override;
    void OpenAddress(const wchar_t* address) override;
};

// Shows nothing: every box gets the given answer (the uninstaller's silent mode).
class FixedAnswerPrompt : public UserPrompt {
public:
    explicit FixedAnswerPrompt(int answer) : answer_(answer) {}
    int Show(const wchar_t*, const wchar_t*, UINT) override { return answer_; }
    void OpenAddress(const wchar_t*) override {}

private:
    int answer_;
};

}  // namespace QOR40Lib::App
