/*
 * Turns typed search text into a match kind and the pattern text between its anchors: a quote at
 * either end pins the name's start or end, a star at an end frees it, and inner stars and "?" stay
 * in the text as wildcards. PrepareNamePattern wraps the parse, adds ModeCustom's dot rule and
 * records which wildcards remain.
 */
#include "NamePattern.h"

namespace QOR40Lib::Search {

// Rejects quotes away from the ends, "|", "**", "*?", "?*", a quote next to an end star, and empty
// text. Then "\"report" is begins-with "report", "*.txt" ends-with ".txt", and "a*b" contains,
// keeping its star. A lone quote or star writes kind and empty text, then returns false; either
// output may be null.
bool ParseNamePattern(std::wstring_view text, NameKind* kind, std::wstring* pattern) {
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = text[i];
        const wchar_t next = i + 1 < n ? text[i + 1] : L'\0';
        if (c == L'"' && i != 0 && i + 1 != n) return false;
        if (c == L'*' && (next == L'?' || next == L'*')) return false;
        if (c == L'?' && next == L'*') return false;
        if (c == L'|') return false;
    }
    if (n >= 2 && text[0] == L'"' && text[1] == L'*') return false;
    if (n >= 2 && text[n - 2] == L'*' && text[n - 1] == L'"') return false;
    if (n == 0) return false;

    const wchar_t first = text[0];
    const wchar_t last = text[n - 1];
    NameKind k = NameContains;
    std::wstring_view p = text;
    if (first == L'"' && last == L'"') {
        k = NameExact;
        p = n >= 2 ? text.substr(1, n - 2) : std::wstring_view();
    } else if (first == L'*' && last == L'*') {
        k = NameContains;
        p = n >= 2 ? text.substr(1, n - 2) : std::wstring_view();
    } else if (first == L'"' || last == L'*') {
        k = NameBeginsWith;
        if (first == L'"') p.remove_prefix(1);
        if (last == L'*') p.remove_suffix(1);
    } else if (last == L'"' || first == L'*') {
        k = NameEndsWith;
        if (first == L'*') p.remove_prefix(1);
        if (last == L'"') p.remove_suffix(1);
    }
    if (kind) *kind = k;
    if (pattern) pattern->assign(p);
    return !p.empty();
}

bool PrepareNamePattern(std::wstring_view matchText, SearchMode mode, NamePattern& out) {
    // out is reset first, so a failed parse leaves a default pattern. In ModeCustom, an ends-with
    // text whose first dot is its last unit loses it and sets noDot: "*read." becomes "read", and
    // "*." becomes empty text yet still returns true.
    out = NamePattern{};
    if (!ParseNamePattern(matchText, &out.kind, &out.text)) return false;
    if (mode == ModeCustom && out.kind == NameEndsWith && out.text.find(L'.') == out.text.size() - 1) {
        out.text.pop_back();
        out.noDot = true;
    }
    out.hasStar = out.text.find(L'*') != std::wstring::npos;
    out.hasWildcard = out.hasStar || out.text.find(L'?') != std::wstring::npos;
    return true;
}

}  // namespace QOR40Lib::Search
