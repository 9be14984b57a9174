// The search text with search filters (an option, off by default): the text is split into
// terms at blanks outside double quotes, and every term must hold. A term "name:value" whose
// name has two or more letters is a filter; any other term is a name pattern (NamePattern.h).
//
//   ext:pdf;doc       the name's extension (after its last ".") is one of these; case ignored
//   size:>10mb        the stored size compared in whole KB: >, >=, <, <=, = or none (equal), or
//   size:1mb..20mb    a range with both ends included; units b (or none), kb, mb, gb, tb (1024);
//                     decimals allowed. A bound is rounded up to whole KB as a file's size is
//                     (1 to 1024 bytes count 1 KB), so "size:<1kb" finds only empty files.
//                     Folders are compared by their folder size.
//   dm:2026-12        modified in that local year, month or day (YYYY, YYYY-MM, YYYY-MM-DD), or
//   dm:A..B           from the start of A to the end of B (either end may be left out), or
//   dm:today          today, yesterday, thisweek, lastweek (weeks start on Monday); folders
//                     have no times and never match a date filter
//   dc:...            the same for the creation time
//   in:T:\文档        items whose folder is this folder or lies below it
//   folder: / file:   only folders / only files (no value)
//   regex:PATTERN     the name matches the regular expression (NameRegex.h)
//
// A value may be written in double quotes (in:"T:\My Music"); the quotes are not part of it.
#pragma once

#include "NamePattern.h"
#include "NameRegex.h"
#include "Rank.h"

#include "Clock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Search {

// The terms of a text: cut at blanks (space, tab, ideographic space) outside double quotes.
std::vector<std::wstring_view> SplitSearchTerms(std::wstring_view text);

// Whether the term is a filter (two or more ASCII letters, then ":").
bool IsFilterTerm(std::wstring_view term);

// Whether a text is read term by term: it has more than one term, or one filter. Any other text
// is one name pattern, read as without search filters.
bool ReadsAsTerms(std::wstring_view text);

struct KbRange {
    uint64_t low = 0;  // both included
    uint64_t high = UINT64_MAX;
};

struct TimeRange {
    int64_t from = 0;  // seconds since 1970 UTC, [from, to)
    int64_t to = 0;
};

struct SearchTerms {
    std::vector<std::wstring> names;                    // the name-pattern terms as typed
    std::vector<std::vector<std::wstring>> extensions;  // per ext: term, upper case, no dot
    std::vector<KbRange> sizes;
    std::vector<TimeRange> modified;
    std::vector<TimeRange> created;
    std::vector<std::wstring> folders;  // in: paths without a trailing "\" (a drive root keeps it)
    bool foldersOnly = false;
    bool filesOnly = false;
    std::vector<std::unique_ptr<NameRegex>> regexes;

    bool HasFilters() const;
};

// Parses a text into terms; the clock gives today and the local time zone for dates. False
// with refusal set to the status text naming the first term that cannot be parsed. Needs the
// UpperCaseTable.
bool ParseSearchTerms(std::wstring_view text, const Cache::Clock& clock, SearchTerms& terms, std::wstring& refusal);

// The status texts of refused terms.
std::wstring FilterRefusal(std::wstring_view term);
std::wstring RegexRefusal(std::wstring_view term, std::wstring_view error);

// The tests of every term but the name patterns, as the walk runs them on one item.
class FilterCheck {
public:
    explicit FilterCheck(const SearchTerms& terms) : terms_(terms) {}

    // Whether no item of this kind can pass.
    bool ExcludesKind(ItemKind kind) const;
    // Whether no item of the folder at path can pass; whether an item below it may.
    bool ExcludesFolder(std::wstring_view path) const;
    bool MayHoldBelow(std::wstring_view path) const;
    // size, modified and created as stored (folders: their folder size; no times).
    bool PassesEntry(ItemKind kind, uint32_t sizeKb, uint32_t modified, uint32_t created) const;
    // The extension and regular-expression terms over a stored name (any byte address).
    bool PassesName(const void* name, size_t length) const;
    bool LimitsFolders() const { return !terms_.folders.empty(); }

private:
    const SearchTerms& terms_;
};

}  // namespace QOR40Lib::Search
