/*
 * Converts wide text to UTF-8 with Search::Utf8 and writes the raw bytes to the standard output or
 * error handle with WriteFile, so a console, a pipe and a file all receive the same UTF-8 bytes.
 */
#include "ConsoleText.h"

#include "QueryProtocol.h"

#include <windows.h>

namespace QOR40Lib::Tools {

namespace {

void Write(DWORD which, std::string_view bytes) {
    HANDLE h = GetStdHandle(which);
    DWORD written = 0;
    // A missing or invalid handle, or empty text, writes nothing; the byte count and any write
    // failure are ignored.
    if (h != nullptr && h != INVALID_HANDLE_VALUE && !bytes.empty()) {
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

}  // namespace

void PrepareUtf8Console() { SetConsoleOutputCP(CP_UTF8); }

void WriteOut(const std::wstring& text) { Write(STD_OUTPUT_HANDLE, Search::Utf8(text)); }

void WriteError(const std::wstring& text) { Write(STD_ERROR_HANDLE, Search::Utf8(text)); }

void WriteOutBytes(std::string_view bytes) { Write(STD_OUTPUT_HANDLE, bytes); }

void WriteErrorBytes(std::string_view bytes) { Write(STD_ERROR_HANDLE, bytes); }

}  // namespace QOR40Lib::Tools
