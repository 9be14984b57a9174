/*
 * Maps a search mode to the fixed list of upper-case extensions that defines its category, and to
 * the blocked-folder region that mode consults. Both are plain switches over SearchMode, with a
 * fallback for every other mode.
 */
#include "Categories.h"

namespace QOR40Lib::Search {

namespace {

constexpr std::wstring_view kMusic[] = {L".MP3", L".WMA", L".APE", L".SHN", L".OGG", L".WAV"};
constexpr std::wstring_view kVideo[] = {L".MPG", L".MPEG", L".M2V", L".M2P", L".AVI", L".ASF",
                                        L".WMV", L".DIVX", L".MOV", L".RM",  L".RV"};
constexpr std::wstring_view kPictures[] = {L".PSD", L".PSP", L".JPG", L".TIF", L".BMP", L".GIF", L".PNG"};
constexpr std::wstring_view kPrograms[] = {L".LNK", L".EXE", L".MSC"};
constexpr std::wstring_view kDocuments[] = {L".DOC", L".XLS", L".PPT", L".HTM", L".TXT", L".HTML", L".PDF"};
// Downloads has its own five archive extensions plus every video extension, every music one except
// .WAV, and .EXE and .PDF: 23 in all, so one name can belong to several categories.
constexpr std::wstring_view kDownloads[] = {L".ZIP", L".TGZ", L".GZ",  L".EXE", L".RAR", L".PAR", L".MP3", L".WMA",
                                            L".APE", L".SHN", L".OGG", L".MPG", L".MPEG", L".M2V", L".M2P", L".AVI",
                                            L".ASF", L".WMV", L".DIVX", L".MOV", L".RM", L".RV", L".PDF"};

}  // namespace

std::span<const std::wstring_view> CategoryExtensions(SearchMode mode) {
    switch (mode) {
        case ModeMusic: return kMusic;
        case ModeVideo: return kVideo;
        case ModePictures: return kPictures;
        case ModePrograms: return kPrograms;
        case ModeDocuments: return kDocuments;
        case ModeDownloads: return kDownloads;
        // Modes without a list, such as custom and show-all, get an empty span, so a caller
        // iterating it tests no extension.
        default: return {};
    }
}

UserData::BlockRegion RegionOfMode(SearchMode mode) {
    switch (mode) {
        case ModeCustom: return UserData::BlockCustomSearch;
        case ModeMusic: return UserData::BlockMusic;
        case ModeVideo: return UserData::BlockVideo;
        case ModePictures: return UserData::BlockPictures;
        case ModePrograms: return UserData::BlockPrograms;
        case ModeDocuments: return UserData::BlockDocuments;
        case ModeDownloads: return UserData::BlockDownloads;
        default: return UserData::BlockAllRegions;
    }
}

}  // namespace QOR40Lib::Search
