/*
 * Fills the shared upper-case table once and maps texts through it, with a table-free path that
 * gives the same results and a locale comparison for equal-length texts. Build must finish before
 * UpperCopy or UpperCased read the table.
 */
#include "UpperCase.h"

#include <cwchar>

namespace QOR40Lib::System {

namespace {

// One table entry: the code unit mapped on its own, or itself when the mapping fails.
wchar_t LocaleUpper(wchar_t in) {
    wchar_t out = in;
    // Any result other than exactly one unit, a failure included, keeps the unit unchanged.
    if (LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, &in, 1, &out, 1) != 1) out = in;
    return out;
}

}  // namespace

wchar_t UpperCaseTable::table_[65536];
volatile LONG UpperCaseTable::built_ = 0;

void UpperCaseTable::Build() {
    for (unsigned c = 0; c < 0xFFFF; ++c) table_[c] = LocaleUpper(static_cast<wchar_t>(c));
    table_[0xFFFF] = 0;
    InterlockedExchange(&built_, 1);
}

bool UpperCaseTable::IsBuilt() { return built_ != 0; }

void UpperCopy(const wchar_t* source, wchar_t* destination, int length) {
    if (length < 0) length = static_cast<int>(wcslen(source));
    const wchar_t* table = UpperCaseTable::Table();
    destination[length] = 0;
    // Each source unit is read before its destination unit is written, which lets the copy run in
    // place; the cast to unsigned short keeps the index within 0 to 0xFFFF.
    for (int i = 0; i < length; ++i) destination[i] = table[static_cast<unsigned short>(source[i])];
}

std::wstring UpperCased(std::wstring_view text) {
    std::wstring upper(text.size(), L'\0');
    const wchar_t* table = UpperCaseTable::Table();
    for (size_t i = 0; i < text.size(); ++i) upper[i] = table[static_cast<unsigned short>(text[i])];
    return upper;
}

std::wstring UpperCasedWithoutTable(std::wstring_view text) {
    std::wstring upper(text.size(), L'\0');
    // 0xFFFF becomes 0 here as well, matching the table's last entry.
    for (size_t i = 0; i < text.size(); ++i) upper[i] = text[i] == 0xFFFF ? L'\0' : LocaleUpper(text[i]);
    return upper;
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    // Texts of unequal length return false without calling CompareStringW.
    return a.size() == b.size() &&
           CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace QOR40Lib::System
