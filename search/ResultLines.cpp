/*
 * Turns result items into text lines and hands them out in pieces. AppendResultLine builds one
 * line, optionally prefixed with tab-separated fields, and WriteResultLines buffers the lines of
 * at most limit items, calling write each time the buffer passes 32768 characters and once more
 * for the rest.
 */
#include "ResultLines.h"

#include "Exception.h"
#include "TimeConv.h"

#include <string_view>

namespace QOR40Lib::Search {

namespace {

// Formats stored seconds as UTC ISO 8601 through FILETIME and SYSTEMTIME, or as "-" when the
// conversion fails.
std::wstring IsoTime(uint32_t seconds) {
    const FILETIME ft = System::SecondsToFileTime(seconds);
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(&ft, &t)) return L"-";
    return System::Format(L"%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

}  // namespace

void AppendResultLine(const ResultItem& item, bool longFormat, std::wstring& out) {
    if (longFormat) {
        const bool file = item.kind == ItemFile;
        out += System::Format(L"%ls\t%u\t%ls\t%ls\t%d\t", file ? L"F" : L"D", item.size,
                              file ? IsoTime(item.modified).c_str() : L"-",
                              file ? IsoTime(item.created).c_str() : L"-", item.rank);
    }
    const std::wstring_view folder(item.folder);
    out += folder;
    // A backslash is added only when the folder lacks one, so a root folder ending in a backslash
    // does not get two; an empty folder gives the bare name.
    if (!folder.empty() && folder.back() != L'\\') out += L'\\';
    out.append(item.name, item.nameLength);
    out += L'\n';
}

void WriteResultLines(const ResultSet& set, bool longFormat, size_t limit,
                      const std::function<void(const std::wstring&)>& write) {
    std::wstring out;
    const size_t count = set.Count() < limit ? set.Count() : limit;
    for (size_t i = 0; i < count; ++i) {
        AppendResultLine(*set.At(i), longFormat, out);
        // The flush comes after the line that crosses the threshold, so a piece can exceed 32768
        // by one line.
        if (out.size() > 32768) {
            write(out);
            out.clear();
        }
    }
    // An empty set or a zero limit never calls write.
    if (!out.empty()) write(out);
}

}  // namespace QOR40Lib::Search
