/*
 * Turns a ResultSet, a selection or a byte count into the texts of the status bar, the rows and
 * the tips, formatted with a NumberFormat. NumberFormat::User reads the user's locale once through
 * GetLocaleInfoW and keeps it in a function-local static. Every other function takes a format, so
 * callers and tests can pass their own. Numbers go through GroupedNumber, which prints the value
 * with a fixed number of digits and lets GetNumberFormatW add the separators. The status functions
 * put together count, time, size part and description.
 */
#include "ResultStatus.h"

#include "Exception.h"

namespace QOR40Lib::Ui {

namespace {

// Gives an empty string when the call fails or the value does not fit the 16 characters, so the
// callers keep their defaults.
std::wstring LocaleText(LCTYPE type) {
    wchar_t buffer[16] = {};
    const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 16);
    return n > 0 ? std::wstring(buffer) : std::wstring();
}

UINT LocaleNumber(LCTYPE type, UINT fallback) {
    DWORD value = 0;
    // With LOCALE_RETURN_NUMBER the value is written as a DWORD, but the buffer length is counted
    // in wchar_t, so the DWORD counts as two; a failed call gives the fallback.
    if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, type | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&value),
                        sizeof(value) / sizeof(wchar_t))) {
        return fallback;
    }
    return value;
}

NumberFormat ReadUserFormat() {
    NumberFormat f;
    const std::wstring grouping = LocaleText(LOCALE_SGROUPING);
    // An empty grouping text leaves the default of 3.
    if (!grouping.empty()) {
        // "3;0" becomes 3, "3;2;0" becomes 32: the digits of the groups without the final 0.
        f.grouping = 0;
        for (wchar_t c : grouping) {
            if (c >= L'1' && c <= L'9') f.grouping = f.grouping * 10 + static_cast<UINT>(c - L'0');
        }
    }
    // An empty decimal separator keeps ".", while the thousand separator is taken as read, even
    // when empty.
    if (const std::wstring decimal = LocaleText(LOCALE_SDECIMAL); !decimal.empty()) f.decimal = decimal;
    f.thousand = LocaleText(LOCALE_STHOUSAND);
    f.leadingZero = LocaleNumber(LOCALE_ILZERO, 1);
    f.negativeOrder = LocaleNumber(LOCALE_INEGNUMBER, 1);
    return f;
}

// Custom searches and folder browses are never passed here, because Description words them itself;
// any such kind would get an empty name.
const wchar_t* CategoryName(Search::SearchMode kind) {
    switch (kind) {
        case Search::ModeShowAll: return L"全部";
        case Search::ModeMusic: return L"音乐";
        case Search::ModeVideo: return L"视频";
        case Search::ModePictures: return L"图片";
        case Search::ModePrograms: return L"程序";
        case Search::ModeDocuments: return L"文档";
        case Search::ModeDownloads: return L"下载";
        default: return L"";
    }
}

}  // namespace

const NumberFormat& NumberFormat::User() {
    // Read on the first call only; C++ runs the initialisation of a function-local static once,
    // even when several threads call at the same time.
    static const NumberFormat format = ReadUserFormat();
    return format;
}

std::wstring GroupedNumber(double value, int decimals, const NumberFormat& f) {
    NUMBERFMTW format{};
    format.NumDigits = static_cast<UINT>(decimals);
    format.LeadingZero = f.leadingZero;
    format.Grouping = f.grouping;
    format.lpDecimalSep = const_cast<LPWSTR>(f.decimal.c_str());
    format.lpThousandSep = const_cast<LPWSTR>(f.thousand.c_str());
    format.NegativeOrder = f.negativeOrder;
    // GetNumberFormatW wants a plain number with "." and no separators, so the value is printed
    // first: 1234567.5 with 2 digits becomes "1234567.50", then "1.234.567,50" with the German
    // test format. If the call fails, the plain text is returned.
    const std::wstring plain = System::Format(L"%.*f", decimals, value);
    wchar_t buffer[64];
    const int n = GetNumberFormatW(LOCALE_USER_DEFAULT, 0, plain.c_str(), &format, buffer, 64);
    return n > 0 ? std::wstring(buffer) : plain;
}

std::wstring KilobyteText(uint64_t bytes, const NumberFormat& format) {
    // A file of 1 to 1023 bytes occupies 1 KB, as the cache stores it; only an empty file is 0 KB.
    const uint64_t kilobytes = bytes > 0 && bytes < 1024 ? 1 : bytes / 1024;
    return GroupedNumber(static_cast<double>(kilobytes), 0, format) + L" KB";
}

std::wstring AdaptiveSizeText(uint64_t bytes, const NumberFormat& format) {
    const double b = static_cast<double>(bytes);
    // The limits are decimal, but the divisors are powers of two: 1,000,001 bytes gives 0.95 MB,
    // and 1,000,000,001 bytes gives 0.93 GB.
    if (bytes <= 1000000) return KilobyteText(bytes, format);
    if (bytes <= 1000000000) return GroupedNumber(b / 1024 / 1024, 2, format) + L" MB";
    return GroupedNumber(b / 1024 / 1048576, 2, format) + L" GB";
}

namespace {

std::wstring SizePart(const Search::ResultSet& set, const NumberFormat& format) {
    // totalSize counts KB, hence the factor 1024: 900 becomes 921,600 bytes, which is shown as
    // "900 KB".
    if (set.Count() > 0 && set.kind != Search::ModePrograms && set.kind != Search::ModeDownloads)
        return L" (" + AdaptiveSizeText(static_cast<uint64_t>(set.totalSize) * 1024, format) + L"). ";
    return L".";
}

std::wstring Description(const Search::ResultSet& set, std::wstring_view locationText) {
    if (set.kind == Search::ModeFolderBrowse) return L"显示 " + std::wstring(locationText);
    return set.kind == Search::ModeCustom ? L"搜索 " + set.text : L"显示 " + std::wstring(CategoryName(set.kind));
}

std::wstring FoundWithoutTime(const Search::ResultSet& set, std::wstring_view locationText, const NumberFormat& format) {
    const std::wstring countText = GroupedNumber(static_cast<double>(set.Count()), 0, format);
    return System::Format(L"%ls 项目%ls 找到%ls %ls", countText.c_str(), L"", SizePart(set, format).c_str(),
                          Description(set, locationText).c_str());
}

}  // namespace

std::wstring ResultStatusText(const Search::ResultSet& set, std::wstring_view locationText, const NumberFormat& format) {
    // elapsed counts milliseconds: 1234 is shown as 1.23.
    const double seconds = set.elapsed / 1000.0;
    const size_t count = set.Count();
    // A folder browse whose folder exists takes the form without a time even with no items;
    // searches and missing folders with no items get the zero form.
    if (count == 0 && !(set.kind == Search::ModeFolderBrowse && set.folderFound))
        return System::Format(L"找到 0 项目,用时 %0.2f秒.", seconds);
    if (set.kind == Search::ModeFolderBrowse) return FoundWithoutTime(set, locationText, format);
    const std::wstring countText = GroupedNumber(static_cast<double>(count), 0, format);
    return System::Format(L"找到 %ls 项目%ls,用时%0.2f秒%ls %ls", countText.c_str(), L"", seconds,
                          SizePart(set, format).c_str(), Description(set, locationText).c_str());
}

std::wstring ChangedSetStatusText(const Search::ResultSet& set, std::wstring_view locationText,
                                  const NumberFormat& format) {
    return FoundWithoutTime(set, locationText, format);
}

// The set's own text serves as the location text.
std::wstring ResultStatusLine(const Search::ResultSet& set) { return ResultStatusText(set, set.text) + L"\n"; }

std::wstring SelectionStatusText(size_t count, uint64_t totalKB, const NumberFormat& format) {
    // totalKB is turned into bytes for the adaptive format: 1465 KB is 1,500,160 bytes, shown as
    // "1.43 MB".
    return System::Format(L"%ls 项目已选定 (%ls)。", GroupedNumber(static_cast<double>(count), 0, format).c_str(),
                          AdaptiveSizeText(totalKB * 1024, format).c_str());
}

}  // namespace QOR40Lib::Ui
