/*
 * Builds the status text for a result set: the item count, elapsed seconds, total size, and what
 * was searched or shown. Numbers follow the user's locale. The format is read from the locale
 * once, on first use, and GroupedNumber passes fixed-point text through GetNumberFormatW with that
 * format. The size and status functions all build on GroupedNumber.
 */
#include "ResultStatus.h"

#include "Exception.h"


namespace QOR40Lib::Search {

namespace {

std::wstring LocaleText(LCTYPE type) {
    // A locale string longer than 15 characters makes GetLocaleInfoW fail, and the result is then
    // empty.
    wchar_t buffer[16] = {};
    const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 16);
    return n > 0 ? std::wstring(buffer) : std::wstring();
}

UINT LocaleNumber(LCTYPE type) {
    DWORD value = 0;
    // With LOCALE_RETURN_NUMBER the DWORD is written into the buffer, whose length is given in
    // wchar_t units (2 here). On failure the value stays 0.
    GetLocaleInfoW(LOCALE_USER_DEFAULT, type | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&value),
                   sizeof(value) / sizeof(wchar_t));
    return value;
}

// The user's default number format, read once.
struct UserNumberFormat {
    UserNumberFormat() {
        // "3;0" becomes 3, "3;2;0" becomes 32: the digits of the groups without the final 0.
        for (wchar_t c : LocaleText(LOCALE_SGROUPING)) {
            if (c >= L'1' && c <= L'9') grouping = grouping * 10 + static_cast<UINT>(c - L'0');
        }
        decimal = LocaleText(LOCALE_SDECIMAL);
        thousand = LocaleText(LOCALE_STHOUSAND);
        leadingZero = LocaleNumber(LOCALE_ILZERO);
        negativeOrder = LocaleNumber(LOCALE_INEGNUMBER);
    }

    UINT grouping = 0;
    std::wstring decimal;
    std::wstring thousand;
    UINT leadingZero = 1;
    UINT negativeOrder = 1;
};

const UserNumberFormat& Format() {
    // Built on the first call only, so locale changes made later while the program runs are not
    // seen.
    static const UserNumberFormat format;
    return format;
}

const wchar_t* CategoryName(SearchMode kind) {
    switch (kind) {
        case ModeShowAll: return L"全部";
        case ModeMusic: return L"音乐";
        case ModeVideo: return L"视频";
        case ModePictures: return L"图片";
        case ModePrograms: return L"程序";
        case ModeDocuments: return L"文档";
        case ModeDownloads: return L"下载";
        default: return L"";
    }
}

}  // namespace

std::wstring GroupedNumber(double value, int decimals) {
    const UserNumberFormat& f = Format();
    NUMBERFMTW format{};
    format.NumDigits = static_cast<UINT>(decimals);
    format.LeadingZero = f.leadingZero;
    format.Grouping = f.grouping;
    format.lpDecimalSep = const_cast<LPWSTR>(f.decimal.c_str());
    format.lpThousandSep = const_cast<LPWSTR>(f.thousand.c_str());
    format.NegativeOrder = f.negativeOrder;
    // GetNumberFormatW takes a number string, so the value is first printed with decimals digits.
    // If the call fails or the 64-character buffer is too small, that plain text is returned.
    const std::wstring plain = System::Format(L"%.*f", decimals, value);
    wchar_t buffer[64];
    const int n = GetNumberFormatW(LOCALE_USER_DEFAULT, 0, plain.c_str(), &format, buffer, 64);
    return n > 0 ? std::wstring(buffer) : plain;
}

std::wstring KilobyteText(uint64_t bytes) {
    // A file of 1 to 1023 bytes occupies 1 KB, as the cache stores it; only an empty file is 0 KB.
    const uint64_t kilobytes = bytes > 0 && bytes < 1024 ? 1 : bytes / 1024;
    return GroupedNumber(static_cast<double>(kilobytes), 0) + L" KB";
}

std::wstring AdaptiveSizeText(uint64_t bytes) {
    const double b = static_cast<double>(bytes);
    // The thresholds are decimal while the divisions are binary. For example, 5,000,000 bytes
    // gives 5000000 / 1048576 = 4.77 MB.
    if (bytes <= 1000000) return KilobyteText(bytes);
    if (bytes <= 1000000000) return GroupedNumber(b / 1024 / 1024, 2) + L" MB";
    return GroupedNumber(b / 1024 / 1048576, 2) + L" GB";
}

namespace {

std::wstring SizePart(const ResultSet& set) {
    // totalSize is in KB and wraps at 32 bits. It is widened before the multiply by 1024 so the
    // product does not overflow.
    if (set.Count() > 0 && set.kind != ModePrograms && set.kind != ModeDownloads)
        return L" (" + AdaptiveSizeText(static_cast<uint64_t>(set.totalSize) * 1024) + L"). ";
    return L".";
}

std::wstring Description(const ResultSet& set, std::wstring_view locationText) {
    if (set.kind == ModeFolderBrowse) return L"显示 " + std::wstring(locationText);
    return set.kind == ModeCustom ? L"搜索 " + set.text : L"显示 " + std::wstring(CategoryName(set.kind));
}

std::wstring FoundWithoutTime(const ResultSet& set, std::wstring_view locationText) {
    const std::wstring countText = GroupedNumber(static_cast<double>(set.Count()), 0);
    return System::Format(L"%ls 项目%ls 找到%ls %ls", countText.c_str(), L"", SizePart(set).c_str(),
                          Description(set, locationText).c_str());
}

}  // namespace

std::wstring ResultStatusText(const ResultSet& set, std::wstring_view locationText) {
    const double seconds = set.elapsed / 1000.0;
    const size_t count = set.Count();
    // An empty folder browse whose folder was found still gets its description. Every other empty
    // result gives only the zero count and the time.
    if (count == 0 && !(set.kind == ModeFolderBrowse && set.folderFound))
        return System::Format(L"找到 0 项目,用时 %0.2f秒.", seconds);
    if (set.kind == ModeFolderBrowse) return FoundWithoutTime(set, locationText);
    const std::wstring countText = GroupedNumber(static_cast<double>(count), 0);
    return System::Format(L"找到 %ls 项目%ls,用时%0.2f秒%ls %ls", countText.c_str(), L"", seconds,
                          SizePart(set).c_str(), Description(set, locationText).c_str());
}

// Uses FoundWithoutTime for every kind, so no elapsed time appears.
std::wstring ChangedSetStatusText(const ResultSet& set, std::wstring_view locationText) {
    return FoundWithoutTime(set, locationText);
}

}  // namespace QOR40Lib::Search
