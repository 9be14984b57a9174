// The 65536-entry upper-case map of the user's default locale, through which the cache and the
// search compare names without regard to case. Built once at start-up; read-only afterwards,
// so any thread may use it once Build has returned.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace QOR40Lib::System {

class UpperCaseTable {
public:
    // Maps every code unit 0 to 0xFFFE on its own with LCMapStringW; entry 0xFFFF stays 0.
    static void Build();
    static bool IsBuilt();
    static wchar_t Map(wchar_t c) { return table_[static_cast<unsigned short>(c)]; }
    static const wchar_t* Table() { return table_; }

private:
    static wchar_t table_[65536];
    static volatile LONG built_;
};

// Writes destination[length] = 0 first, then maps each code unit of source into destination.
// length -1 means up to source's terminating zero. destination may equal source.
void UpperCopy(const wchar_t* source, wchar_t* destination, int length);
// The text mapped through the table.
std::wstring UpperCased(std::wstring_view text);
// What UpperCased returns once the table is built, computed unit by unit without it: for a
// process that upper-cases a few short texts and would spend more building the table (65,535
// mappings) than using it.
std::wstring UpperCasedWithoutTable(std::wstring_view text);

// The one comparison of names and paths without regard to case outside the table: the
// platform's locale-aware comparison (user default locale, case ignored) of texts of equal
// length.
bool EqualNoCase(std::wstring_view a, std::wstring_view b);

}  // namespace QOR40Lib::System
