/*
 * Wraps a WM_DROPFILES handle so that DragFinish runs exactly once, when the owner goes; the
 * handle is read for the dropped paths and the drop point, and a window can also empty its queue
 * of pending drops.
 */
#include "DroppedFiles.h"

namespace QOR40Lib::Ui {

DroppedFiles::~DroppedFiles() {
    if (drop_) DragFinish(drop_);
}

std::vector<std::wstring> DroppedFiles::Paths() const {
    std::vector<std::wstring> paths;
    if (!drop_) return paths;
    // An index of 0xFFFFFFFF asks for the number of files rather than a name.
    const UINT count = DragQueryFileW(drop_, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // With no buffer, the call returns the name's length without its terminating null.
        const UINT length = DragQueryFileW(drop_, i, nullptr, 0);
        std::wstring path(length, L'\0');
        // The +1 counts the terminating null, which lands in the string's own terminator slot.
        // Names that are empty, or that copy back at a different length, are left out.
        if (length == 0 || DragQueryFileW(drop_, i, path.data(), length + 1) != length) continue;
        paths.push_back(std::move(path));
    }
    return paths;
}

POINT DroppedFiles::Point() const {
    POINT point{};
    if (drop_) DragQueryPoint(drop_, &point);
    return point;
}

int DiscardPendingDrops(HWND window) {
    int discarded = 0;
    MSG message;
    while (PeekMessageW(&message, window, WM_DROPFILES, WM_DROPFILES, PM_REMOVE)) {
        // Each removed message's handle is wrapped for this loop pass only, so DragFinish runs
        // before the next message is taken.
        DroppedFiles release(reinterpret_cast<HDROP>(message.wParam));
        ++discarded;
    }
    return discarded;
}

}  // namespace QOR40Lib::Ui
