/*
 * Shows owner-less boxes with MessageBoxW and returns the chosen button. Opens addresses with
 * ShellExecuteW's "open" verb, ignoring its result.
 */
#include "UserPrompt.h"

#include <shellapi.h>

namespace QOR40Lib::App {

int MessageBoxPrompt::Show(const wchar_t* text, const wchar_t* caption, UINT type) {
    return MessageBoxW(nullptr, text, caption, type);
}

void MessageBoxPrompt::OpenAddress(const wchar_t* address) {
    ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace QOR40Lib::App
