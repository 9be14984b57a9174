// Saved result lists: the items of the shown result set as UTF-8 text without a byte-order
// mark, one line per item in list order, each ended by CR LF. A line is the full path (folder,
// "\" unless the folder ends with one, name) or, with names only, the name.
#pragma once

#include "ResultSet.h"

#include <windows.h>

#include <functional>
#include <string>

namespace QOR40Lib::UserData {

enum ResultListFlag : unsigned {
    ResultListSelectedOnly = 1,  // bit 0: only rows selected in the results list
    ResultListNamesOnly = 2,     // bit 1: names without their folders
};

inline constexpr wchar_t kResultListSaveFailed[] =
    L"无法保存结果列表。\r\n\r\n请确定目标文件夹已存在，并且其属性不为只读。\r\n\r\n错误描述:\r\n%s";

// Whether item index (in list order) is selected; the caller's adapter allows for the up item
// that a folder browse shows as its first row.
using IsItemSelected = std::function<bool(size_t index)>;

// Writes the set (null or empty: nothing is written) to path (write access, no sharing,
// always created). The up item of a folder browse is a row of the list, never an item of the
// set, so it is never written. Raises the Win32Exception of the failing file call; the caller
// shows it with kResultListSaveFailed.
void WriteResultList(const std::wstring& path, const Search::ResultSet* set, unsigned flags,
                     const IsItemSelected& selected = {});

}  // namespace QOR40Lib::UserData
