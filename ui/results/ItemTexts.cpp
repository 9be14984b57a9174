/*
 * Builds the tooltip texts for result items: a file tip, a folder tip, a drive-root tip with free
 * and total space, and the tip of the up item. Every system query goes through a TipEnvironment,
 * so each tip is formatting over its answers. SystemEnvironment answers from the clock, the
 * known-folder labels, the file system and the drive APIs, while tests pass their own. Each public
 * tip is passed through Limited as its last step.
 */
#include "ItemTexts.h"

#include "KnownFolders.h"

#include "Exception.h"
#include "PathUtil.h"
#include "TimeConv.h"

#include <ctime>

namespace QOR40Lib::Ui {

namespace {

constexpr int64_t kMinute = 60;
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;

// Answers through the real system and holds no state, so the one shared instance can serve every
// caller.
class SystemEnvironment : public TipEnvironment {
public:
    int64_t Now() const override { return static_cast<int64_t>(std::time(nullptr)); }
    std::wstring LocationText(std::wstring_view path) const override {
        return KnownFolderLabels::System().LocationText(path);
    }
    bool Exists(const std::wstring& path) const override { return System::PathUtil::Exists(path); }
    bool IsRemovableOrCdRom(const std::wstring& root) const override {
        const UINT type = GetDriveTypeW(root.c_str());
        return type == DRIVE_REMOVABLE || type == DRIVE_CDROM;
    }
    // available is the space the calling user may use, which can be less than the disk's free
    // space; the outputs are left untouched when the call fails.
    bool DiskSpace(const std::wstring& root, uint64_t& available, uint64_t& total) const override {
        ULARGE_INTEGER free{}, size{};
        if (!GetDiskFreeSpaceExW(root.c_str(), &free, &size, nullptr)) return false;
        available = free.QuadPart;
        total = size.QuadPart;
        return true;
    }
};

// Truncates to kMaxTipChars UTF-16 units, so a 2000-character tip comes back with exactly 1023;
// shorter text passes unchanged.
std::wstring Limited(std::wstring text) {
    if (text.size() > kMaxTipChars) text.resize(kMaxTipChars);
    return text;
}

std::wstring FolderTip(std::wstring_view name, std::wstring_view folder, const TipEnvironment& env) {
    return System::Format(L"文件夹: %ls\r\n位置: %ls", std::wstring(name).c_str(), env.LocationText(folder).c_str());
}

std::wstring DriveRootTip(const std::wstring& root, const TipEnvironment& env) {
    const std::wstring location = env.LocationText(root);
    // Removable and CD-ROM roots skip the free-space query and get the short one-line form, as
    // does a root whose space is unknown.
    if (env.IsRemovableOrCdRom(root)) return System::Format(L"文件夹: %ls", location.c_str());
    uint64_t available = 0;
    uint64_t total = 0;
    if (!env.DiskSpace(root, available, total)) return System::Format(L"文件夹: %ls", location.c_str());
    return System::Format(L"%ls\r\n可用空间: %ls\r\n全部大小: %ls", location.c_str(),
                          AdaptiveSizeText(available, env.Numbers()).c_str(),
                          AdaptiveSizeText(total, env.Numbers()).c_str());
}

}  // namespace

// Empty when the modified time is unknown (0 or negative) or not in the past; otherwise the first
// band the age fits wins, each bound inclusive.
std::wstring AgeLine(int64_t now, int64_t modified) {
    if (modified <= 0) return {};
    const int64_t age = now - modified;
    if (age <= 0) return {};
    if (age <= kMinute) return L"\r\n更新少于 1 分钟前";
    if (age <= 2 * kMinute) return L"\r\n更新大约 1 分钟前";
    // Whole minutes rounded down, so 3600 seconds still shows 60 minutes rather than one hour.
    if (age <= kHour) return System::Format(L"\r\n更新大约 %d 分钟%ls 前", static_cast<int>(age / kMinute), L"");
    if (age <= kDay) {
        int64_t hours = age / kHour;
        int64_t minutes = 0;
        // Minutes are computed only for an age that is not a whole number of hours. Example: 6960
        // seconds gives 1 hour and 116 % 60 = 56 minutes, above 55, so it becomes 2 hours; 3960
        // gives 1 hour 6 minutes; 3900 gives 5 minutes, which stays hidden.
        if (age % kHour != 0) {
            minutes = (age / kMinute) % 60;
            if (minutes > 55) {
                ++hours;
                minutes = 0;
            }
        }
        std::wstring text = System::Format(L"\r\n更新 %d 小时%ls", static_cast<int>(hours), L"");
        if (minutes > 5) text += System::Format(L" %d 分钟%ls", static_cast<int>(minutes), L"");
        return text + L" 前";
    }
    // rest is days % 30, which is the day within the month because 360 is a multiple of 30.
    // Example: 816 days is 2 years, 27 - 24 = 3 months and 6 days.
    const int64_t days = age / kDay;
    const int64_t years = days / 360;
    int64_t months = days / 30 - 12 * years;
    int64_t rest = days % 30;
    // Rounding only applies when a year is shown: 386 days gives 0 months and 26 days, rounded to
    // 1 month; 394 days drops its 4 days; 716 days becomes 12 months rather than a second year.
    if (years > 0) {
        if (rest > 25) {
            rest = 0;
            ++months;
        } else if (rest < 5) {
            rest = 0;
        }
    }
    // Each part carries its own trailing blank and zero parts are left out, so 30 days gives only
    // the month part.
    const std::wstring y = years > 0 ? System::Format(L"%d 年%ls ", static_cast<int>(years), L"") : std::wstring();
    const std::wstring m = months > 0 ? System::Format(L"%d 月%ls ", static_cast<int>(months), L"") : std::wstring();
    const std::wstring d = rest > 0 ? System::Format(L"%d 天%ls ", static_cast<int>(rest), L"") : std::wstring();
    return System::Format(L"\r\n更新 %ls%ls%ls以前", y.c_str(), m.c_str(), d.c_str());
}

// UTC seconds go to a FILETIME, then to local time, then through the user's locale. The result is
// empty when conversion or the date fails, and only the date when just the time fails.
std::wstring DateTimeText(uint32_t secondsSince1970) {
    const FILETIME utc = System::SecondsToFileTime(secondsSince1970);
    FILETIME local;
    SYSTEMTIME time;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &time)) return {};
    wchar_t date[64];
    wchar_t clock[64];
    if (!GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, 64)) return {};
    if (!GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, 64)) return date;
    return std::wstring(date) + L" " + clock;
}

// Constructed on the first call; a function-local static is initialised once even under concurrent
// first calls.
const TipEnvironment& SystemTipEnvironment() {
    static const SystemEnvironment environment;
    return environment;
}

// A drive root is recognised by its path before the existence check, so roots never ask Exists.
std::wstring InfoTipText(const UserData::ItemRef& item, const TipEnvironment& env) {
    const std::wstring& path = item.FullPath();
    if (item.IsFolder() && System::PathUtil::IsDriveRoot(path)) return Limited(DriveRootTip(path, env));
    if (!env.Exists(path)) return {};
    if (item.IsFolder()) return Limited(FolderTip(item.Name(), item.Folder(), env));
    // The size is widened to 64 bits before multiplying, so large KB counts cannot overflow: 1465
    // KB becomes 1,500,160 bytes.
    std::wstring text = System::Format(L"%ls\r\n位置: %ls\r\n修改时间: %ls\r\n大小: %ls", std::wstring(item.Name()).c_str(),
                                       env.LocationText(item.Folder()).c_str(), DateTimeText(item.Modified()).c_str(),
                                       AdaptiveSizeText(static_cast<uint64_t>(item.SizeKB()) * 1024, env.Numbers()).c_str());
    // The age line is appended before truncation, so a long name can push it out of the tip.
    return Limited(text + AgeLine(env.Now(), item.Modified()));
}

// A path that yields no parent or no name, such as a bare root, gets no tip.
std::wstring UpItemTipText(std::wstring_view folder, const TipEnvironment& env) {
    std::wstring parent, name;
    System::PathUtil::SplitPath(folder, parent, name);
    if (parent.empty() || name.empty()) return {};
    std::wstring parentTip;
    // The tip describes the parent. A root parent gets the drive tip; any other parent is split
    // again, so "C:\a\b\c" yields a folder tip for "b" located in "C:\a".
    if (System::PathUtil::IsDriveRoot(parent)) {
        parentTip = DriveRootTip(parent, env);
    } else {
        std::wstring grandparent, parentName;
        System::PathUtil::SplitPath(parent, grandparent, parentName);
        parentTip = FolderTip(parentName, grandparent, env);
    }
    return Limited(L"向上一级:\r\n" + parentTip);
}

}  // namespace QOR40Lib::Ui
