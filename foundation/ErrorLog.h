// The error log: "\ZORVEX_ERROR.LOG" on the user's desktop, one entry per raised exception.
//
// Entry: asctime text (ends in "\n"), " [0x%08x] " with (module << 16) | line, the full text
// of the exception and a blank, cut to 1023 characters, then "\r\n"; UTF-16LE without BOM.
// The file is opened without sharing and closed after every entry; when it cannot be opened
// the entry is dropped silently, since logging must never turn into a failure of its own.
#pragma once

#include <windows.h>

#include <string>

namespace QOR40Lib::System {

class Exception;

class ErrorLog {
public:
    static void Write(const Exception& e, WORD module, WORD line);
    // The folder of the error log and the crash report files: the user's desktop folder, or
    // "C:" when the shell cannot locate it.
    static std::wstring Folder();
    // Folder() + "\ZORVEX_ERROR.LOG".
    static std::wstring Path();
    // The entry exactly as Write appends it, with the given asctime text.
    static std::wstring FormatEntry(const std::wstring& timeText, const Exception& e, WORD module,
                                    WORD line);
};

}  // namespace QOR40Lib::System
