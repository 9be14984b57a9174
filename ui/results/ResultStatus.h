// The status texts that describe a shown ResultSet or a selection in the results list, and the
// number and size formats they, the rows and the info tips use.
//
//   with items, or a folder browse whose folder was found:
//     folder browse  "%s 项目%s 找到%s %s"          count, "", size part, "显示 " + location
//     other kinds    "找到 %s 项目%s,用时%0.2f秒%s %s" count, "", seconds, size part, description
//   otherwise        "找到 0 项目,用时 %0.2f秒."
//   after items were taken out of a shown set: "%s 项目%s 找到%s %s" for every kind
//   selection        "%s 项目已选定 (%s)。"          count, adaptive size of the selected items
// size part: " (" + adaptive size of the total + "). " when there are items and the kind is
// neither programs nor downloads, else ".". Descriptions: "搜索 " + the search text, or
// "显示 " + 全部, 音乐, 视频, 图片, 程序, 文档 or 下载. Counts are grouped.
//
// Sizes (bytes B):  B < 1024: "0 KB" for 0, else "1 KB"
//   KB format        B / 1024, grouped, + " KB"                     (rows)
//   adaptive format  B <= 1,000,000: the KB format; up to 1,000,000,000: B / 2^20 with two
//                    decimals + " MB"; above: B / 2^30 with two decimals + " GB"  (tips, status)
//
// Window-free and thread-safe: the user's number format is read once, on first use.
#pragma once

#include "ResultSet.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace QOR40Lib::Ui {

// A number format as GetNumberFormatW takes it; the digits after the decimal point are given
// per call.
struct NumberFormat {
    UINT grouping = 3;          // NUMBERFMTW.Grouping: "3;0" is 3, "3;2;0" is 32
    std::wstring decimal = L".";
    std::wstring thousand = L",";
    UINT leadingZero = 1;
    UINT negativeOrder = 1;

    // The user's default number format, read once.
    static const NumberFormat& User();
};

// value with the given digits after the decimal point, grouped.
std::wstring GroupedNumber(double value, int decimals, const NumberFormat& format = NumberFormat::User());
// The KB format.
std::wstring KilobyteText(uint64_t bytes, const NumberFormat& format = NumberFormat::User());
// The adaptive format.
std::wstring AdaptiveSizeText(uint64_t bytes, const NumberFormat& format = NumberFormat::User());

// locationText: the browsed folder's location text (folder browse only).
std::wstring ResultStatusText(const Search::ResultSet& set, std::wstring_view locationText,
                              const NumberFormat& format = NumberFormat::User());
// The status of a shown set after items were taken out of it (deleted by the user): the
// folder browse form for every kind, as the search time no longer describes the set.
std::wstring ChangedSetStatusText(const Search::ResultSet& set, std::wstring_view locationText,
                                  const NumberFormat& format = NumberFormat::User());
// The status text of a finished set with the folder as stored and a newline: the line that
// "zvfind" prints after a search's results.
std::wstring ResultStatusLine(const Search::ResultSet& set);
// The status of two or more selected items whose sizes add up to totalKB.
std::wstring SelectionStatusText(size_t count, uint64_t totalKB, const NumberFormat& format = NumberFormat::User());

}  // namespace QOR40Lib::Ui
