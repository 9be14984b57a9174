// The options block: the window and mode state kept in "options.db" in the data folder.
//
// The file is exactly 5411 bytes, no header, no checksum; integers little-endian, packed:
//
//   offset size  field                                                        default
//   0      4     fixed-disk refresh interval, seconds (older copy)            0
//   4      4     network refresh interval, seconds (older copy)               0
//   8      16    refresh time of day, SYSTEMTIME (older copy)                 zero
//   24     2     reserved                                                     0
//   26     4     format version                                               5
//   30     1     window placement saved                                       0
//   31     8     window left, top, width, height (signed 16-bit each; left    0
//                and top in screen pixels, width and height in 96-DPI units)
//   39     1     window maximised                                             0
//   40     4     last mode (1 to 8; anything else reads as 1)                 0
//   44     56    14 x i32 top visible row, mode m at 40 + 4m (m 1..14)        0
//   100    4     float: search-monitor band height, % of the side panel       40.0
//   104    4     float: results list width, % of the client width             65.0
//   108    1     detailed view while a folder browse is shown                 0
//   109    15    detailed view, mode m at 109 + m (m 0..14)                   1 (mode 6: 0)
//   124    54    4 toolbar bands x (id u32, width u32 in 96-DPI units, new    0
//                row u8), 18 zero
//   178    5200  10 x 260 UTF-16 focused path, mode m at 178 + 520(m - 1)     empty
//   5378   1     toolbar locked                                               1
//   5379   30    15 x u16 result order: folder browse at 5379, mode m at
//                5379 + 2m (m 1..14); a menu command number, 0 for none       0
//   5409   1     show the running-in-background notice                        1
//   5410   1     show the refreshing notice                                   1
//
// Mode numbers outside the ranges above are a programming error and raise an Exception.
// Not safe for concurrent use: the main thread owns the block.
#pragma once

#include <windows.h>

#include <array>
#include <string>

namespace QOR40Lib::UserData {

struct WindowPlacementOption {
    bool saved = false;
    SHORT left = 0;
    SHORT top = 0;
    SHORT width = 0;
    SHORT height = 0;
    bool maximised = false;
};

struct ToolbarBandOption {
    DWORD id = 0;
    DWORD width = 0;
    bool newRow = false;
};

class OptionsBlock {
public:
    static constexpr DWORD kSize = 5411;
    static constexpr DWORD kCurrentVersion = 5;
    static constexpr int kBandCount = 4;
    static constexpr int kPathLength = 260;

    OptionsBlock() { SetDefaults(); }

    void SetDefaults();

    BYTE* Bytes() { return bytes_.data(); }
    const BYTE* Bytes() const { return bytes_.data(); }

    DWORD FixedDiskIntervalCopy() const;
    void SetFixedDiskIntervalCopy(DWORD seconds);
    DWORD NetDriveIntervalCopy() const;
    void SetNetDriveIntervalCopy(DWORD seconds);
    SYSTEMTIME ScheduleCopy() const;
    void SetScheduleCopy(const SYSTEMTIME& time);
    DWORD Version() const;
    void SetVersion(DWORD version);

    WindowPlacementOption WindowPlacement() const;
    void SetWindowPlacement(const WindowPlacementOption& placement);
    // The stored mode when it is 1 to 8, else 1.
    int LastMode() const;
    void SetLastMode(int mode);
    // Mode 1 to 14.
    LONG TopRow(int mode) const;
    void SetTopRow(int mode, LONG row);
    float MonitorBandPercent() const;
    void SetMonitorBandPercent(float percent);
    float ResultsWidthPercent() const;
    void SetResultsWidthPercent(float percent);
    bool FolderBrowseDetailed() const;
    void SetFolderBrowseDetailed(bool detailed);
    // Mode 0 to 14.
    bool DetailedView(int mode) const;
    void SetDetailedView(int mode, bool detailed);
    // No band is saved when the first band's id is 0.
    bool HasToolbarBands() const;
    std::array<ToolbarBandOption, kBandCount> ToolbarBands() const;
    void SetToolbarBands(const std::array<ToolbarBandOption, kBandCount>& bands);
    // Mode 1 to 10; at most 259 characters are kept.
    std::wstring FocusedPath(int mode) const;
    void SetFocusedPath(int mode, const std::wstring& path);
    bool ToolbarLocked() const;
    void SetToolbarLocked(bool locked);
    // Mode 1 to 14; mode 0 is the order while a folder browse is shown.
    WORD ResultOrder(int mode) const;
    void SetResultOrder(int mode, WORD command);
    bool ShowBackgroundNotice() const;
    void SetShowBackgroundNotice(bool show);
    bool ShowRefreshNotice() const;
    void SetShowRefreshNotice(bool show);

    // The migration of files older than version 3: no placement, default proportions, no
    // saved toolbar bands.
    void ForgetWindowLayout();

private:
    template <class T>
    T Get(DWORD offset) const;
    template <class T>
    void Put(DWORD offset, const T& value);

    std::array<BYTE, kSize> bytes_{};
};

}  // namespace QOR40Lib::UserData
