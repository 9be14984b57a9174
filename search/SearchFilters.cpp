/*
 * Turns the search text into SearchTerms and tests items against them. SplitSearchTerms cuts the
 * text; ParseSearchTerms checks each plain term as a name pattern and sends each filter term by
 * its name to a value parser: extensions become upper-case lists, sizes inclusive KB ranges, dates
 * half-open ranges of UTC seconds built from day numbers and the clock's local midnights, folders
 * normalized paths, and regexes compiled objects. FilterCheck keeps only a reference to the parsed
 * terms, so they must outlive it, and the walk asks it about kinds, folders, stored sizes and
 * times, and names.
 */
#include "SearchFilters.h"

#include "NameListCase.h"

#include "PathUtil.h"
#include "TimeConv.h"
#include "UpperCase.h"

#include <algorithm>

namespace QOR40Lib::Search {

namespace {

using System::UpperCaseTable;

// 0x3000 is the ideographic space.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == 0x3000; }
bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Only A to Z are folded, so EqualsAsciiNoCase can match only when its second argument is already
// lower-case ASCII.
wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

bool EqualsAsciiNoCase(std::wstring_view text, std::wstring_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (Lower(text[i]) != lower[i]) return false;
    }
    return true;
}

// The value without the double quotes around it.
std::wstring_view Unquoted(std::wstring_view value) {
    // A quote at only one end stays; two quotes alone give an empty value.
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') return value.substr(1, value.size() - 2);
    return value;
}

std::wstring Upper(std::wstring_view text) {
    std::wstring upper(text.size(), L'\0');
    // Upper-cases with System::UpperCopy, which needs the UpperCaseTable the header asks for; the
    // length must fit in an int.
    System::UpperCopy(text.data(), upper.data(), static_cast<int>(text.size()));
    return upper;
}

// Pieces between ";" each lose one leading "." and are stored upper-cased, so "pdf;.doc" gives PDF
// and DOC. An empty piece, as in "pdf;" or an empty value, or one holding ".", "|", "\", "*", "?"
// or a quote, fails the whole term.
bool ParseExtensions(std::wstring_view value, std::vector<std::wstring>& out) {
    while (true) {
        const size_t end = value.find(L';');
        std::wstring_view one = value.substr(0, end);
        if (!one.empty() && one.front() == L'.') one.remove_prefix(1);
        if (one.empty() || one.find_first_of(L".|\\*?\"") != std::wstring_view::npos) return false;
        out.push_back(Upper(one));
        if (end == std::wstring_view::npos) return true;
        value.remove_prefix(end + 1);
    }
}

// A size: digits with an optional fraction, then b, kb, mb, gb or tb (or nothing: bytes), as
// whole KB rounded up.
bool ParseKb(std::wstring_view text, uint64_t& kb) {
    size_t at = 0;
    uint64_t whole = 0;
    while (at < text.size() && IsDigit(text[at])) {
        // Stops before a sixteenth digit so whole * 10 cannot overflow.
        if (whole > 100000000000000ull) return false;
        whole = whole * 10 + static_cast<uint64_t>(text[at++] - L'0');
    }
    if (at == 0) return false;
    uint64_t fraction = 0;
    uint64_t scale = 1;
    if (at < text.size() && text[at] == L'.') {
        ++at;
        const size_t start = at;
        while (at < text.size() && IsDigit(text[at])) {
            // At most six fraction digits count; later ones are read but dropped, so "1.1234567mb"
            // uses .123456.
            if (scale < 1000000) {
                fraction = fraction * 10 + static_cast<uint64_t>(text[at] - L'0');
                scale *= 10;
            }
            ++at;
        }
        if (at == start) return false;
    }
    const std::wstring_view unitText = text.substr(at);
    static constexpr std::pair<const wchar_t*, uint64_t> kUnits[] = {
        {L"", 1}, {L"b", 1}, {L"kb", 1ull << 10}, {L"mb", 1ull << 20}, {L"gb", 1ull << 30}, {L"tb", 1ull << 40}};
    uint64_t unit = 0;
    for (const auto& [name, bytes] : kUnits) {
        // An empty unit matches the first entry, meaning bytes; the match ignores case, so "MB"
        // works too.
        if (EqualsAsciiNoCase(unitText, name)) unit = bytes;
    }
    // Halving the limit leaves room to add the fraction part without overflow.
    if (unit == 0 || whole > UINT64_MAX / unit / 2) return false;
    // Example "1.5mb": 1 * 1,048,576 + 5 * 1,048,576 / 10 = 1,572,864 bytes, exactly 1536 KB; "10"
    // is 10 bytes, rounded up to 1 KB.
    const uint64_t bytes = whole * unit + fraction * unit / scale;
    kb = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    return true;
}

bool ParseSize(std::wstring_view value, KbRange& range) {
    // "1mb..20mb" gives 1024 to 20480 KB; a missing low end stays 0, a missing high end is
    // UINT64_MAX, and a low end above the high end fails.
    const size_t dots = value.find(L"..");
    uint64_t a = 0;
    uint64_t b = 0;
    if (dots != std::wstring_view::npos) {
        const std::wstring_view low = value.substr(0, dots);
        const std::wstring_view high = value.substr(dots + 2);
        if (low.empty() && high.empty()) return false;
        if (!low.empty() && !ParseKb(low, a)) return false;
        if (!high.empty() && !ParseKb(high, b)) return false;
        range.low = a;
        range.high = high.empty() ? UINT64_MAX : b;
        return range.low <= range.high;
    }
    // Two-character operators come first so ">=" is not read as ">" followed by "=".
    static constexpr const wchar_t* kOperators[] = {L">=", L"<=", L">", L"<", L"="};
    std::wstring_view op;
    for (const wchar_t* o : kOperators) {
        if (value.starts_with(o)) {
            op = o;
            break;
        }
    }
    // With no operator the whole value is the size and the last branch makes an exact match. The
    // range is a fresh default, so a one-sided operator keeps the other end open: ">10mb" is 10241
    // KB and up.
    if (!ParseKb(value.substr(op.size()), a)) return false;
    if (op == L">") {
        range.low = a + 1;
    } else if (op == L">=") {
        range.low = a;
    } else if (op == L"<") {
        // "<0" is refused because a - 1 would wrap; "<1kb" leaves high 0, so only empty files
        // pass.
        if (a == 0) return false;
        range.high = a - 1;
    } else if (op == L"<=") {
        range.high = a;
    } else {
        range.low = range.high = a;
    }
    return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
int64_t DayNumber(int64_t year, unsigned month, unsigned day) {
    // Counting years from March puts the leap day at a year's end. Worked: 1970-01-01 gives era 4,
    // yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

unsigned DaysInMonth(int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1 to 12; the callers check it first.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The local midnight that starts the day as seconds since 1970 UTC, under the clock's time
// zone (a second pass settles a day whose offset differs from the first guess's).
int64_t LocalMidnightUtc(int64_t day, const Cache::Clock& clock) {
    // Reads the day's midnight as if it were UTC, measures the zone offset at that guess and
    // subtracts it; at UTC+8 the first pass gives local - 28800 and the second keeps it.
    const int64_t local = day * 86400;
    int64_t utc = local;
    for (int pass = 0; pass < 2; ++pass) {
        const int64_t asLocal = System::FileTimeToSeconds(clock.UtcToLocal(System::SecondsToFileTime(utc)));
        utc = local - (asLocal - utc);
    }
    return utc;
}

// "YYYY", "YYYY-MM" or "YYYY-MM-DD" ("/" also separates): its first day and the day after its
// last, as day numbers.
bool ParseDatePeriod(std::wstring_view text, int64_t& first, int64_t& after) {
    unsigned parts[3] = {};
    size_t lengths[3] = {};
    size_t count = 0;
    size_t at = 0;
    while (count < 3) {
        const size_t start = at;
        unsigned value = 0;
        while (at < text.size() && IsDigit(text[at]) && at - start < 4) value = value * 10 + (text[at++] - L'0');
        lengths[count] = at - start;
        parts[count++] = value;
        if (at == text.size()) break;
        if (text[at] != L'-' && text[at] != L'/') return false;
        ++at;
        // A trailing separator, as in "2026-", is refused.
        if (at == text.size()) return false;
    }
    // The year must have exactly four digits and be at least 1601; text left after a third part
    // also fails.
    if (at != text.size() || lengths[0] != 4 || parts[0] < 1601) return false;
    const int64_t year = parts[0];
    if (count == 1) {
        first = DayNumber(year, 1, 1);
        after = DayNumber(year + 1, 1, 1);
        return true;
    }
    const unsigned month = parts[1];
    if (lengths[1] == 0 || lengths[1] > 2 || month < 1 || month > 12) return false;
    if (count == 2) {
        first = DayNumber(year, month, 1);
        // "2026-12" spans 31 days from its first, so after is the day number of 2027-01-01.
        after = first + DaysInMonth(year, month);
        return true;
    }
    const unsigned day = parts[2];
    // "2024-02-29" passes as 2024 is a leap year; "2025-02-29" fails.
    if (lengths[2] == 0 || lengths[2] > 2 || day < 1 || day > DaysInMonth(year, month)) return false;
    first = DayNumber(year, month, day);
    after = first + 1;
    return true;
}

bool ParseDates(std::wstring_view value, const Cache::Clock& clock, TimeRange& range) {
    int64_t first = 0;
    int64_t after = 0;
    const SYSTEMTIME now = clock.NowLocal();
    const int64_t today = DayNumber(now.wYear, now.wMonth, now.wDay);
    // Day 0 is a Thursday, so (today + 3) % 7 counts days since Monday: day 0 gives -3, which is
    // 1969-12-29.
    const int64_t monday = today - (today + 3) % 7;  // 1970-01-01 was a Thursday
    if (EqualsAsciiNoCase(value, L"today")) {
        first = today;
        after = today + 1;
    } else if (EqualsAsciiNoCase(value, L"yesterday")) {
        first = today - 1;
        after = today;
    } else if (EqualsAsciiNoCase(value, L"thisweek")) {
        first = monday;
        after = monday + 7;
    } else if (EqualsAsciiNoCase(value, L"lastweek")) {
        first = monday - 7;
        after = monday;
    } else if (const size_t dots = value.find(L".."); dots != std::wstring_view::npos) {
        const std::wstring_view low = value.substr(0, dots);
        const std::wstring_view high = value.substr(dots + 2);
        if (low.empty() && high.empty()) return false;
        int64_t unused = 0;
        // The INT32 values only let the order check pass when an end is left out; open ends become
        // INT64_MIN or INT64_MAX. "2026-01..2026-03" runs from 2026-01-01 to the start of
        // 2026-04-01, and "2026..2025" fails.
        first = INT32_MIN;
        after = INT32_MAX;
        if (!low.empty() && !ParseDatePeriod(low, first, unused)) return false;
        if (!high.empty() && !ParseDatePeriod(high, unused, after)) return false;
        if (first >= after) return false;
        range.from = low.empty() ? INT64_MIN : LocalMidnightUtc(first, clock);
        range.to = high.empty() ? INT64_MAX : LocalMidnightUtc(after, clock);
        return true;
    } else if (!ParseDatePeriod(value, first, after)) {
        return false;
    }
    range.from = LocalMidnightUtc(first, clock);
    range.to = LocalMidnightUtc(after, clock);
    return true;
}

bool ParseFolder(std::wstring_view value, std::wstring& folder) {
    // "C:" becomes "C:\", while "C:\x\" loses its final "\", so each folder has one spelling; a
    // drive root keeps its "\".
    if (value.size() < 2 || value.find_first_of(L"\"|*?") != std::wstring_view::npos) return false;
    folder.assign(value);
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
    if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    return true;
}

// Half-open: a time exactly at to belongs to the next period.
bool InRange(int64_t time, const TimeRange& range) { return time >= range.from && time < range.to; }

}  // namespace

std::vector<std::wstring_view> SplitSearchTerms(std::wstring_view text) {
    std::vector<std::wstring_view> terms;
    bool quoted = false;
    size_t start = 0;
    // Running i one past the end flushes the last term; quotes toggle the state and stay in the
    // term, so in:"T:\My Music" x gives two terms. Runs of blanks give no empty terms.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && (quoted || !IsBlank(text[i]))) {
            if (text[i] == L'"') quoted = !quoted;
            continue;
        }
        if (i > start) terms.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return terms;
}

bool IsFilterTerm(std::wstring_view term) {
    const size_t colon = term.find(L':');
    // A colon at index 0 or 1 makes no filter, so a path such as C:\x stays a name pattern.
    if (colon == std::wstring_view::npos || colon < 2) return false;
    return std::all_of(term.begin(), term.begin() + static_cast<std::ptrdiff_t>(colon), IsAsciiLetter);
}

bool ReadsAsTerms(std::wstring_view text) {
    const std::vector<std::wstring_view> terms = SplitSearchTerms(text);
    // A single plain term reads as one name pattern.
    return terms.size() > 1 || (terms.size() == 1 && IsFilterTerm(terms.front()));
}

bool SearchTerms::HasFilters() const {
    // Name patterns do not count as filters.
    return !extensions.empty() || !sizes.empty() || !modified.empty() || !created.empty() || !folders.empty() ||
           foldersOnly || filesOnly || !regexes.empty();
}

std::wstring FilterRefusal(std::wstring_view term) {
    return L"无效搜索标准：“" + std::wstring(term) + L"”。";
}

std::wstring RegexRefusal(std::wstring_view term, std::wstring_view error) {
    return L"无效正则表达式：“" + std::wstring(term) + L"”（" + std::wstring(error) + L"）。";
}

bool ParseSearchTerms(std::wstring_view text, const Cache::Clock& clock, SearchTerms& terms, std::wstring& refusal) {
    // Terms are reset first; on a refusal they stay filled up to the failing term.
    terms = SearchTerms{};
    for (std::wstring_view term : SplitSearchTerms(text)) {
        if (!IsFilterTerm(term)) {
            // A plain term is only checked here as a name pattern; its text is kept as typed.
            if (!ParseNamePattern(term, nullptr, nullptr)) {
                refusal = FilterRefusal(term);
                return false;
            }
            terms.names.emplace_back(term);
            continue;
        }
        // Only the first colon splits, so a value may hold colons, as in in:T:\x.
        const size_t colon = term.find(L':');
        const std::wstring_view name = term.substr(0, colon);
        const std::wstring_view value = Unquoted(term.substr(colon + 1));
        bool ok = false;
        if (EqualsAsciiNoCase(name, L"ext")) {
            ok = ParseExtensions(value, terms.extensions.emplace_back());
        } else if (EqualsAsciiNoCase(name, L"size")) {
            ok = ParseSize(value, terms.sizes.emplace_back());
        } else if (EqualsAsciiNoCase(name, L"dm")) {
            ok = ParseDates(value, clock, terms.modified.emplace_back());
        } else if (EqualsAsciiNoCase(name, L"dc")) {
            ok = ParseDates(value, clock, terms.created.emplace_back());
        } else if (EqualsAsciiNoCase(name, L"in")) {
            ok = ParseFolder(value, terms.folders.emplace_back());
        } else if (EqualsAsciiNoCase(name, L"folder")) {
            // folder: and file: take no value; a value makes ok false and the term is refused.
            ok = value.empty();
            terms.foldersOnly = true;
        } else if (EqualsAsciiNoCase(name, L"file")) {
            ok = value.empty();
            terms.filesOnly = true;
        } else if (EqualsAsciiNoCase(name, L"regex")) {
            if (value.empty()) {
                ok = false;
            } else {
                std::wstring error;
                auto regex = std::make_unique<NameRegex>();
                // A compile error is reported with its message; an empty regex gets the general
                // refusal.
                if (!regex->Compile(value, error)) {
                    refusal = RegexRefusal(term, error);
                    return false;
                }
                terms.regexes.push_back(std::move(regex));
                ok = true;
            }
        }
        // An unknown filter name leaves ok false, so it is refused too.
        if (!ok) {
            refusal = FilterRefusal(term);
            return false;
        }
    }
    return true;
}

bool FilterCheck::ExcludesKind(ItemKind kind) const {
    if (kind == ItemFolder) {
        // Folders carry no times, so any date term rules them out; with both folder: and file: no
        // item passes.
        return terms_.filesOnly || !terms_.modified.empty() || !terms_.created.empty();
    }
    return terms_.foldersOnly;
}

bool FilterCheck::ExcludesFolder(std::wstring_view path) const {
    for (const std::wstring& folder : terms_.folders) {
        // Every in: term must hold, so the item's folder must lie at or below each one.
        if (!System::PathUtil::IsSameOrBelow(path, folder)) return true;
    }
    return false;
}

bool FilterCheck::MayHoldBelow(std::wstring_view path) const {
    for (const std::wstring& folder : terms_.folders) {
        if (!System::PathUtil::IsSameOrBelow(path, folder) && !System::PathUtil::IsSameOrBelow(folder, path))
            return false;
    }
    return true;
}

bool FilterCheck::PassesEntry(ItemKind kind, uint32_t sizeKb, uint32_t modified, uint32_t created) const {
    if (ExcludesKind(kind)) return false;
    for (const KbRange& range : terms_.sizes) {
        // The stored uint32 KB is compared with both inclusive 64-bit bounds.
        if (sizeKb < range.low || sizeKb > range.high) return false;
    }
    // Folders skip the time ranges and pass only when no date term is given.
    if (kind == ItemFolder) return terms_.modified.empty() && terms_.created.empty();
    for (const TimeRange& range : terms_.modified) {
        if (!InRange(modified, range)) return false;
    }
    for (const TimeRange& range : terms_.created) {
        if (!InRange(created, range)) return false;
    }
    return true;
}

bool FilterCheck::PassesName(const void* name, size_t length) const {
    if (!terms_.extensions.empty()) {
        size_t dot = length;
        while (dot > 0 && StoredUnit(name, dot - 1) != L'.') --dot;
        // dot is the extension's first unit; no extension without a "." or after a final one.
        if (dot == 0 || dot == length) return false;
        // Example "Report.PDF": length 10, dot 7, extension length 3; each unit is mapped to upper
        // case and compared with "PDF". A name such as ".bashrc" has the extension "bashrc".
        const size_t extensionLength = length - dot;
        // Each ext: term must match, and one of its extensions is enough.
        for (const std::vector<std::wstring>& term : terms_.extensions) {
            const bool any = std::any_of(term.begin(), term.end(), [&](const std::wstring& extension) {
                if (extension.size() != extensionLength) return false;
                for (size_t i = 0; i < extensionLength; ++i) {
                    if (UpperCaseTable::Map(StoredUnit(name, dot + i)) != extension[i]) return false;
                }
                return true;
            });
            if (!any) return false;
        }
    }
    for (const std::unique_ptr<NameRegex>& regex : terms_.regexes) {
        // Every regex term must match the stored name.
        if (!regex->Matches(name, length)) return false;
    }
    return true;
}

}  // namespace QOR40Lib::Search
