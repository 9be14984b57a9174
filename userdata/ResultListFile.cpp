/*
 * Saves a result set as a text file. Each chosen item becomes one wide line, which is converted to
 * UTF-8 and added to a byte buffer. The buffer is flushed to the file in large chunks and once
 * more at the end. A null or empty set returns before the file is created, so no file appears.
 */
#include "ResultListFile.h"

#include "File.h"
#include "Exception.h"

#include <string>

namespace QOR40Lib::UserData {

namespace {

std::string ToUtf8(const std::wstring& line) {
    if (line.empty()) return {};
    // The first call has no output buffer and only measures the size; the second call fills a
    // string of exactly that size.
    const int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr,
                                      nullptr);
    if (n <= 0) QOR_RAISE_LAST_ERROR(System::ModuleSystem, L"WideCharToMultiByte failed.");
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

void WriteResultList(const std::wstring& path, const Search::ResultSet* set, unsigned flags,
                     const IsItemSelected& selected) {
    if (!set || set->Count() == 0) return;
    System::File file;
    file.Create(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    std::string bytes;
    std::wstring line;
    for (size_t i = 0; i < set->Count(); ++i) {
        if ((flags & ResultListSelectedOnly) && !(selected && selected(i))) continue;
        const Search::ResultItem& item = *set->At(i);
        line.clear();
        if (!(flags & ResultListNamesOnly) && item.folder) {
            line.assign(item.folder);
            if (!line.empty() && line.back() != L'\\') line.push_back(L'\\');
        }
        line.append(item.name, item.nameLength);
        line.append(L"\r\n");
        bytes += ToUtf8(line);
        // Flushing once the buffer reaches 0x10000 bytes bounds memory for large sets while
        // keeping the number of writes small.
        if (bytes.size() >= 0x10000) {
            file.Write(bytes.data(), static_cast<LONGLONG>(bytes.size()));
            bytes.clear();
        }
    }
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<LONGLONG>(bytes.size()));
    file.Close();
}

}  // namespace QOR40Lib::UserData
