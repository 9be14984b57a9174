/*
 * Lookups over two constant tables: the view modes in toolbar order and the sort orders in menu
 * order. Mode lookups go by position in the table, so the table order, not the enum values,
 * decides how Ctrl+Tab cycles. A mode missing from the table raises in ViewModeIndex, and through
 * it in ViewModeOf and NextViewMode.
 */
#include "ViewModes.h"

#include "Exception.h"

namespace QOR40Lib::Ui {

// The rows' order differs from the enum values: ModeShowAll is 3 but sits last, at index 7.
const ViewModeInfo kViewModes[kViewModeCount] = {
    {ModeSearch, 172, Search::ModeCustom, L"搜索一个文件和文件夹", nullptr, L"搜索"},
    {ModeMusic, 173, Search::ModeMusic, L"浏览音乐文件", L"音乐", L"音乐"},
    {ModeVideo, 174, Search::ModeVideo, L"浏览视频文件", L"视频", L"视频"},
    {ModePictures, 175, Search::ModePictures, L"浏览图片", nullptr, L"图片"},
    {ModePrograms, 176, Search::ModePrograms, L"浏览程序", L"程序", L"程序"},
    {ModeDocuments, 177, Search::ModeDocuments, L"浏览文档", nullptr, L"文档"},
    {ModeDownloads, 178, Search::ModeDownloads, L"浏览下载的文件", L"下载", L"下载"},
    {ModeShowAll, 171, Search::ModeShowAll, L"浏览所有文件和文件夹", L"全部显示", L"全部显示"},
};

const SortOrderInfo kSortOrders[kSortOrderCount] = {
    {Search::SortRank, L"按等级"},       {Search::SortName, L"按名称"},     {Search::SortLocation, L"按位置"},
    {Search::SortSize, L"按大小"},       {Search::SortNewest, L"按最新时间"}, {Search::SortCreated, L"按创建时间"},
    {Search::SortModified, L"按修改时间"}, {Search::SortType, L"按类型"},     {Search::SortRandom, L"按随机顺序"},
};

// Examples: 0 or 9 give ModeSearch, and 3 gives ModeShowAll.
ViewMode ValidViewMode(int stored) {
    return stored >= 1 && stored <= kViewModeCount ? static_cast<ViewMode>(stored) : ModeSearch;
}

int ViewModeIndex(ViewMode mode) {
    for (int i = 0; i < kViewModeCount; ++i) {
        if (kViewModes[i].mode == mode) return i;
    }
    // Reached only for a value that no row holds.
    QOR_RAISE(System::ModuleUi, new System::Exception(L"ViewModeIndex: no such mode.", 0));
}

const ViewModeInfo& ViewModeOf(ViewMode mode) { return kViewModes[ViewModeIndex(mode)]; }

// A linear scan; a command that no row holds gives nullptr.
const ViewModeInfo* ViewModeOfCommand(UINT command) {
    for (const ViewModeInfo& info : kViewModes) {
        if (info.command == command) return &info;
    }
    return nullptr;
}

ViewMode NextViewMode(ViewMode mode, bool backwards) {
    const int index = ViewModeIndex(mode);
    // Backwards adds count - 1 rather than subtracting 1, so the sum never goes negative.
    // ModeSearch (index 0) backwards gives 7, which is ModeShowAll; ModeShowAll forwards gives 8 %
    // 8 = 0, which is ModeSearch.
    const int next = (index + (backwards ? kViewModeCount - 1 : 1)) % kViewModeCount;
    return kViewModes[next].mode;
}

bool IsSortCommand(UINT command) {
    // The bound i + 1 < count leaves out the last row, the random order, so only the eight menu
    // orders count.
    for (int i = 0; i + 1 < kSortOrderCount; ++i) {
        if (static_cast<UINT>(kSortOrders[i].order) == command) return true;
    }
    return false;
}

std::wstring ResultsHeaderText(int16_t order, bool setWithItemsShown) {
    if (setWithItemsShown) {
        for (const SortOrderInfo& info : kSortOrders) {
            // An order found in no row, or no set with items shown, falls through to the plain
            // header.
            if (info.order == order) return std::wstring(L"排列 ") + info.headerName;
        }
    }
    return L"搜索结果";
}

const SortRefusal* RefuseSort(int16_t order, Search::SearchMode shownKind) {
    // Static, so the returned pointers stay valid after the call returns.
    static const SortRefusal kFolderBrowse{L"等级不可用于文件夹浏览。\r\n请尝试一个不同的排列类型。", L"等级不可用"};
    static const SortRefusal kShowAll{L"等级不可用于显示所有搜索。\r\n请尝试一个不同的排列类型。", L"等级不可用"};
    if (order != Search::SortRank) return nullptr;
    if (shownKind == Search::ModeFolderBrowse) return &kFolderBrowse;
    if (shownKind == Search::ModeShowAll) return &kShowAll;
    return nullptr;
}

bool KeepsListPosition(ViewMode mode) {
    // This is every mode except ModeSearch and ModeShowAll.
    return mode == ModeMusic || mode == ModeVideo || mode == ModePictures || mode == ModePrograms ||
           mode == ModeDocuments || mode == ModeDownloads;
}

}  // namespace QOR40Lib::Ui
