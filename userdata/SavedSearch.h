// Saved searches (".zvs" files) and the description of a search that names default files.
//
// Saved-search file:
//
//   offset  size   content
//   0       20     SavedSearchMagic: 0x00 0x20 0x1A, "QOR40SavedSearch", 0x00
//   20      2 x n  the search text, n UTF-16LE code units, no terminator, up to the end
//
// The reader accepts at most 255 bytes of text, so a text of up to 127 characters comes back
// whole; the writer refuses any longer text instead of writing a file that would be ignored.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace QOR40Lib::UserData {

inline constexpr BYTE SavedSearchMagic[20] = {0x00, 0x20, 0x1A, 'Q', 'O', 'R', '4', '0', 'S', 'a',
                                              'v',  'e',  'd',  'S', 'e', 'a', 'r', 'c', 'h', 0x00};
inline constexpr size_t kSavedSearchMaxTextBytes = 255;
inline constexpr size_t kSavedSearchMaxChars = kSavedSearchMaxTextBytes / 2;  // 127

inline constexpr wchar_t kInvalidSearchCriteria[] = L"无效搜索标准。";

// The description of a search text for default file names: "准确名称 %s", "名称开始于 %s" or
// "名称结束于 %s" with the pattern as typed, or the text itself for a contains search; then
// every "*", ".", ":", "?" and "\" becomes "_". Nothing for a text the pattern parser refuses.
//
// With search filters (filters), a text read term by term (ReadsAsTerms, SearchFilters.h) is
// described as typed, with every character that a file name cannot hold ("*", ".", ":", "?",
// "\", "/", "\"", "|", "<", ">") made "_"; nothing when a term is refused.
std::optional<std::wstring> DescribeSearch(std::wstring_view text, bool filters = false);

// Whether text can be saved: the pattern parser (with filters, the term parser for a text read
// term by term) accepts it and the reader would take it whole. The file keeps the text as typed.
bool CanSaveSearch(std::wstring_view text, bool filters = false);

// Writes a saved-search file (write access, no sharing, always created). A text that
// CanSaveSearch refuses raises an Exception with the text "无效搜索标准。" before anything is
// written; file failures raise their Win32Exception.
void WriteSavedSearch(const std::wstring& path, std::wstring_view text, bool filters = false);

// The saved-search path of a command line: the text after the first blank that follows the
// "/search" switch, without a leading double quote, at most 259 characters, cut at the next
// double quote. Empty when the switch or a blank after it is missing.
std::wstring SavedSearchArgument(std::wstring_view commandLine);

// Reads a saved-search file (read sharing, must exist). False, without a message, when it
// cannot be opened, is shorter than 20 bytes, does not start with the magic, or holds more
// than 255 bytes of text; otherwise text is the saved text (a trailing odd byte is dropped).
bool LoadSavedSearch(const std::wstring& path, std::wstring& text);

}  // namespace QOR40Lib::UserData
