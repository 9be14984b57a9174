// Text output of the console tools: UTF-8 on standard output and standard error, whether
// they are a console, a pipe or a file.
#pragma once

#include <string>
#include <string_view>

namespace QOR40Lib::Tools {

// Sets the console's output code page to UTF-8 when there is a console.
void PrepareUtf8Console();
void WriteOut(const std::wstring& text);
void WriteError(const std::wstring& text);
// Bytes that are already UTF-8.
void WriteOutBytes(std::string_view bytes);
void WriteErrorBytes(std::string_view bytes);

}  // namespace QOR40Lib::Tools
