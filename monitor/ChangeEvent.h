// Item-level change events that change application posts and the user interface receives.
#pragma once

#include <windows.h>

#include <string>

namespace QOR40Lib::Monitor {

enum ChangeKind : BYTE {
    ChangeAdded = 1,
    ChangeModified = 2,
    ChangeRemoved = 3,
    ChangeRenamed = 4,
};

// Attributes of a folder event; file events carry 0 or the file's attributes.
constexpr LONG kFolderAttributes = FILE_ATTRIBUTE_DIRECTORY;

// One queued event. path is the full path (the old one for a rename); newPath is set for
// ChangeRenamed only. Both strings belong to the notifier's heap.
struct ChangeEvent {
    ChangeKind kind;
    wchar_t* path;
    wchar_t* newPath;
    LONG attributes;
};

// Receives the events that concern the user, on the notifier's thread. Every call returns
// kListenerBusy when the listener cannot take the event now and wants the same call again
// (the notifier retries once a second), anything else when it took the event.
class ChangeListener {
public:
    virtual ~ChangeListener() = default;
    // data: the item's find record as the file system reports it, name in its stored case.
    virtual LONG FileAdded(const std::wstring& path, const WIN32_FIND_DATAW& data) = 0;
    virtual LONG FileModified(const std::wstring& path, const WIN32_FIND_DATAW& data) = 0;
    virtual LONG FileRemoved(const std::wstring& path, LONG attributes) = 0;
    virtual LONG FileRenamed(const std::wstring& oldPath, const std::wstring& newPath,
                             LONG attributes) = 0;
};

constexpr LONG kListenerBusy = 1;

}  // namespace QOR40Lib::Monitor
