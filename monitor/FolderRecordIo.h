// Small helpers of change application for reading and writing folder records.
#pragma once

#include "DbNodeCursor.h"
#include "QORDb2.h"

#include "Object.h"

#include <string>
#include <string_view>
#include <vector>

namespace QOR40Lib::Monitor {

// A read-write cursor connected to a database for one scope.
class ConnectedCursor {
public:
    explicit ConnectedCursor(DB::QORDb2& database);
    ConnectedCursor(const ConnectedCursor&) = delete;
    ConnectedCursor& operator=(const ConnectedCursor&) = delete;
    ~ConnectedCursor() { cursor_->Disconnect(); }

    DB::DbNodeCursor& operator*() { return *cursor_; }
    DB::DbNodeCursor* operator->() { return cursor_.Get(); }

private:
    System::ObjectPtr<DB::DbNodeCursor> cursor_;
};

// Copies the folder record of the node ("d"); an empty node gives an empty text. A record
// that is not well formed raises the DbException 0x30025 (the volume's index is damaged).
void ReadFolderRecord(DB::DbNodeCursor& cursor, DWORD node, std::wstring& text);
// Replaces the node's record.
void WriteFolderRecord(DB::DbNodeCursor& cursor, DWORD node, const std::vector<wchar_t>& record);
// A new empty folder node (no record yet); returns its id.
DWORD InsertEmptyFolderNode(DB::DbNodeCursor& cursor);

// Compares two names by their upper-cased code units (UpperCopy order): <0, 0, >0.
int CompareUpper(std::wstring_view a, std::wstring_view b);
// folder + "\" + name; a drive root keeps its single backslash.
std::wstring JoinPath(std::wstring_view folder, std::wstring_view name);

}  // namespace QOR40Lib::Monitor
