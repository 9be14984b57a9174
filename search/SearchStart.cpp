/*
 * Turns the text typed into the search box into a decision, a mode and a text, then builds the
 * request the search thread receives. CheckSearchText decides Run, Refused or Ignored, and a
 * caller that runs picks the order with ChooseSortOrder. It then builds a PreparedSearch, whose
 * match text is the upper-cased display text. RememberLaunch looks that match text up, and Request
 * hands out pointers into the PreparedSearch, so the PreparedSearch must outlive the StartSearch
 * call.
 */
#include "SearchStart.h"

#include "NamePattern.h"
#include "SearchFilters.h"
#include "UpperCase.h"

namespace QOR40Lib::Search {

namespace {

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

SearchStartCheck Refuse(const wchar_t* status) {
    SearchStartCheck r;
    r.decision = StartDecision::Refused;
    r.status = status;
    return r;
}

}  // namespace

SearchStartCheck CheckSearchText(std::wstring_view text, bool forced, bool filters, const Cache::Clock& clock) {
    const size_t n = text.size();
    // A pair of quotes alone is refused even on an unforced run, while an empty unforced text only
    // stops silently.
    if ((forced && n == 0) || text == L"\"\"") return Refuse(kStatusEmptySearch);
    // A single character, such as "a" or "*", is refused when forced, before any pattern check
    // runs.
    if (n < 2) return forced ? Refuse(kStatusQuoteShortNames) : SearchStartCheck{};
    if (filters) {
        if (ReadsAsTerms(text)) {
            // Terms starting with two backslashes are refused before parsing, so a UNC path gets
            // its own status rather than a term error.
            if (text[0] == L'\\' && text[1] == L'\\') return Refuse(kStatusUncNotSupported);
            SearchTerms parsed;
            SearchStartCheck r;
            if (!ParseSearchTerms(text, clock, parsed, r.termStatus)) {
                r.decision = StartDecision::Refused;
                r.status = kStatusInvalidCriteria;
                return r;
            }
            r.decision = StartDecision::Run;
            r.text.assign(text);
            return r;
        }
        const std::vector<std::wstring_view> terms = SplitSearchTerms(text);
        if (terms.empty()) return forced ? Refuse(kStatusEmptySearch) : SearchStartCheck{};
        // One name term: as without filters, without the blanks around it.
        if (terms.front().size() != n) return CheckSearchText(terms.front(), forced);
    }
    // The pattern is checked before the UNC test, so "\\a|b" is refused as invalid criteria, not
    // as a UNC path.
    if (!ParseNamePattern(text, nullptr, nullptr)) return Refuse(kStatusInvalidCriteria);
    if (text[0] == L'\\' && text[1] == L'\\') return Refuse(kStatusUncNotSupported);

    SearchStartCheck r;
    r.decision = StartDecision::Run;
    r.mode = ModeCustom;
    r.text.assign(text);
    // The semicolon is read as a colon only when a third character follows, so "c;\x" becomes
    // "c:\x" while "c;" stays as typed.
    if (n > 2 && r.text[1] == L';' && IsDriveLetter(r.text[0])) r.text[1] = L':';
    if (r.text[1] == L':' && IsDriveLetter(r.text[0])) {
        if (n > 2 && r.text[2] == L'\\') {
            r.mode = ModeFolderBrowse;
            // "c:\windows\" becomes "c:\windows"; "c:\" has n of 3 and keeps its backslash as a
            // drive root.
            if (n > 3 && r.text.back() == L'\\') r.text.pop_back();
        } else if (!forced) {
            return SearchStartCheck{};
        }
    }
    return r;
}

std::wstring MatchText(std::wstring_view text) {
    std::wstring upper(text.size(), L'\0');
    // The copy has the same length as the text, one code unit per unit; e.g. "é" becomes "É".
    System::UpperCopy(text.data(), upper.data(), static_cast<int>(text.size()));
    return upper;
}

int16_t DefaultSortOrder(SearchMode mode) {
    switch (mode) {
        case ModeShowAll:
        case ModePictures:
            return SortNewest;
        case ModeDocuments:
            return SortModified;
        case ModeDownloads:
            return SortCreated;
        case ModeFolderBrowse:
            return SortName;
        default:
            return SortRank;
    }
}

int16_t ChooseSortOrder(SearchMode mode, int16_t stored) {
    if (stored == SortNone) return DefaultSortOrder(mode);
    if (stored == SortRank && (mode == ModeShowAll || mode == ModeFolderBrowse)) return SortName;
    return stored;
}

PreparedSearch::PreparedSearch(SearchMode mode, std::wstring_view displayText, int16_t sortOrder)
    : mode_(mode), displayText_(displayText), matchText_(MatchText(displayText)), sortOrder_(sortOrder) {}

void PreparedSearch::SetRemembered(std::wstring_view folder, std::wstring_view name) {
    rememberedFolder_.assign(folder);
    rememberedName_.assign(name);
}

void PreparedSearch::RememberLaunch(const UserData::LaunchHistory& history) {
    if (mode_ != ModeCustom) return;
    if (const UserData::LaunchEntry* entry = history.Find(matchText_)) SetRemembered(entry->folder, entry->name);
}

void PreparedSearch::SetFocusName(std::wstring_view name) { focusName_.assign(name); }

SearchRequest PreparedSearch::Request(DWORD generation) const {
    SearchRequest r;
    r.generation = generation;
    r.mode = mode_;
    r.displayText = displayText_.c_str();
    r.matchText = matchText_.c_str();
    // The folder is sent only with a non-empty name, because the copy reads the folder only when a
    // name pointer is set.
    if (!rememberedName_.empty()) {
        r.rememberedFolder = rememberedFolder_.c_str();
        r.rememberedName = rememberedName_.c_str();
    }
    if (!focusName_.empty()) r.focusName = focusName_.c_str();
    r.sortOrder = sortOrder_;
    r.pinyinInitials = pinyinInitials_;
    r.filters = filters_;
    return r;
}

}  // namespace QOR40Lib::Search
