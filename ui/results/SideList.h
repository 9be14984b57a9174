// The two side lists: the search monitor (control 203) and the favourites (control 204).
//
// Each is an owner-data list view with one column and no header over its model (Part of the
// user's lists), shown in reverse order: row i is entry count - 1 - i, so the newest entry is
// row 0. The search monitor shows at most its 100 newest entries; the favourites show every
// record, pinned ones in the bold list font. Nothing is copied into the control: the rows'
// texts and icons are handed out on request (display info).
//
// Refill: after its model changed, a list is refilled with the redraw switched off; the view is
// kept by the rules of SideListRules.h, the focused and the selected entries are found again by
// their identity (name and folder), and the list's generation moves on, so that an icon
// resolved for the old rows never lands on a shifted row.
//
// Main thread only. The models are changed under the user lists' lock; the list reads them on
// the main thread, which is their only writer.
#pragma once

#include "IconWorker.h"
#include "ListIcons.h"
#include "SideListRules.h"

#include "ItemRef.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::UserData {
class Favourites;
class MonitorList;
}  // namespace QOR40Lib::UserData

namespace QOR40Lib::Ui {

// The rows a side list shows of its model, in reverse order.
class SideListSource {
public:
    virtual size_t Rows() const = 0;
    // The entry of a row (below Rows()), borrowed from the model.
    virtual UserData::ItemRef ItemOfRow(size_t row) const = 0;
    // The icon index cached in the entry (-1: none yet).
    virtual int32_t& IconOfRow(size_t row) = 0;
    virtual bool IsPinnedRow(size_t row) const = 0;
    // The row of the entry with this name and folder, or -1 when it is not shown.
    virtual int RowOf(std::wstring_view name, std::wstring_view folder) const = 0;

protected:
    ~SideListSource() = default;
};

class FavouritesRows final : public SideListSource {
public:
    explicit FavouritesRows(UserData::Favourites& list) : list_(list) {}
    size_t Rows() const override;
    UserData::ItemRef ItemOfRow(size_t row) const override;
    int32_t& IconOfRow(size_t row) override;
    bool IsPinnedRow(size_t row) const override;
    int RowOf(std::wstring_view name, std::wstring_view folder) const override;
    // The record index of a row and the row of a record index (the same mapping both ways).
    int RecordOfRow(int row) const;

private:
    UserData::Favourites& list_;
};

class MonitorRows final : public SideListSource {
public:
    explicit MonitorRows(UserData::MonitorList& list) : list_(list) {}
    size_t Rows() const override;
    UserData::ItemRef ItemOfRow(size_t row) const override;
    int32_t& IconOfRow(size_t row) override;
    bool IsPinnedRow(size_t) const override { return false; }
    int RowOf(std::wstring_view name, std::wstring_view folder) const override;
    // The entry index of a row.
    size_t EntryOfRow(size_t row) const;

private:
    UserData::MonitorList& list_;
};

class SideList {
public:
    static constexpr int kMonitorId = 203;
    static constexpr int kFavouritesId = 204;

    // What a refill needs to know of the view before the model changes.
    struct Snapshot {
        RememberedView view;
        std::wstring focusName;
        std::wstring focusFolder;
        std::vector<std::pair<std::wstring, std::wstring>> selected;  // name, folder
    };

    SideList(int id, SideListSource& source) : id_(id), source_(source) {}
    SideList(const SideList&) = delete;
    SideList& operator=(const SideList&) = delete;

    // Takes the created list view (its column is the caller's): shares the system small image
    // list of icons with it and asks for the shortcut overlay through display info. icons (the
    // three lists' placeholders, extension cache and requests to the icon worker) must outlive
    // the list.
    void Attach(HWND list, ListIcons& icons);
    HWND Handle() const { return hwnd_; }
    int Id() const { return id_; }
    // The list's icon generation (the icon worker's, when icons has its requests).
    DWORD Generation() const;
    SideListSource& Source() { return source_; }

    // The font of pinned rows (favourites); not owned. nullptr: no bold rows.
    void SetBoldFont(HFONT bold) { boldFont_ = bold; }
    // The font of the empty-list hint; not owned. nullptr: the list's own font.
    void SetHintFont(HFONT font) { hintFont_ = font; }
    // Shows hint while the list has no rows (instead of the empty list). nullptr: no hint.
    void SetEmptyHint(const wchar_t* hint) { emptyHint_ = hint; }
    void SetKnownFolders(const UserData::ShellFolderNames* known) { known_ = known; }

    // The view before a change of the model.
    Snapshot TakeSnapshot() const;
    // Refills the list after its model changed, keeping the view by options (ViewKeepOption).
    // The redraw is off meanwhile and the rows are not repainted one by one.
    void Refill(const Snapshot& before, unsigned options);
    // Sets the row count again and repaints every row, selecting nothing (the first fill, a
    // cleared list).
    void Reset();
    // Focuses and selects row alone and scrolls it to the middle of the page unless it lies
    // between 25 % and 75 % of the page already.
    void ShowRow(int row);

    std::vector<int> SelectedRows() const;
    int FocusedRow() const;
    int TopRow() const;
    int RowsPerPage() const;

    // WM_NOTIFY of the list: display info, info tips, type-ahead, custom draw (bold pinned
    // rows), refused label editing. False when the notification is not one of them.
    bool OnNotify(NMHDR& header, LRESULT& result);
    // WM_PAINT of the list: paints the hint while the list has no rows. False when the list
    // paints itself.
    bool PaintEmptyHint();
    // A per-item answer of the icon worker for this list: stores it in the row's entry (a
    // failed lookup: the placeholder; a skipped one: asked again when painted) and redraws the
    // row. False when the list's generation moved on or the row is gone.
    bool StoreIcon(const IconResult& result);
    // Timer 2: visible shortcut rows that still show their placeholder are asked for again on
    // the 2nd, 5th and 10th tick after they appeared.
    void RetryShortcutIcons();

private:
    void NewGeneration();
    void SetCount(int count, DWORD flags);
    void OnInfoTip(NMLVGETINFOTIPW& tip);
    int OnFindItem(const NMLVFINDITEMW& find);
    void ScrollToTop(int top);
    void SelectRows(const Snapshot& before);

    const int id_;
    SideListSource& source_;
    HWND hwnd_ = nullptr;
    DWORD ownGeneration_ = 1;  // the generation while icons has no requests (tests)
    ListIcons* icons_ = nullptr;
    HFONT boldFont_ = nullptr;
    HFONT hintFont_ = nullptr;
    const wchar_t* emptyHint_ = nullptr;
    const UserData::ShellFolderNames* known_ = nullptr;
    std::wstring textBuffer_;  // the text handed out last: the list copies it before asking again
    std::wstring findBuffer_;  // the name of the row type-ahead looks at
    std::map<std::wstring, int> shortcutTicks_;  // upper-cased full path -> ticks on the page
};

}  // namespace QOR40Lib::Ui
