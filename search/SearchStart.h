// The part of starting a search that needs no window: the checks of a typed text with their
// status texts, the drive-path rules that turn a text into a folder browse, the match text,
// and the sort order a new search gets.
#pragma once

#include "LaunchHistory.h"
#include "Clock.h"
#include "SearchRequest.h"

#include <string>
#include <string_view>

namespace QOR40Lib::Search {

// Status texts of the main window for the start of a search.
inline constexpr wchar_t kStatusReady[] = L"就绪。";
inline constexpr wchar_t kStatusEmptySearch[] = L"不允许空白搜索。";
inline constexpr wchar_t kStatusQuoteShortNames[] = L"添加引用 (\"a\") 匹配短名称。";
inline constexpr wchar_t kStatusInvalidCriteria[] = L"无效搜索标准。";
inline constexpr wchar_t kStatusUncNotSupported[] =
    L"UNC 网络路径不被支持。请尝试使用网络驱动器替代(仅 Zorvex 版)。";
inline constexpr wchar_t kStatusSearchStarted[] = L"搜索已开始，等待搜索结果...";

enum class StartDecision {
    Run,      // run a search of `mode` for `text`
    Refused,  // show `status`, cancel any running search (keeping the status), empty the list
    Ignored,  // an unforced run that stops silently
};

struct SearchStartCheck {
    StartDecision decision = StartDecision::Ignored;
    const wchar_t* status = nullptr;  // Refused only; kStatusInvalidCriteria for a refused term
    std::wstring termStatus;          // Refused by a term with search filters: the text naming it
    SearchMode mode = ModeCustom;     // Run: ModeCustom or ModeFolderBrowse
    std::wstring text;                // Run: the text to search, or the folder to browse

    // The status text a refusal shows.
    std::wstring StatusText() const { return termStatus.empty() ? std::wstring(status ? status : L"") : termStatus; }
};

// Checks a text typed into the search box, in the order the window shows the first failure:
// an empty search, a text shorter than 2 characters, a refused pattern, a UNC path. Then a
// drive path ("c:\x", also typed as "c;\x") becomes a folder browse without its trailing
// backslash (a drive root keeps it); a drive letter and colon without a backslash stops an
// unforced run and is searched as a name when forced.
//
// With search filters, a text of more than one term, or of one filter, is checked term by term
// instead of as one pattern, and is never a folder browse: a term that cannot be parsed is
// refused with a status text naming it. Dates of the terms are read with the clock.
SearchStartCheck CheckSearchText(std::wstring_view text, bool forced, bool filters = false,
                                 const Cache::Clock& clock = Cache::Clock::System());

// The text mapped code unit by code unit through the upper-case table.
std::wstring MatchText(std::wstring_view text);

// The order a new search of this mode gets, default of the mode when nothing is stored;
// stored rank becomes name for show-all and folder browse, which have no ranks.
int16_t DefaultSortOrder(SearchMode mode);
int16_t ChooseSortOrder(SearchMode mode, int16_t stored);

// A request together with the texts it points to.
class PreparedSearch {
public:
    PreparedSearch(SearchMode mode, std::wstring_view displayText, int16_t sortOrder);

    // The request, pointing into this object; valid while it lives.
    SearchRequest Request(DWORD generation) const;

    void SetRemembered(std::wstring_view folder, std::wstring_view name);
    // A custom search marks the item the user opened before for the same text: the launch
    // history entry whose key is the match text gives the remembered folder and name. Other
    // modes, and texts without an entry, are left as they are.
    void RememberLaunch(const UserData::LaunchHistory& history);
    void SetFocusName(std::wstring_view name);
    void SetPinyinInitials(bool on) { pinyinInitials_ = on; }
    void SetFilters(bool on) { filters_ = on; }

private:
    SearchMode mode_;
    std::wstring displayText_;
    std::wstring matchText_;
    std::wstring rememberedFolder_;
    std::wstring rememberedName_;
    std::wstring focusName_;
    int16_t sortOrder_;
    bool pinyinInitials_ = false;
    bool filters_ = false;
};

}  // namespace QOR40Lib::Search
