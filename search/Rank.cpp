/*
 * Ranks a search hit from its folder class, kind, search mode, name length and extension, and file
 * size, in the order Rank.h lays out, the first rule that applies giving the result. Extension
 * weights come from a table turned at compile time into one integer per extension, so a lookup
 * compares integers rather than strings. ComputeRank finds the name's last dot, upper-cases an
 * extension of two to six characters and only then looks up its weight.
 */
#include "Rank.h"

#include "UpperCase.h"

#include <array>
#include <iterator>

namespace QOR40Lib::Search {

namespace {

struct Weight {
    std::wstring_view extension;
    RankWeight weight;
};

// The weights 22000 and 21900 are the only ones ComputeRank lowers for small files, so an entry
// that reuses one of these numbers gets that lowering too.
constexpr Weight kExtensionWeights[] = {
    {L"EXE", 19100}, {L"LNK", 400},   {L"CMD", 19000}, {L"CHM", 500},   {L"URL", 600},   {L"DOC", 19300},
    {L"XLS", 19300}, {L"PPT", 19300}, {L"MP3", 22000}, {L"WMA", 22000}, {L"APE", 22000}, {L"SHN", 22000},
    {L"OGG", 22000}, {L"MPG", 21900}, {L"MPEG", 21900}, {L"M2V", 21900}, {L"M2P", 21900}, {L"AVI", 21900},
    {L"ASF", 21900}, {L"WMV", 21900}, {L"DIVX", 21900}, {L"MOV", 21900}, {L"RM", 21900},  {L"RV", 21900},
    {L"WAV", 19200}, {L"PSD", 18100}, {L"PSP", 18100}, {L"JPG", 18000}, {L"TIF", 18000}, {L"BMP", 17900},
    {L"GIF", 17800}, {L"PNG", 17800}, {L"ICO", 17700}, {L"MSC", 16000}, {L"RAR", 15100}, {L"ZIP", 15000},
    {L"ACE", 14900}, {L"CAB", 14800}, {L"PF", 47},
};

// Extensions of two to six characters are upper-cased and looked up; only those up to kMaxListed
// can match.
constexpr size_t kMaxExtension = 6;

// The listed extensions have at most four characters: each is compared as the one integer its
// characters make, sixteen bits each. Names hold no NUL, so texts of different lengths never
// make the same integer.
constexpr size_t kMaxListed = 4;

constexpr uint64_t Packed(std::wstring_view text) {
    uint64_t v = 0;
    // Each character takes sixteen bits, most significant first: "RM" packs to 0x524D and "EXE" to
    // 0x004500580045; four characters fill all 64 bits.
    for (wchar_t c : text) v = (v << 16) | static_cast<uint16_t>(c);
    return v;
}

struct PackedWeight {
    uint64_t extension;
    RankWeight weight;
};

constexpr auto kPackedWeights = [] {
    std::array<PackedWeight, std::size(kExtensionWeights)> packed{};
    for (size_t i = 0; i < packed.size(); ++i) {
        // The throw makes the initializer no constant expression, so a listed extension longer
        // than kMaxListed stops the build instead of packing wrongly.
        if (kExtensionWeights[i].extension.size() > kMaxListed) throw "extension longer than kMaxListed";
        packed[i] = {Packed(kExtensionWeights[i].extension), kExtensionWeights[i].weight};
    }
    return packed;
}();

}  // namespace

RankWeight ExtensionWeight(std::wstring_view upperExtension) {
    // A fifth character would shift the first one out of the 64 bits and could equal a listed
    // value, so longer texts, like empty ones, get 0 at once.
    if (upperExtension.empty() || upperExtension.size() > kMaxListed) return 0;
    const uint64_t packed = Packed(upperExtension);
    for (const PackedWeight& w : kPackedWeights)
        if (w.extension == packed) return w.weight;
    return 0;
}

RankWeight ComputeRank(RankWeight folderClass, ItemKind kind, SearchMode mode, size_t patternLength, bool hasStar,
                       const wchar_t* name, size_t nameLength, uint32_t sizeKB) {
    // A folder counts its class less one, so a folder in class 49 ranks from 48; class 0 stays 0
    // because it must not wrap.
    const RankWeight c = (kind == ItemFolder && folderClass != 0) ? folderClass - 1 : folderClass;
    // For pattern CALC, the file "calc" in class 49 gives 49 + 29000 = 29049; a "*" in the pattern
    // always skips this rule.
    if (nameLength == patternLength && !hasStar) return c + (kind == ItemFile ? 29000 : 19400);

    size_t dot = nameLength;
    // Searches backwards, so the last dot counts: in "CALC.EXE-1234.pf" the extension is "pf".
    for (size_t i = nameLength; i-- > 0;) {
        if (name[i] == L'.') {
            dot = i;
            break;
        }
    }
    const size_t extensionLength = dot < nameLength ? nameLength - dot - 1 : 0;
    wchar_t upper[kMaxExtension + 1] = {};
    if (extensionLength >= 2 && extensionLength <= kMaxExtension)
        System::UpperCopy(name + dot + 1, upper, static_cast<int>(extensionLength));
    // An extension longer than six characters becomes an empty view; one of zero or one character
    // is never looked up because of the check before the weight lookup.
    const std::wstring_view extension(upper, extensionLength <= kMaxExtension ? extensionLength : 0);

    // The name is the pattern plus four characters, as with ".exe" or ".lnk": pattern NOTEPAD (7)
    // and "notepad.exe" (11) give 27900; other modes never get this bonus.
    if (kind == ItemFile && mode == ModeCustom && nameLength == patternLength + 4) {
        if (extension == L"LNK") return c + 28000;
        if (extension == L"EXE") return c + 27900;
    }
    // A nonzero class outweighs the extension entirely: a class 49 file "calculator.mp3" ranks 49.
    if (c != 0) return c;
    if (kind == ItemFolder) return 101;
    if (extensionLength < 2 || extensionLength > kMaxExtension) return 100;
    RankWeight weight = ExtensionWeight(extension);
    if (weight == 0) return 100;
    // A music weight drops to 21000 up to 200 KB and a video weight to 20900 up to 300 KB: an mp3
    // of 200 KB ranks 21000, one of 4096 KB 22000.
    if (weight == 22000 && sizeKB <= 200) weight = 21000;
    if (weight == 21900 && sizeKB <= 300) weight = 20900;
    return weight;
}

}  // namespace QOR40Lib::Search
