#include "ConsoleText.h"

#include <windows.h>

namespace QOR40Lib::Tools {

namespace {

void Write(DWORD which, const std::wstring& text) {
    const std::string bytes = ToUtf8(text);
    HANDLE h = GetStdHandle(which);
    DWORD written = 0;
    if (h != nullptr && h != INVALID_HANDLE_VALUE && !bytes.empty()) {
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

}  // namespace

void PrepareUtf8Console() { SetConsoleOutputCP(CP_UTF8); }

std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

void WriteOut(const std::wstring& text) { Write(STD_OUTPUT_HANDLE, text); }

void WriteError(const std::wstring& text) { Write(STD_ERROR_HANDLE, text); }

}  // namespace QOR40Lib::Tools
