// The texts the three lists show about one item: the age line and the date of the rows and
// tips, and the info tip of an item (all three lists share it).
//
// Info tips (at most 1023 characters):
//   file                        "%s\r\n位置: %s\r\n修改时间: %s\r\n大小: %s" + the age line
//                               (name, location of its folder, modified, adaptive size)
//   folder with a name          "文件夹: %s\r\n位置: %s"        (name, location of its folder)
//   removable or CD-ROM root    "文件夹: %s"                    (location; the medium is not touched)
//   other drive root            "%s\r\n可用空间: %s\r\n全部大小: %s" (location, free, total)
//   the UpItem of a browse      "向上一级:\r\n%s" with the tip of the browsed folder's parent
//
// Age line (A = now - modified in seconds; none when modified or A is not positive):
//   A <= 60                    "\r\n更新少于 1 分钟前"
//   A <= 120                   "\r\n更新大约 1 分钟前"
//   A <= 3600                  "\r\n更新大约 %d 分钟 前"           A / 60
//   A <= 86400                 "\r\n更新 %d 小时" [" %d 分钟"] " 前"  minutes shown above 5; above
//                              55 minutes the hour is rounded up
//   longer                     "\r\n更新 " ["%d 年 "] ["%d 月 "] ["%d 天 "] "以前"  in 360-day
//                              years and 30-day months; with a year, days above 25 round the
//                              month up and days below 5 are dropped
//
// Window-free. Main thread only where the environment's calls are (the shell's names).
#pragma once

#include "ItemRef.h"
#include "ResultStatus.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace QOR40Lib::Ui {

inline constexpr size_t kMaxTipChars = 1023;

// now and modified in seconds since 1970 UTC.
std::wstring AgeLine(int64_t now, int64_t modified);
// The user's short date, a blank and the time without seconds, in local time; "" when the
// time cannot be formatted.
std::wstring DateTimeText(uint32_t secondsSince1970);

// What the tips ask of the system; the program's own answers the shell and the disks, tests
// answer their own.
class TipEnvironment {
public:
    virtual int64_t Now() const = 0;
    // The location text of a folder path (KnownFolderLabels).
    virtual std::wstring LocationText(std::wstring_view path) const = 0;
    // Whether the item still exists (a gone item gets no tip).
    virtual bool Exists(const std::wstring& path) const = 0;
    virtual bool IsRemovableOrCdRom(const std::wstring& root) const = 0;
    // Free space available to the user and the total size of the drive; false when unknown.
    virtual bool DiskSpace(const std::wstring& root, uint64_t& available, uint64_t& total) const = 0;
    virtual const NumberFormat& Numbers() const { return NumberFormat::User(); }

protected:
    ~TipEnvironment() = default;
};

// The program's environment: the clock, the known-folder labels, the file system.
const TipEnvironment& SystemTipEnvironment();

// The tip of an item, or "" when none is given (the item is gone).
std::wstring InfoTipText(const UserData::ItemRef& item, const TipEnvironment& environment = SystemTipEnvironment());
// The tip of the UpItem of a browse of folder (a folder that is not a drive root).
std::wstring UpItemTipText(std::wstring_view folder, const TipEnvironment& environment = SystemTipEnvironment());

}  // namespace QOR40Lib::Ui
