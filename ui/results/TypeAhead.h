// Type-ahead in the three lists (the list view's find-item request): the row whose display
// name begins with the typed text.
//
// The typed text T is compared, ignoring case in the user's locale, with each row's name from
// the start row to the end, then (when wrapping is asked for and the start row is not 0) from
// row 0 to the start row. A row matches when its name and T agree over the shorter of the two
// lengths and its name is longer than the best match so far; a match at least as long as T is
// returned at once. Matches shorter than T are returned only when a partial match was asked for.
//
// Window-free; the caller supplies the names.
#pragma once

#include <functional>
#include <string_view>

namespace QOR40Lib::Ui {

struct TypeAheadQuery {
    std::wstring_view typed;
    int start = 0;         // first row to look at
    bool wrap = false;     // go on from row 0 up to the start row
    bool partial = false;  // a name shorter than the typed text may be the answer
};

// The matching row, or -1. nameOf(row) gives the display name of rows 0 to count - 1.
int FindTypedRow(const TypeAheadQuery& query, int count, const std::function<std::wstring_view(int)>& nameOf);

}  // namespace QOR40Lib::Ui
