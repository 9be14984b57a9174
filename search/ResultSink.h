// Where the search thread delivers each finished ResultSet.
#pragma once

#include "ResultSet.h"

#include <windows.h>

#include <memory>

namespace QOR40Lib::Search {

// Posted to the main window with the set in wParam; the window owns the set from then on.
constexpr UINT UM_SEARCHRESULTS = WM_USER + 202;

class ResultSink {
public:
    // Called on the search thread; takes the set. Must not wait for the receiver.
    virtual void DeliverResults(std::unique_ptr<ResultSet> set) = 0;

protected:
    ~ResultSink() = default;
};

// Posts each set to a window as UM_SEARCHRESULTS. A set that cannot be posted (the window is
// gone) is freed.
class WindowResultSink : public ResultSink {
public:
    explicit WindowResultSink(HWND window) : window_(window) {}
    void DeliverResults(std::unique_ptr<ResultSet> set) override;

private:
    HWND window_;
};

}  // namespace QOR40Lib::Search
