/*
 * Checks, describes, writes and reads saved-search texts, and finds a saved-search path on a
 * command line. The checker and the describer both pick one parser: the term parser when filters
 * are on and ReadsAsTerms accepts the text, and the name-pattern parser otherwise.
 * WriteSavedSearch runs the same check before it creates the file, so a refused text leaves no
 * file behind. LoadSavedSearch turns every file exception into false.
 */
#include "SavedSearch.h"

#include "Exception.h"
#include "File.h"
#include "NamePattern.h"
#include "SearchFilters.h"

#include "Clock.h"

#include <cstring>

namespace QOR40Lib::UserData {

namespace {

constexpr size_t kMaxArgumentChars = 259;

// Only whether the term parser accepts the text matters here; the parsed terms and the refusal
// message are thrown away.
bool TermsAccepted(std::wstring_view text) {
    Search::SearchTerms terms;
    std::wstring refusal;
    return Search::ParseSearchTerms(text, Cache::Clock::System(), terms, refusal);
}

}  // namespace

std::optional<std::wstring> DescribeSearch(std::wstring_view text, bool filters) {
    if (filters && Search::ReadsAsTerms(text)) {
        if (!TermsAccepted(text)) return std::nullopt;
        std::wstring description(text);
        for (wchar_t& c : description) {
            // Example: in:"T:\My Docs" becomes in__T__My Docs_, because the colons, quotes and
            // backslash are all replaced, while the blank stays.
            if (std::wstring_view(L"*.:?\\/\"|<>").find(c) != std::wstring_view::npos) c = L'_';
        }
        return description;
    }
    Search::NameKind kind = Search::NameContains;
    std::wstring pattern;
    if (!Search::ParseNamePattern(text, &kind, &pattern)) return std::nullopt;
    std::wstring description;
    switch (kind) {
        case Search::NameExact:
            description = L"准确名称 " + pattern;
            break;
        case Search::NameBeginsWith:
            description = L"名称开始于 " + pattern;
            break;
        case Search::NameEndsWith:
            description = L"名称结束于 " + pattern;
            break;
        default:
            // A contains search keeps the whole text as typed, stars included, so *log* comes out
            // as _log_ once the loop below runs.
            description.assign(text);
            break;
    }
    for (wchar_t& c : description)
        if (c == L'*' || c == L'.' || c == L':' || c == L'?' || c == L'\\') c = L'_';
    return description;
}

bool CanSaveSearch(std::wstring_view text, bool filters) {
    // Length is checked first, so a text the reader would refuse is rejected even when a parser
    // would take it. For example, 128 characters make 256 bytes, one over the reader's limit.
    if (text.size() > kSavedSearchMaxChars) return false;
    if (filters && Search::ReadsAsTerms(text)) return TermsAccepted(text);
    return Search::ParseNamePattern(text, nullptr, nullptr);
}

void WriteSavedSearch(const std::wstring& path, std::wstring_view text, bool filters) {
    if (!CanSaveSearch(text, filters))
        QOR_RAISE(System::ModuleSavedSearch, new System::Exception(kInvalidSearchCriteria, 0));
    System::File file;
    file.Create(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    file.Write(SavedSearchMagic, sizeof(SavedSearchMagic));
    // Each UTF-16 code unit is two bytes, written right after the 20-byte magic with no
    // terminator.
    file.Write(text.data(), static_cast<LONGLONG>(text.size() * 2));
    file.Close();
}

std::wstring SavedSearchArgument(std::wstring_view commandLine) {
    size_t at = std::wstring_view::npos;
    for (size_t i = 0; i + 7 <= commandLine.size(); ++i) {
        if (_wcsnicmp(commandLine.data() + i, L"/search", 7) == 0) {
            at = i + 7;
            break;
        }
    }
    if (at == std::wstring_view::npos) return {};
    // The search for a blank starts right after the switch, so blanks inside the path itself are
    // kept.
    const size_t blank = commandLine.find(L' ', at);
    if (blank == std::wstring_view::npos) return {};
    std::wstring_view path = commandLine.substr(blank + 1);
    if (!path.empty() && path.front() == L'"') path.remove_prefix(1);
    path = path.substr(0, kMaxArgumentChars);
    const size_t quote = path.find(L'"');
    if (quote != std::wstring_view::npos) path = path.substr(0, quote);
    return std::wstring(path);
}

bool LoadSavedSearch(const std::wstring& path, std::wstring& text) {
    try {
        System::File file;
        file.Create(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        const LONGLONG length = file.GetLength();
        if (length < static_cast<LONGLONG>(sizeof(SavedSearchMagic))) return false;
        const LONGLONG textBytes = length - static_cast<LONGLONG>(sizeof(SavedSearchMagic));
        if (textBytes > static_cast<LONGLONG>(kSavedSearchMaxTextBytes)) return false;
        BYTE magic[sizeof(SavedSearchMagic)];
        file.Read(magic, sizeof(magic));
        if (std::memcmp(magic, SavedSearchMagic, sizeof(magic)) != 0) return false;
        std::wstring read(static_cast<size_t>(textBytes + 1) / 2, L'\0');
        file.Read(read.data(), textBytes);
        read.resize(static_cast<size_t>(textBytes) / 2);
        // The text ends at its first zero, as the zero-filled buffer of the reader makes it.
        read.resize(wcsnlen(read.c_str(), read.size()));
        text = std::move(read);
        return true;
    } catch (const System::RootExceptionPtr&) {
        return false;
    }
}

}  // namespace QOR40Lib::UserData
