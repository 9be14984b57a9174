// Items dragged out of a list: the data object with their paths in the two forms that the
// shell and other programs read, the drop source that ends the drag, and the drag itself.
//
// Drag data (every request for a form gets a fresh copy in a block of fixed global memory):
//
//   CF_HDROP              offset  size  content
//                         0       20    DROPFILES: pFiles = 20, pt = (0, 0), fNC = 0, fWide = 1
//                         20      ...   each full path, zero-terminated UTF-16; one more zero
//
//   "Shell IDList Array"  offset  size  content
//   (CFSTR_SHELLIDLIST)   0       4     n, the number of items
//                         4       4     offset of the parent's identifier (the desktop: an
//                                       empty list, two zero bytes)
//                         8       4n    offset of each item's identifier
//                         ...           the identifiers, each absolute (relative to the desktop)
//
// Items are parsed from their paths without touching the disk. Main thread only, inside an
// OLE-initialised apartment.
#pragma once

#include "UniqueCom.h"

#include <windows.h>
#include <objidl.h>

#include <string>
#include <vector>

namespace QOR40Lib::Ui::Actions {

// The two blocks for paths. Raise "GetSimpleIDFromPath failed" when a path cannot be parsed.
std::vector<BYTE> HDropBlock(const std::vector<std::wstring>& paths);
std::vector<BYTE> IdListArrayBlock(const std::vector<std::wstring>& paths);
// The registered clipboard format "Shell IDList Array".
CLIPFORMAT IdListArrayFormat();

// A data object holding both blocks for paths (one reference, owned by the holder). Raises
// as the blocks do, or "GlobalAlloc failed.".
UniqueCom<IDataObject> CreateItemDataObject(const std::vector<std::wstring>& paths);
// The drop source of a drag started with the left or the right button: Esc or a press of the
// other button cancels, releasing the starting button drops.
UniqueCom<IDropSource> CreateItemDropSource(bool rightButton);

// Drags the items out (copy, move and link offered, with scrolling). Returns DoDragDrop's
// result; effect receives the effect the target performed.
HRESULT DragItemsOut(const std::vector<std::wstring>& paths, bool rightButton, DWORD& effect);

}  // namespace QOR40Lib::Ui::Actions
