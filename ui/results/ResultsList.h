// The results list (control 202): an owner-data list view over the shown ResultSet.
//
// This first form shows the name, location and size columns; the row painting, icons, views,
// selection summary and the UpItem of the full list build on this class. Main thread only: the
// main window owns the list object and hands it every set it shows.
#pragma once

#include "ResultSet.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>

namespace QOR40Lib::Ui {

class ResultsList {
public:
    static constexpr int kControlId = 202;

    // Creates the list view as a child of parent with the list's styles, extended styles and
    // columns; raises "CreateWindowEx failed." when it cannot.
    void Create(HWND parent);
    HWND Handle() const { return hwnd_; }

    // Takes the set and shows it from its first row; the list's item cache is reset.
    void Show(std::unique_ptr<Search::ResultSet> set);
    // Forgets the shown set and empties the list.
    void Clear();
    Search::ResultSet* Shown() const { return set_.get(); }
    bool HasItems() const { return set_ && set_->Count() > 0; }

    // Re-sets the item count after the shown set was re-sorted, keeping `focusIndex` focused
    // and selected (or the first row when it is out of range).
    void Refill(size_t focusIndex);
    // The index of the focused row, or -1.
    int FocusedIndex() const;

    // The first column's header text.
    void SetHeaderText(const std::wstring& text);
    // Answers the list's own notifications (display info); false when it is not one of them.
    bool OnNotify(NMHDR* header, LRESULT& result);

private:
    void DisplayInfo(NMLVDISPINFOW& info);

    HWND hwnd_ = nullptr;
    std::unique_ptr<Search::ResultSet> set_;
    std::wstring textBuffer_;  // the text handed out last: the list copies it before asking again
};

}  // namespace QOR40Lib::Ui
