/*
 * Joins item paths and connects a cursor for the duration of one scope.
 */
#include "FolderRecordIo.h"

namespace QOR40Lib::Monitor {

ConnectedCursor::ConnectedCursor(DB::QORDb2& database) : cursor_(new DB::DbNodeCursor(DB::DbAccessReadWrite)) {
    cursor_->Connect(&database);
}

std::wstring JoinPath(std::wstring_view folder, std::wstring_view name) {
    std::wstring path(folder);
    // A trailing backslash, as on "C:\", is not doubled.
    if (path.empty() || path.back() != L'\\') path += L'\\';
    path.append(name);
    return path;
}

}  // namespace QOR40Lib::Monitor
