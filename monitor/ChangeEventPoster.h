// Where change application posts the items it found added, modified, removed or renamed
// (the ChangeNotifier). Posting copies the strings and returns at once.
#pragma once

#include <windows.h>

#include <string_view>

namespace QOR40Lib::Monitor {

class ChangeEventPoster {
public:
    // The item's path is folder + "\" + name.
    virtual void PostAdded(std::wstring_view folder, std::wstring_view name, LONG attributes) = 0;
    virtual void PostModified(std::wstring_view path, LONG attributes) = 0;
    virtual void PostRemoved(std::wstring_view path, LONG attributes) = 0;
    virtual void PostRenamed(std::wstring_view oldPath, std::wstring_view newPath, LONG attributes) = 0;

protected:
    ~ChangeEventPoster() = default;
};

}  // namespace QOR40Lib::Monitor
