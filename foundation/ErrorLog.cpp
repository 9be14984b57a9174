/*
 * Appends one line per raised exception to a log file in the user's desktop folder. Each line is a
 * local timestamp, the packed module and line of the raise site, and the exception's full text.
 * Write builds the line with FormatEntry, then opens, appends to and closes the file on every
 * call, so nothing stays open between entries.
 */
#include "ErrorLog.h"

#include "Exception.h"
#include "SpecialFolders.h"

#include <ctime>

namespace QOR40Lib::System {

namespace {
// The platform's formatting function stops at 1024 characters including the terminator.
constexpr size_t kMaxEntryCharacters = 1023;

std::wstring AsctimeNow() {
    time_t now = time(nullptr);
    tm local{};
    // If the clock cannot be converted, the text is just "\n", so the entry still begins on its
    // own line.
    if (localtime_s(&local, &now) != 0) return L"\n";
    const char* text = asctime(&local);
    if (!text) return L"\n";
    // asctime gives narrow ASCII text, widened here one char at a time.
    return std::wstring(text, text + strlen(text));
}
}  // namespace

std::wstring ErrorLog::Folder() {
    const std::wstring& desktop = SpecialFolders::Path(SpecialFolders::DesktopDirectory);
    return desktop.empty() ? std::wstring(L"C:") : desktop;
}

std::wstring ErrorLog::Path() { return Folder() + L"\\ZORVEX_ERROR.LOG"; }

std::wstring ErrorLog::FormatEntry(const std::wstring& timeText, const Exception& e, WORD module,
                                   WORD line) {
    const DWORD location = (static_cast<DWORD>(module) << 16) | line;
    std::wstring entry = Format(L"%ls [0x%08x] %ls ", timeText.c_str(), location, e.Text().c_str());
    // The text is cut before "\r\n" is added, so the terminator always survives.
    if (entry.size() > kMaxEntryCharacters) entry.resize(kMaxEntryCharacters);
    return entry + L"\r\n";
}

void ErrorLog::Write(const Exception& e, WORD module, WORD line) {
    const std::wstring entry = FormatEntry(AsctimeNow(), e, module, line);
    HANDLE file = CreateFileW(Path().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    // Seeking to the end makes every entry an append; OPEN_ALWAYS creates the file on first use.
    if (SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER) {
        DWORD written = 0;
        // The byte count is twice the character count, since the text is written as raw UTF-16.
        WriteFile(file, entry.data(), static_cast<DWORD>(entry.size() * sizeof(wchar_t)), &written,
                  nullptr);
    }
    CloseHandle(file);
}

}  // namespace QOR40Lib::System
