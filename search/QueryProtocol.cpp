/*
 * Converts search options to and from the one-line, tab-separated request, builds and reads answer
 * headers, and turns a received search into a SearchPlan. The mode and sort name tables serve both
 * directions, so the encoder and the parser accept the same spellings. EncodeSearchRequest builds
 * the line. ParseRequest checks the fields in a fixed order and returns the first reason for
 * refusing. PlanSearch then applies the search box's checks. An answer is a header giving byte
 * counts, followed by the raw bytes, and ParseAnswerHeader reads only that header.
 */
#include "QueryProtocol.h"

#include "SearchFilters.h"
#include "SearchStart.h"

#include <windows.h>

#include <charconv>
#include <vector>

namespace QOR40Lib::Search {

namespace {

struct NamedMode {
    const wchar_t* name;
    SearchMode mode;
};

// Both lookups scan this table, so a mode that is not listed can be neither encoded (ModeNameOf
// gives null) nor parsed. Names are compared case-sensitively, so "Music" is refused.
constexpr NamedMode kModes[] = {
    {L"search", ModeCustom},       {L"all", ModeShowAll},       {L"music", ModeMusic},
    {L"video", ModeVideo},         {L"pictures", ModePictures}, {L"programs", ModePrograms},
    {L"documents", ModeDocuments}, {L"downloads", ModeDownloads},
};

struct NamedSort {
    const wchar_t* name;
    int16_t sort;
};

// SortNone has no entry here; it travels as "-" instead.
constexpr NamedSort kSorts[] = {
    {L"rank", SortRank},         {L"name", SortName},         {L"location", SortLocation},
    {L"size", SortSize},         {L"newest", SortNewest},     {L"created", SortCreated},
    {L"modified", SortModified}, {L"type", SortType},         {L"random", SortRandom},
};

// This is the first field of every request, and ParseRequest refuses any other value as "unknown
// protocol".
constexpr char kVersionTag[] = "zvq1";

// Covers TAB and newline, which would otherwise split fields or end the request line early.
bool HasControlCharacter(std::wstring_view text) {
    for (wchar_t c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// Splits at no more than maxFields-1 tabs and leaves the rest whole, tabs included, in the last
// field. For example, "a\tb\tc" with maxFields 2 gives "a" and "b\tc". There is always at least
// one field, even for an empty line, so fields[0] can be read.
std::vector<std::string_view> SplitTabs(std::string_view line, size_t maxFields) {
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < maxFields) {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) break;
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    fields.push_back(line);
    return fields;
}

// Decimal without sign or leading zero, at most max.
bool ParseDecimal(std::string_view text, uint64_t max, uint64_t& value) {
    // Twenty digits is the length of the largest uint64_t. "0" passes, but "01" does not. The
    // digit loop refuses signs and spaces before from_chars runs.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    // A twenty-digit value above the uint64_t range makes from_chars report an error, so it is
    // refused even when max would allow it.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value <= max;
}

const wchar_t* ModeNameOf(SearchMode mode) {
    for (const NamedMode& m : kModes) {
        if (m.mode == mode) return m.name;
    }
    return nullptr;
}

const wchar_t* SortNameOf(int16_t sort) {
    for (const NamedSort& s : kSorts) {
        if (s.sort == sort) return s.name;
    }
    return nullptr;
}

}  // namespace

bool LookupModeName(std::wstring_view name, SearchMode& mode) {
    for (const NamedMode& m : kModes) {
        if (name == m.name) {
            mode = m.mode;
            return true;
        }
    }
    return false;
}

bool LookupSortName(std::wstring_view name, int16_t& sort) {
    for (const NamedSort& s : kSorts) {
        if (name == s.name) {
            sort = s.sort;
            return true;
        }
    }
    return false;
}

// Only ModeCustom takes text without filters. With filters, a category or show-all may also carry
// terms.
bool ModeTakesText(SearchMode mode, bool filters) {
    return mode == ModeCustom || (filters && (IsCategory(mode) || mode == ModeShowAll));
}

SearchPlan PlanSearch(const QueryOptions& options) {
    SearchPlan plan;
    // A category or show-all with no text runs as it stands, without being parsed.
    if (options.mode != ModeCustom && options.text.empty()) {
        plan.run = true;
        plan.mode = options.mode;
    } else if (options.mode != ModeCustom) {
        // The terms of a category or of show-all: checked as a text of filters, the mode kept.
        SearchTerms terms;
        // The terms are parsed only to refuse bad ones; the parsed terms are discarded, and the
        // plan keeps the original text.
        if (!ParseSearchTerms(options.text, Cache::Clock::System(), terms, plan.refusal)) return plan;
        plan.run = true;
        plan.mode = options.mode;
        plan.text = options.text;
    } else {
        // The mode and the text may change here. In the tests, a folder path comes back as
        // ModeFolderBrowse.
        const SearchStartCheck check = CheckSearchText(options.text, true, options.filters);
        if (check.decision != StartDecision::Run) {
            plan.refusal = check.StatusText();
            return plan;
        }
        plan.run = true;
        plan.mode = check.mode;
        plan.text = check.text;
    }
    // The sort is chosen after the mode is settled. A SortNone request for music gets a concrete
    // order here.
    plan.sort = ChooseSortOrder(plan.mode, options.sort);
    plan.pinyin = options.pinyin;
    plan.filters = options.filters;
    return plan;
}

std::string Utf8(std::wstring_view text) {
    if (text.empty()) return std::string();
    // The first call only measures the UTF-8 size, and the second fills a buffer of exactly that
    // size.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

bool FromUtf8(std::string_view bytes, std::wstring& text) {
    text.clear();
    if (bytes.empty()) return true;
    // MultiByteToWideChar takes an int length, so longer input is refused.
    if (bytes.size() > 0x7fffffff) return false;
    const int size = static_cast<int>(bytes.size());
    // With MB_ERR_INVALID_CHARS, invalid or truncated sequences such as "\xe4\xb8" make the call
    // return 0, and the function returns false.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (n <= 0) return false;
    text.resize(static_cast<size_t>(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(), n) == n;
}

bool EncodeSearchRequest(const QueryOptions& options, std::string& line) {
    const wchar_t* mode = ModeNameOf(options.mode);
    if (!mode || HasControlCharacter(options.text)) return false;
    // static_cast<size_t>(-1) means "all". Any other value above 32 bits is refused, matching the
    // parser's maximum.
    if (options.limit != static_cast<size_t>(-1) && options.limit > 0xffffffffull) return false;
    // A sort value that is neither SortNone nor in kSorts cannot be encoded.
    const wchar_t* sort = options.sort == SortNone ? L"-" : SortNameOf(options.sort);
    if (!sort) return false;
    line = kVersionTag;
    line += "\tsearch\t" + Utf8(mode) + "\t" + Utf8(sort) + "\t";
    line += options.limit == static_cast<size_t>(-1) ? std::string("all") : std::to_string(options.limit);
    line += options.longFormat ? "\tlong" : "\tshort";
    // There are four spellings, one for each combination of pinyin and filters. ParseRequest
    // accepts exactly these.
    line += options.pinyin ? (options.filters ? "\tpinyin,filters\t" : "\tpinyin\t")
                           : (options.filters ? "\tfilters\t" : "\tplain\t");
    line += Utf8(options.text);
    line += '\n';
    // The length is checked only after the whole line is built, including the newline. A
    // 4096-character text therefore fails, because of the prefix.
    return line.size() <= kMaxRequestBytes;
}

std::string EncodeStatusRequest() { return std::string(kVersionTag) + "\tstatus\n"; }

// The request is reset first, and the checks run in a fixed order. A malformed request thus
// returns the reason for its first bad field, and the fields parsed before it stay filled.
std::wstring ParseRequest(std::string_view bytes, ParsedRequest& request) {
    request = ParsedRequest();
    // This check runs before the newline search, so an over-long request is reported as too long,
    // not as unterminated.
    if (bytes.size() > kMaxRequestBytes) return L"request too long";
    const size_t newline = bytes.find('\n');
    if (newline == std::string_view::npos) return L"request not terminated";
    // Exactly one request is allowed, with nothing after its newline. "zvq1\tstatus\n" sent twice
    // is refused.
    if (newline + 1 != bytes.size()) return L"data after the request";
    const std::string_view line = bytes.substr(0, newline);
    // Eight fields at most, so any tab in the text stays in fields[7] and is later refused as a
    // control character.
    const std::vector<std::string_view> fields = SplitTabs(line, 8);
    if (fields[0] != kVersionTag) return L"unknown protocol";
    // A status request has exactly two fields. "zvq1\tstatus\tx" splits into three and is reported
    // as an unknown request.
    if (fields.size() == 2 && fields[1] == "status") {
        request.kind = RequestKind::Status;
        return std::wstring();
    }
    if (fields.size() != 8 || fields[1] != "search") return L"unknown request";

    QueryOptions& options = request.options;
    std::wstring name;
    if (!FromUtf8(fields[2], name) || !LookupModeName(name, options.mode)) return L"unknown mode";
    // "-" leaves SortNone in place. An empty sort field fails the lookup.
    if (fields[3] != "-") {
        if (!FromUtf8(fields[3], name) || !LookupSortName(name, options.sort)) return L"unknown sort order";
    }
    if (fields[4] != "all") {
        uint64_t limit = 0;
        if (!ParseDecimal(fields[4], 0xffffffffull, limit)) return L"bad limit";
        options.limit = static_cast<size_t>(limit);
    }
    if (fields[5] == "long") {
        options.longFormat = true;
    } else if (fields[5] != "short") {
        return L"bad format";
    }
    // The pinyin and filters flags are set independently. An unknown spelling sets neither, and is
    // then accepted only if it is "plain".
    if (fields[6] == "pinyin" || fields[6] == "pinyin,filters") options.pinyin = true;
    if (fields[6] == "filters" || fields[6] == "pinyin,filters") options.filters = true;
    if (!options.pinyin && !options.filters && fields[6] != "plain") return L"bad match";
    if (!FromUtf8(fields[7], options.text)) return L"text is not UTF-8";
    if (HasControlCharacter(options.text)) return L"control character in text";
    options.hasText = !options.text.empty();
    // A category or show-all with text but without filters is refused here.
    if (!ModeTakesText(options.mode, options.filters) && options.hasText) return L"a category takes no text";
    return std::wstring();
}

std::string EncodeAnswer(std::string_view output, std::string_view status) {
    // The sizes count UTF-8 bytes. For example, output "C:\\a\n" gives "ok\t5\t<status bytes>\n".
    std::string answer = "ok\t" + std::to_string(output.size()) + "\t" + std::to_string(status.size()) + "\n";
    answer += output;
    answer += status;
    return answer;
}

std::string EncodeError(const std::wstring& text) {
    const std::string bytes = Utf8(text);
    return "error\t" + std::to_string(bytes.size()) + "\n" + bytes;
}

bool ParseAnswerHeader(std::string_view header, bool& isError, uint64_t& outputBytes, uint64_t& statusBytes) {
    // A limit of four lets an extra field appear as a fourth entry, which the count checks below
    // refuse.
    const std::vector<std::string_view> fields = SplitTabs(header, 4);
    // Both sizes are zeroed on every call. isError is left untouched when the first field is
    // neither "ok" nor "error".
    outputBytes = statusBytes = 0;
    if (fields.size() == 3 && fields[0] == "ok") {
        isError = false;
        // Each announced size must be at most kMaxAnswerPartBytes (2^31), so
        // "ok\t4294967296000\t0" fails.
        return ParseDecimal(fields[1], kMaxAnswerPartBytes, outputBytes) &&
               ParseDecimal(fields[2], kMaxAnswerPartBytes, statusBytes);
    }
    if (fields.size() == 2 && fields[0] == "error") {
        isError = true;
        return ParseDecimal(fields[1], kMaxAnswerPartBytes, outputBytes);
    }
    return false;
}

}  // namespace QOR40Lib::Search
