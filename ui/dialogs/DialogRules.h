// What the dialogs decide, without a window: the checks of names, paths and intervals, the
// default file names, the regions of the blocked-folders dialog and the order of its rows.
#pragma once

#include "BlockedFolders.h"
#include "ResultSet.h"

#include <windows.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Ui::Dialogs {

// Refresh intervals, in whole hours.
constexpr int kMinIntervalHours = 1;
constexpr int kMaxIntervalHours = 4320;  // 180 days

bool IntervalHoursValid(long long hours);
// The up-down position for a stored interval in seconds, kept inside the accepted range so
// that a stored value beyond it never makes the dialog impossible to confirm.
int IntervalPosition(DWORD seconds);

// File and folder names.
constexpr size_t kMaxNameLength = 255;
// The characters a name may not contain: \ / : * ? " < > |
bool IsRefusedNameCharacter(wchar_t c);
// 1 to 255 characters, none of them refused.
bool IsValidName(std::wstring_view name);
// At least 3 characters: a letter A to Z (either case), ":" and "\".
bool IsFullFolderPath(std::wstring_view path);
// folder + "\" unless the folder ends with one + name.
std::wstring JoinFolderAndName(std::wstring_view folder, std::wstring_view name);

// Default file names of the save dialogs, from a search description. Every character a name
// may not contain becomes "_", so the dialogs never propose a name they refuse.
std::wstring ReplaceRefusedNameCharacters(std::wstring_view text);
constexpr size_t kSaveSearchDescriptionLength = 200;
// "保存搜索 - %s.zvs" with the description cut to 200 characters.
std::wstring SaveSearchDefaultName(std::wstring_view description);
// "搜索结果", then " - " and the description when it is not empty, then ".txt".
std::wstring SaveResultsDefaultName(std::wstring_view description);

// Rename and new folder.
enum class NameCheck { Valid, Empty, Invalid };
NameCheck CheckNewName(std::wstring_view name);
// The folder to create for the new-folder dialog: a full path as it is, else a valid name
// joined to the parent folder.
NameCheck NewFolderTarget(std::wstring_view parent, std::wstring_view text, std::wstring& target);

// Save results list: the target of the folder and the name, or the check that failed.
enum class SaveTargetCheck { Valid, InvalidFolder, InvalidName };
SaveTargetCheck CheckSaveTarget(std::wstring_view folder, std::wstring_view name, std::wstring& target);

// The regions of the blocked-folders dialog, in the order it offers them.
struct RegionChoice {
    UserData::BlockRegion region;
    const wchar_t* name;
};
std::span<const RegionChoice> RegionChoices();  // "所有区域" first
const wchar_t* RegionName(UserData::BlockRegion region);

// Columns of the blocked-folders list.
enum BlockedColumn : int { ColumnRegion = 0, ColumnFolder = 1, ColumnSubfolders = 2, ColumnAdded = 3 };
// Sorts by folder path, then, keeping that order among equals, by the given column: region
// names and paths ignoring case in the user's locale, folders without blocked subfolders
// first, the newest first.
void SortBlockedRows(std::vector<UserData::BlockedFolders::SnapshotEntry>& rows, int column);
// The added time as the user's short date and time without seconds, in local time.
std::wstring FormatAddedTime(DWORD secondsSince1970);

// The checks made before the save dialogs open. Each gives the refusal to show (text,
// caption and icon), or null with the description that names the default file.
struct Refusal {
    const wchar_t* text;
    const wchar_t* caption;  // "" for none
    UINT icon;
};
// Save search: only a custom search with a text that can be saved.
const Refusal* CheckSaveSearch(bool customSearchShown, std::wstring_view text, std::wstring& description,
                               bool filters = false);
// Save results list: a shown set with items, no search under way, and a seed that describes:
// the category's name for a category or show-all, else the set's text, which the pattern
// parser must take whole, cut to 127 characters.
const Refusal* CheckSaveResults(const Search::ResultSet* shown, bool searchRunning, std::wstring& description);
constexpr size_t kResultSeedLength = 127;

// Drive chooser: whether a volume of this type is offered (present and not a network drive),
// and its drive column ("C:").
bool OfferedInDriveChooser(LONG volumeType);
std::wstring DriveColumnText(const wchar_t* rootPath);

}  // namespace QOR40Lib::Ui::Dialogs
