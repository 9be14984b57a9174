// Small helpers of change application: a cursor for one scope, and joined paths.
#pragma once

#include "DbNodeCursor.h"
#include "QORDb2.h"

#include "Object.h"

#include <string>
#include <string_view>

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

// folder + "\" + name; a drive root keeps its single backslash.
std::wstring JoinPath(std::wstring_view folder, std::wstring_view name);

}  // namespace QOR40Lib::Monitor
