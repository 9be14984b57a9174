/*
 * Holds the dialogs' checks and text rules as plain functions with no window state. These cover
 * name and folder validation, default file names, region names, the sort of blocked rows,
 * added-time formatting, and the checks run before saving a search or its results. The save checks
 * either return null with a description filled in, or return a pointer to a static Refusal that
 * stays valid for the program's life.
 */
#include "dialogs/DialogRules.h"

#include "IndexedVolume.h"
#include "NamePattern.h"
#include "SavedSearch.h"
#include "TimeConv.h"

#include <algorithm>
#include <array>

namespace QOR40Lib::Ui::Dialogs {

using UserData::BlockedFolders;
using UserData::BlockRegion;

bool IntervalHoursValid(long long hours) { return hours >= kMinIntervalHours && hours <= kMaxIntervalHours; }

// Converts to whole hours, rounded down, then clamps into the interval range; for example, 5400
// seconds is 1 hour before clamping.
int IntervalPosition(DWORD seconds) {
    return static_cast<int>(std::clamp<DWORD>(seconds / 3600, kMinIntervalHours, kMaxIntervalHours));
}

// The nine characters refused anywhere in a name: backslash, slash, colon, asterisk, question
// mark, double quote, both angle brackets and bar.
bool IsRefusedNameCharacter(wchar_t c) { return std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos; }

bool IsValidName(std::wstring_view name) {
    return !name.empty() && name.size() <= kMaxNameLength && std::none_of(name.begin(), name.end(), IsRefusedNameCharacter);
}

bool IsFullFolderPath(std::wstring_view path) {
    if (path.size() < 3) return false;
    const wchar_t letter = path[0];
    return ((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z')) && path[1] == L':' &&
           path[2] == L'\\';
}

std::wstring JoinFolderAndName(std::wstring_view folder, std::wstring_view name) {
    std::wstring target(folder);
    if (target.empty() || target.back() != L'\\') target += L'\\';
    target += name;
    return target;
}

std::wstring ReplaceRefusedNameCharacters(std::wstring_view text) {
    std::wstring result(text);
    std::replace_if(result.begin(), result.end(), IsRefusedNameCharacter, L'_');
    return result;
}

std::wstring SaveSearchDefaultName(std::wstring_view description) {
    // The description is cut to kSaveSearchDescriptionLength before refused characters become
    // underscores, which bounds the name's length.
    return L"保存搜索 - " + ReplaceRefusedNameCharacters(description.substr(0, kSaveSearchDescriptionLength)) + L".zvs";
}

std::wstring SaveResultsDefaultName(std::wstring_view description) {
    std::wstring name = L"搜索结果";
    // An empty description leaves just the prefix and .txt. Unlike the saved-search name, this
    // description is not shortened.
    if (!description.empty()) name += L" - " + ReplaceRefusedNameCharacters(description);
    return name + L".txt";
}

NameCheck CheckNewName(std::wstring_view name) {
    if (name.empty()) return NameCheck::Empty;
    return IsValidName(name) ? NameCheck::Valid : NameCheck::Invalid;
}

NameCheck NewFolderTarget(std::wstring_view parent, std::wstring_view text, std::wstring& target) {
    if (text.empty()) return NameCheck::Empty;
    // A full folder path is taken as typed, without the name character check; anything else must
    // be a valid single name and is joined to parent.
    if (IsFullFolderPath(text)) {
        target = text;
        return NameCheck::Valid;
    }
    if (!IsValidName(text)) return NameCheck::Invalid;
    target = JoinFolderAndName(parent, text);
    return NameCheck::Valid;
}

SaveTargetCheck CheckSaveTarget(std::wstring_view folder, std::wstring_view name, std::wstring& target) {
    // The folder is checked before the name, so when both are bad the caller is told about the
    // folder.
    if (!IsFullFolderPath(folder)) return SaveTargetCheck::InvalidFolder;
    if (!IsValidName(name)) return SaveTargetCheck::InvalidName;
    target = JoinFolderAndName(folder, name);
    return SaveTargetCheck::Valid;
}

namespace {

// All regions comes first; RegionChoices hands out this order and RegionName searches it.
constexpr std::array<RegionChoice, 10> kRegionChoices{{
    {UserData::BlockAllRegions, L"所有区域"},
    {UserData::BlockCustomSearch, L"搜索"},
    {UserData::BlockMonitorList, L"搜索监视"},
    {UserData::BlockFavourites, L"我的收藏"},
    {UserData::BlockMusic, L"音乐"},
    {UserData::BlockVideo, L"视频"},
    {UserData::BlockPictures, L"图片"},
    {UserData::BlockPrograms, L"程序"},
    {UserData::BlockDocuments, L"文档"},
    {UserData::BlockDownloads, L"下载"},
}};

int CompareNoCase(std::wstring_view a, std::wstring_view b) {
    // CompareStringW returns CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN (1, 2, 3), so
    // subtracting CSTR_EQUAL gives -1, 0 or 1.
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) -
           CSTR_EQUAL;
}

}  // namespace

std::span<const RegionChoice> RegionChoices() { return kRegionChoices; }

const wchar_t* RegionName(BlockRegion region) {
    for (const RegionChoice& choice : kRegionChoices) {
        if (choice.region == region) return choice.name;
    }
    // A region not in the table gets an empty name, which sorts before every named region.
    return L"";
}

void SortBlockedRows(std::vector<BlockedFolders::SnapshotEntry>& rows, int column) {
    using Entry = BlockedFolders::SnapshotEntry;
    // Sorts in two passes. Rows are first put in case-insensitive path order, and because the
    // second sort is stable, rows that tie on the clicked column keep that path order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Entry& a, const Entry& b) { return CompareNoCase(a.path, b.path) < 0; });
    switch (column) {
    case ColumnRegion:
        std::stable_sort(rows.begin(), rows.end(), [](const Entry& a, const Entry& b) {
            return CompareNoCase(RegionName(a.region), RegionName(b.region)) < 0;
        });
        break;
    case ColumnSubfolders:
        // Rows without subfolders come before rows with them.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Entry& a, const Entry& b) { return !a.includeSubfolders && b.includeSubfolders; });
        break;
    case ColumnAdded:
        // Newest first, by the stored seconds.
        std::stable_sort(rows.begin(), rows.end(), [](const Entry& a, const Entry& b) { return a.added > b.added; });
        break;
    default:
        break;
    }
}

// Converts seconds since 1970 to a FILETIME, shifts it to local time and formats it as the user's
// short date and time without seconds, joined by a space. Any failed step gives an empty string.
std::wstring FormatAddedTime(DWORD secondsSince1970) {
    const FILETIME utc = System::SecondsToFileTime(secondsSince1970);
    FILETIME local;
    SYSTEMTIME st;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return std::wstring();
    wchar_t date[80] = {};
    wchar_t time[80] = {};
    if (!GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 80) ||
        !GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, time, 80)) {
        return std::wstring();
    }
    return std::wstring(date) + L" " + time;
}

const Refusal* CheckSaveSearch(bool customSearchShown, std::wstring_view text, std::wstring& description,
                               bool filters) {
    static constexpr Refusal kNotCustom{L"仅自定义搜索能够被保存。\r\n\r\n请输入你的搜索标准并重试。", L"保存搜索",
                                        MB_ICONINFORMATION};
    static constexpr Refusal kEmpty{L"在你保存搜索前，必须首先输入一个搜索标准。", L"保存搜索 - 清空搜索标准",
                                    MB_ICONWARNING};
    static constexpr Refusal kInvalid{UserData::kInvalidSearchCriteria, L"", MB_ICONWARNING};
    // Checks run in this order: not a custom search, then empty text, then text the saved-search
    // reader would not accept. The first check that fails picks the refusal.
    if (!customSearchShown) return &kNotCustom;
    if (text.empty()) return &kEmpty;
    // A text the saved-search reader would not take whole is refused here, before the dialog.
    const std::optional<std::wstring> described = UserData::DescribeSearch(text, filters);
    if (!described || !UserData::CanSaveSearch(text, filters)) return &kInvalid;
    // description is written only on success, cut to kSaveSearchDescriptionLength.
    description = described->substr(0, kSaveSearchDescriptionLength);
    return nullptr;
}

const Refusal* CheckSaveResults(const Search::ResultSet* shown, bool searchRunning, std::wstring& description) {
    static constexpr Refusal kNothing{L"没有活动的搜索结果可用于保存。\r\n\r\n请首先执行一个搜索并重试。", L"没有结果可保存",
                                      MB_ICONWARNING};
    static constexpr Refusal kRunning{L"一个搜索当前正在运行。\r\n请耐心等待到搜索完成再重试。", L"搜索正在进行",
                                      MB_ICONINFORMATION};
    static constexpr Refusal kInvalid{UserData::kInvalidSearchCriteria, L"", MB_ICONWARNING};
    // Having no results is reported before a running search, so an empty view never gets the
    // running message.
    if (!shown || shown->Count() == 0) return &kNothing;
    if (searchRunning) return &kRunning;
    static constexpr struct {
        Search::SearchMode kind;
        const wchar_t* name;
    } kCategories[] = {{Search::ModeMusic, L"音乐"},     {Search::ModeVideo, L"视频"},
                       {Search::ModePictures, L"图片"},  {Search::ModePrograms, L"程序"},
                       {Search::ModeDocuments, L"文档"}, {Search::ModeDownloads, L"下载"},
                       {Search::ModeShowAll, L"全部"}};
    // A category search is described by its category name alone, and no text is checked.
    for (const auto& category : kCategories) {
        if (shown->kind == category.kind) {
            description = category.name;
            return nullptr;
        }
    }
    // The whole text is checked; only its first characters name the file.
    if (!Search::ParseNamePattern(shown->text, nullptr, nullptr)) return &kInvalid;
    const std::optional<std::wstring> described = UserData::DescribeSearch(std::wstring_view(shown->text).substr(0, kResultSeedLength));
    // A seed that cannot be described refuses the save and leaves description untouched.
    if (!described) return &kInvalid;
    description = *described;
    return nullptr;
}

bool OfferedInDriveChooser(LONG volumeType) {
    // Absent and remote volumes are left out of the chooser; every other volume type is offered.
    return volumeType != Cache::VolumeNotPresent && volumeType != Cache::VolumeRemote;
}

std::wstring DriveColumnText(const wchar_t* rootPath) { return std::wstring(rootPath, wcsnlen(rootPath, 2)); }

}  // namespace QOR40Lib::Ui::Dialogs
