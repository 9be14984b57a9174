// The status text the main window shows for a delivered ResultSet, and the number and size
// formats it uses (the user's default number format, digits after the decimal point per call).
//
//   with items, or a folder browse whose folder was found:
//     folder browse  "%s 项目%s 找到%s %s"          count, "", size part, "显示 " + location
//     other kinds    "找到 %s 项目%s,用时%0.2f秒%s %s" count, "", seconds, size part, description
//   otherwise        "找到 0 项目,用时 %0.2f秒."
//   after items were taken out of a shown set: "%s 项目%s 找到%s %s" for every kind
// size part: " (" + adaptive size of the total + "). " when there are items and the kind is
// neither programs nor downloads, else ".". Descriptions: "搜索 " + the search text, or
// "显示 " + 全部, 音乐, 视频, 图片, 程序, 文档 or 下载.
#pragma once

#include "ResultSet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace QOR40Lib::Search {

// value in the user's default number format with the given digits after the decimal point.
std::wstring GroupedNumber(double value, int decimals);
// bytes / 1024 as a whole number, grouped, + " KB"; 1 to 1023 bytes give "1 KB".
std::wstring KilobyteText(uint64_t bytes);
// Up to 1,000,000 bytes the KB text; up to 1,000,000,000 bytes MB with 2 decimals; above, GB.
std::wstring AdaptiveSizeText(uint64_t bytes);

// locationText: the folder as the window names it (folder browse only).
std::wstring ResultStatusText(const ResultSet& set, std::wstring_view locationText);
// The status of a shown set after items were taken out of it (deleted by the user): the
// folder browse form for every kind, as the search time no longer describes the set.
std::wstring ChangedSetStatusText(const ResultSet& set, std::wstring_view locationText);

}  // namespace QOR40Lib::Search
