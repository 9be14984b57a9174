// What a search is: its mode, how a name pattern is anchored, the sort orders, and the request
// that the main window hands to the search thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace QOR40Lib::Search {

// The kind of a search; also the kind of the ResultSet it produces.
enum SearchMode : uint8_t {
    ModeCancel = 0,        // no walk: an empty ResultSet comes back
    ModeCustom = 1,        // names matching the typed pattern
    ModeShowAll = 2,       // every file and folder
    ModeMusic = 3,
    ModeVideo = 4,
    ModePictures = 5,
    ModePrograms = 6,
    ModeDocuments = 7,
    ModeDownloads = 8,
    ModeFolderBrowse = 9,  // the items of one folder
};

inline bool IsCategory(SearchMode mode) { return mode >= ModeMusic && mode <= ModeDownloads; }

// How a pattern is anchored in a name.
enum NameKind : uint8_t {
    NameContains = 0,
    NameExact = 1,
    NameBeginsWith = 2,
    NameEndsWith = 3,
};

// The sort orders; the values are the main window's command ids, random excepted.
enum SortOrder : int16_t {
    SortRandom = -1,
    SortNone = 0,
    SortName = 198,
    SortLocation = 200,
    SortSize = 201,
    SortNewest = 202,
    SortCreated = 203,
    SortRank = 204,
    SortType = 205,
    SortModified = 220,
};

// A signed weight per result item; a higher rank comes first.
using RankWeight = int32_t;

// Flag of a cancel request: the window keeps its status text when the empty result arrives.
constexpr DWORD kCancelKeepStatus = 8;

// Limits of the copies the search thread makes, terminating zero included.
constexpr size_t kMaxSearchText = 512;
constexpr size_t kMaxRequestPath = 259;

// The request handed to StartSearch. Every pointer is borrowed for the duration of that call
// and may be null.
struct SearchRequest {
    DWORD generation = 0;
    SearchMode mode = ModeCancel;
    const wchar_t* displayText = nullptr;       // as typed (custom) or the folder path (browse)
    const wchar_t* matchText = nullptr;         // displayText mapped through the upper-case table
    const wchar_t* rememberedFolder = nullptr;  // folder of an item to mark in the result
    const wchar_t* rememberedName = nullptr;    // name of that item
    const wchar_t* focusName = nullptr;         // folder browse: an item of the folder to focus
    int16_t sortOrder = SortNone;
    DWORD flags = 0;                            // cancel requests only: kCancelKeepStatus
    // Custom searches: a text of two or more ASCII letters also finds the names that hold it as
    // pinyin initials (PinyinInitials.h).
    bool pinyinInitials = false;
    // Custom searches and categories: the text is read as terms with search filters
    // (SearchFilters.h).
    bool filters = false;
};

// A request held by value, as the search thread keeps it.
struct RequestCopy {
    DWORD generation = 0;
    SearchMode mode = ModeCancel;
    int16_t sortOrder = SortNone;
    DWORD flags = 0;
    bool pinyinInitials = false;
    bool filters = false;
    std::wstring displayText;
    std::wstring matchText;
    std::wstring rememberedFolder;
    std::wstring rememberedName;
    std::wstring focusName;

    // Copies mode, generation and flags; for a mode other than cancel also the sort order, the
    // pinyin and filter options and the texts: display and match text always, the remembered folder and name only when a
    // name is given, the focus name when given. Texts are cut to kMaxSearchText - 1 and
    // kMaxRequestPath - 1 characters.
    void Assign(const SearchRequest& request);
};

}  // namespace QOR40Lib::Search
