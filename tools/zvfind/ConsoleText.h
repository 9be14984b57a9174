// Text output of the console tools: UTF-8 on standard output and standard error, whether
// they are a console, a pipe or a file.
#pragma once

#include <string>

namespace QOR40Lib::Tools {

// Sets the console's output code page to UTF-8 when there is a console.
void PrepareUtf8Console();
void WriteOut(const std::wstring& text);
void WriteError(const std::wstring& text);
std::string ToUtf8(const std::wstring& text);

}  // namespace QOR40Lib::Tools
