// A drop that the shell handed to a window with WM_DROPFILES. The handle is the receiver's to
// release (DragFinish) whatever it does with the drop, a discarded one included: this owner
// releases it when it goes.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace QOR40Lib::Ui {

class DroppedFiles {
public:
    explicit DroppedFiles(HDROP drop) : drop_(drop) {}
    ~DroppedFiles();
    DroppedFiles(const DroppedFiles&) = delete;
    DroppedFiles& operator=(const DroppedFiles&) = delete;

    // The dropped paths, in the order the drop lists them.
    std::vector<std::wstring> Paths() const;
    // The drop point in the client coordinates of the window it was dropped on.
    POINT Point() const;

private:
    HDROP drop_;
};

// Takes every WM_DROPFILES still waiting in this thread's queue for window out of the queue and
// releases its handle. Returns how many there were.
int DiscardPendingDrops(HWND window);

}  // namespace QOR40Lib::Ui
