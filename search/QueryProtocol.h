// What a search asked from outside the window carries, and the wire form in which another
// process of the same user asks the running program for it.
//
// Request: UTF-8, one line ending in "\n", at most kMaxRequestBytes with the newline; fields
// separated by one TAB; nothing may follow the newline.
//
//   zvq1 TAB search TAB mode TAB sort TAB limit TAB format TAB match TAB text "\n"
//       mode    search|all|music|video|pictures|programs|documents|downloads
//       sort    - (the mode's default)|rank|name|location|size|newest|created|modified|type|random
//       limit   all | decimal 0..4294967295, no sign, no leading zero
//       format  short|long
//       match   plain, or pinyin, filters or pinyin,filters: "pinyin" (a custom search also
//               finds names by their pinyin initials), "filters" (the text is read with
//               search filters, SearchFilters.h)
//       text    the rest of the line: valid UTF-8 without control characters; for a category
//               empty, or with filters its terms
//   zvq1 TAB status "\n"
//
// Answer: UTF-8.
//
//   "ok" TAB <output bytes> TAB <status bytes> "\n" then the output, then the status text
//   "error" TAB <bytes> "\n" then the error text
//
// The output is exactly what "zvfind search" writes to standard output, the status text what
// it writes to standard error.
#pragma once

#include "SearchRequest.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace QOR40Lib::Search {

inline constexpr size_t kMaxRequestBytes = 4096;
// The largest output or status part an answer header may announce.
inline constexpr uint64_t kMaxAnswerPartBytes = 1ull << 31;

struct QueryOptions {
    SearchMode mode = ModeCustom;
    int16_t sort = SortNone;
    bool longFormat = false;
    bool pinyin = false;
    bool filters = false;
    size_t limit = static_cast<size_t>(-1);
    bool hasText = false;
    std::wstring text;
};

// The command-line names of modes and sort orders.
bool LookupModeName(std::wstring_view name, SearchMode& mode);
bool LookupSortName(std::wstring_view name, int16_t& sort);

// What a search of these options runs, or why it does not.
struct SearchPlan {
    bool run = false;
    std::wstring refusal;  // !run: the status text shown instead
    SearchMode mode = ModeCustom;
    std::wstring text;     // the text searched, or the folder browsed
    int16_t sort = SortNone;
    bool pinyin = false;
    bool filters = false;
};

// Whether a search of this mode may carry a text: a custom search, or a category or show-all
// whose text is read with search filters.
bool ModeTakesText(SearchMode mode, bool filters);

// A category or show-all runs with no text, or with filters with the terms of its text (refused
// as the search box refuses them); a custom search runs as Enter in the search box runs the box's text
// (a forced run). Precondition: ModeTakesText or no text.
SearchPlan PlanSearch(const QueryOptions& options);

// The request line; false when the options cannot travel (a text with control characters or
// a request longer than kMaxRequestBytes).
bool EncodeSearchRequest(const QueryOptions& options, std::string& line);
std::string EncodeStatusRequest();

enum class RequestKind { Search, Status };

struct ParsedRequest {
    RequestKind kind = RequestKind::Search;
    QueryOptions options;
};

// Parses one complete request, its newline included. Returns an empty text when it is well
// formed, else the reason for the error answer.
std::wstring ParseRequest(std::string_view bytes, ParsedRequest& request);

std::string EncodeAnswer(std::string_view output, std::string_view status);
std::string EncodeError(const std::wstring& text);

// Parses an answer header line without its newline: "ok" gives both sizes, "error" gives the
// error size in outputBytes with isError set. False when the header is malformed.
bool ParseAnswerHeader(std::string_view header, bool& isError, uint64_t& outputBytes, uint64_t& statusBytes);

std::string Utf8(std::wstring_view text);
// False when bytes are not valid UTF-8.
bool FromUtf8(std::string_view bytes, std::wstring& text);

}  // namespace QOR40Lib::Search
