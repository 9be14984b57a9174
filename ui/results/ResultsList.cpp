#include "ResultsList.h"

#include "ResultStatus.h"

#include "Exception.h"

#include <shellapi.h>

namespace QOR40Lib::Ui {

namespace {

struct Column {
    const wchar_t* title;
    int width;
    int format;
};
constexpr Column kColumns[] = {
    {L"搜索结果", 220, LVCFMT_LEFT},
    {L"位置", 260, LVCFMT_LEFT},
    {L"大小", 90, LVCFMT_RIGHT},
};

}  // namespace

void ResultsList::Create(HWND parent) {
    constexpr DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_REPORT |
                            LVS_OWNERDATA | LVS_EDITLABELS | LVS_SHAREIMAGELISTS | LVS_SHOWSELALWAYS;
    hwnd_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", style, 0, 0, 0, 0, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlId)),
                            GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"CreateWindowEx failed.");
    DragAcceptFiles(hwnd_, TRUE);
    ListView_SetExtendedListViewStyle(hwnd_, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = const_cast<wchar_t*>(kColumns[i].title);
        column.cx = kColumns[i].width;
        column.fmt = kColumns[i].format;
        if (ListView_InsertColumn(hwnd_, i, &column) < 0) {
            QOR_RAISE_LAST_ERROR(System::ModuleUi, L"ListView InsertColumn failed.");
        }
    }
}

void ResultsList::Show(std::unique_ptr<Search::ResultSet> set) {
    set_ = std::move(set);
    Refill(0);
}

void ResultsList::Clear() {
    set_.reset();
    if (hwnd_) ListView_SetItemCountEx(hwnd_, 0, 0);
}

void ResultsList::Refill(size_t focusIndex) {
    const size_t count = set_ ? set_->Count() : 0;
    if (!ListView_SetItemCountEx(hwnd_, static_cast<int>(count), 0)) {
        QOR_RAISE_LAST_ERROR(System::ModuleUi, L"ListView SetItemCountEx failed.");
    }
    ListView_SetItemState(hwnd_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (count == 0) return;
    const int row = static_cast<int>(focusIndex < count ? focusIndex : 0);
    ListView_SetItemState(hwnd_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(hwnd_, row, FALSE);
}

int ResultsList::FocusedIndex() const {
    return ListView_GetNextItem(hwnd_, -1, LVNI_FOCUSED);
}

void ResultsList::SetHeaderText(const std::wstring& text) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = const_cast<wchar_t*>(text.c_str());
    ListView_SetColumn(hwnd_, 0, &column);
}

bool ResultsList::OnNotify(NMHDR* header, LRESULT& result) {
    if (header->code == LVN_GETDISPINFOW) {
        DisplayInfo(*reinterpret_cast<NMLVDISPINFOW*>(header));
        result = 0;
        return true;
    }
    return false;
}

void ResultsList::DisplayInfo(NMLVDISPINFOW& info) {
    LVITEMW& item = info.item;
    if (!(item.mask & LVIF_TEXT) || !set_ || item.iItem < 0 || static_cast<size_t>(item.iItem) >= set_->Count()) {
        return;
    }
    const Search::ResultItem& result = *set_->At(static_cast<size_t>(item.iItem));
    switch (item.iSubItem) {
    case 0:
        textBuffer_.assign(result.name, result.nameLength);
        break;
    case 1:
        textBuffer_ = result.folder;
        break;
    default:
        textBuffer_ = Search::GroupedNumber(result.size, 0) + L" KB";
        break;
    }
    item.pszText = const_cast<wchar_t*>(textBuffer_.c_str());
}

}  // namespace QOR40Lib::Ui
