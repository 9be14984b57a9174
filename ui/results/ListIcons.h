// The icons the three lists paint: the system small image list, the three placeholders, the
// shared per-extension cache, and the requests to the icon worker for what is not known yet.
//
// An item's icon, looked up at display time:
//   - a folder, or a file whose extension is EXE, LNK or ICO (per-item kinds): its own cached
//     index when it has one; else the placeholder (folder; application for ".EXE"; document)
//     and one per-item request;
//   - any other file: the extension cache; on a miss the document icon and one per-extension
//     request for that extension.
// An item's own slot holds kIconUnknown, kIconPending (asked, not answered) or an index. An
// answer with a negative index is stored as the placeholder, so a failed lookup is not asked
// again.
//
// Main thread only.
#pragma once

#include "IconWorker.h"
#include "ItemRef.h"

#include <commctrl.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace QOR40Lib::Ui {

inline constexpr int kIconUnknown = -1;
inline constexpr int kIconPending = -3;

// Which lookup an item needs (per-item for folders and EXE, LNK, ICO files).
IconRequestKind IconKindOf(std::wstring_view name, bool isFolder);
// The extension of a name (after its last ".", when a character follows), upper-cased.
std::wstring UpperExtension(std::wstring_view name);
// Whether the name ends in ".lnk" (case ignored): a shortcut, shown without its extension and
// with the shortcut overlay.
bool IsShortcutName(std::wstring_view name);

class ListIcons {
public:
    // Reads the system small image list and the placeholders. Raises "SHGetFileInfo failed."
    // when the shell has no image list.
    void Load();
    void SetRequests(IconRequests* requests) { requests_ = requests; }
    IconRequests* Requests() const { return requests_; }

    HIMAGELIST Images() const { return images_; }
    int Document() const { return document_; }
    int Application() const { return application_; }
    int Folder() const { return folder_; }
    int PlaceholderOf(std::wstring_view name, bool isFolder) const;

    // The icon to paint now for the item on row `row` of list `list`; slot is the item's own
    // cached index, changed to kIconPending when a per-item request goes out.
    int IconFor(int list, int row, const UserData::ItemRef& item, int& slot);

    // Stores a per-extension answer in the cache (true: rows of that extension are to be
    // redrawn) or, for a skipped one, forgets that it was asked.
    bool StoreExtension(const IconResult& result);
    // The index a per-item answer leaves in the item's slot: the answer, the placeholder for a
    // failed lookup, kIconUnknown for a skipped one (asked again when painted).
    int ItemSlotValue(const IconResult& result, std::wstring_view name, bool isFolder) const;

private:
    IconRequests* requests_ = nullptr;
    HIMAGELIST images_ = nullptr;
    int document_ = 0;
    int application_ = 0;
    int folder_ = 0;
    std::unordered_map<std::wstring, int> extensions_;
    std::unordered_set<std::wstring> pendingExtensions_;
};

}  // namespace QOR40Lib::Ui
