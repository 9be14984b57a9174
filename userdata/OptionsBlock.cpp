/*
 * Holds options.db as one fixed 5411-byte array and reads and writes each field at its constant
 * offset. There is no parsing step, because Bytes exposes the raw array for loading and saving the
 * whole file. Get and Put copy values through memcpy. Calls that take a mode check it with
 * CheckMode first. The default constructor runs SetDefaults. ForgetWindowLayout resets only the
 * layout fields.
 */
#include "OptionsBlock.h"

#include "Exception.h"

#include <algorithm>
#include <cstring>

namespace QOR40Lib::UserData {

using System::Exception;
using System::ModuleNone;

namespace {

constexpr DWORD kFixedDiskInterval = 0;
constexpr DWORD kNetDriveInterval = 4;
constexpr DWORD kSchedule = 8;
constexpr DWORD kVersion = 26;
constexpr DWORD kPlacementSaved = 30;
constexpr DWORD kLeft = 31;
constexpr DWORD kTop = 33;
constexpr DWORD kWidth = 35;
constexpr DWORD kHeight = 37;
constexpr DWORD kMaximised = 39;
constexpr DWORD kLastMode = 40;
constexpr DWORD kMonitorBand = 100;
constexpr DWORD kResultsWidth = 104;
constexpr DWORD kFolderBrowseDetailed = 108;
constexpr DWORD kDetailedView = 109;
constexpr DWORD kBands = 124;
constexpr DWORD kBandAreaSize = 54;
constexpr DWORD kBandSize = 9;
constexpr DWORD kFocusedPaths = 178;
constexpr DWORD kToolbarLocked = 5378;
constexpr DWORD kResultOrder = 5379;
constexpr DWORD kBackgroundNotice = 5409;
constexpr DWORD kRefreshNotice = 5410;

// Defaults shared by SetDefaults and ForgetWindowLayout, so both reset the proportions to the same
// values.
constexpr float kDefaultMonitorBand = 40.0f;
constexpr float kDefaultResultsWidth = 65.0f;

// Raises an Exception instead of clamping, because an out-of-range mode would index into a
// neighbouring field.
void CheckMode(int mode, int first, int last) {
    if (mode < first || mode > last) {
        QOR_RAISE(ModuleNone, new Exception(System::Format(L"Options mode out of range: %d", mode), 0));
    }
}

}  // namespace

// memcpy works at odd offsets such as 31 and 33, where a cast pointer read could be misaligned.
// The offset plus sizeof(T) must stay within kSize, because Get does not check it.
template <class T>
T OptionsBlock::Get(DWORD offset) const {
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
}

template <class T>
void OptionsBlock::Put(DWORD offset, const T& value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof(T));
}

void OptionsBlock::SetDefaults() {
    bytes_.fill(0);
    SetVersion(kCurrentVersion);
    SetMonitorBandPercent(kDefaultMonitorBand);
    SetResultsWidthPercent(kDefaultResultsWidth);
    // Every mode from 0 to 14 starts detailed except mode 6.
    for (int mode = 0; mode <= 14; ++mode) SetDetailedView(mode, mode != 6);
    SetToolbarLocked(true);
    SetShowBackgroundNotice(true);
    SetShowRefreshNotice(true);
}

DWORD OptionsBlock::FixedDiskIntervalCopy() const { return Get<DWORD>(kFixedDiskInterval); }
void OptionsBlock::SetFixedDiskIntervalCopy(DWORD seconds) { Put(kFixedDiskInterval, seconds); }
DWORD OptionsBlock::NetDriveIntervalCopy() const { return Get<DWORD>(kNetDriveInterval); }
void OptionsBlock::SetNetDriveIntervalCopy(DWORD seconds) { Put(kNetDriveInterval, seconds); }
SYSTEMTIME OptionsBlock::ScheduleCopy() const { return Get<SYSTEMTIME>(kSchedule); }
void OptionsBlock::SetScheduleCopy(const SYSTEMTIME& time) { Put(kSchedule, time); }
DWORD OptionsBlock::Version() const { return Get<DWORD>(kVersion); }
void OptionsBlock::SetVersion(DWORD version) { Put(kVersion, version); }

WindowPlacementOption OptionsBlock::WindowPlacement() const {
    WindowPlacementOption p;
    p.saved = bytes_[kPlacementSaved] != 0;
    p.left = Get<SHORT>(kLeft);
    p.top = Get<SHORT>(kTop);
    p.width = Get<SHORT>(kWidth);
    p.height = Get<SHORT>(kHeight);
    p.maximised = bytes_[kMaximised] != 0;
    return p;
}

void OptionsBlock::SetWindowPlacement(const WindowPlacementOption& p) {
    bytes_[kPlacementSaved] = p.saved ? 1 : 0;
    Put(kLeft, p.left);
    Put(kTop, p.top);
    Put(kWidth, p.width);
    Put(kHeight, p.height);
    bytes_[kMaximised] = p.maximised ? 1 : 0;
}

int OptionsBlock::LastMode() const {
    const LONG mode = Get<LONG>(kLastMode);
    // Any value outside 1 to 8 reads as 1, including the 0 that SetDefaults leaves.
    return mode >= 1 && mode <= 8 ? static_cast<int>(mode) : 1;
}

void OptionsBlock::SetLastMode(int mode) { Put(kLastMode, static_cast<LONG>(mode)); }

LONG OptionsBlock::TopRow(int mode) const {
    CheckMode(mode, 1, 14);
    // Mode m sits at 40 + 4m, so mode 1 is at 44 and mode 14 is at 96, ending at 100 where the
    // band float begins.
    return Get<LONG>(kLastMode + 4 * mode);
}

void OptionsBlock::SetTopRow(int mode, LONG row) {
    CheckMode(mode, 1, 14);
    Put(kLastMode + 4 * mode, row);
}

float OptionsBlock::MonitorBandPercent() const { return Get<float>(kMonitorBand); }
void OptionsBlock::SetMonitorBandPercent(float percent) { Put(kMonitorBand, percent); }
float OptionsBlock::ResultsWidthPercent() const { return Get<float>(kResultsWidth); }
void OptionsBlock::SetResultsWidthPercent(float percent) { Put(kResultsWidth, percent); }
bool OptionsBlock::FolderBrowseDetailed() const { return bytes_[kFolderBrowseDetailed] != 0; }
void OptionsBlock::SetFolderBrowseDetailed(bool detailed) { bytes_[kFolderBrowseDetailed] = detailed ? 1 : 0; }

bool OptionsBlock::DetailedView(int mode) const {
    CheckMode(mode, 0, 14);
    return bytes_[kDetailedView + mode] != 0;
}

void OptionsBlock::SetDetailedView(int mode, bool detailed) {
    CheckMode(mode, 0, 14);
    bytes_[kDetailedView + mode] = detailed ? 1 : 0;
}

bool OptionsBlock::HasToolbarBands() const { return Get<DWORD>(kBands) != 0; }

std::array<ToolbarBandOption, OptionsBlock::kBandCount> OptionsBlock::ToolbarBands() const {
    std::array<ToolbarBandOption, kBandCount> bands;
    for (int i = 0; i < kBandCount; ++i) {
        // Each band takes 9 bytes, so the four bands use 124 to 159 of the 54-byte area. The other
        // 18 bytes stay zero.
        const DWORD at = kBands + kBandSize * i;
        bands[i].id = Get<DWORD>(at);
        bands[i].width = Get<DWORD>(at + 4);
        bands[i].newRow = bytes_[at + 8] != 0;
    }
    return bands;
}

void OptionsBlock::SetToolbarBands(const std::array<ToolbarBandOption, kBandCount>& bands) {
    for (int i = 0; i < kBandCount; ++i) {
        const DWORD at = kBands + kBandSize * i;
        Put(at, bands[i].id);
        Put(at + 4, bands[i].width);
        bytes_[at + 8] = bands[i].newRow ? 1 : 0;
    }
}

std::wstring OptionsBlock::FocusedPath(int mode) const {
    CheckMode(mode, 1, 10);
    wchar_t path[kPathLength];
    // Mode m starts at 178 + 520(m - 1), so mode 10 ends at 5378, just before the toolbar-locked
    // byte.
    std::memcpy(path, bytes_.data() + kFocusedPaths + sizeof(path) * (mode - 1), sizeof(path));
    // The string stops at the first null. A slot without one yields all 260 characters.
    return std::wstring(path, std::find(path, path + kPathLength, L'\0'));
}

void OptionsBlock::SetFocusedPath(int mode, const std::wstring& path) {
    CheckMode(mode, 1, 10);
    // The buffer is zero-filled and at most 259 characters are copied. This leaves every stored
    // path null-terminated and clears the rest of an earlier, longer path.
    wchar_t stored[kPathLength] = {};
    path.copy(stored, kPathLength - 1);
    std::memcpy(bytes_.data() + kFocusedPaths + sizeof(stored) * (mode - 1), stored, sizeof(stored));
}

bool OptionsBlock::ToolbarLocked() const { return bytes_[kToolbarLocked] != 0; }
void OptionsBlock::SetToolbarLocked(bool locked) { bytes_[kToolbarLocked] = locked ? 1 : 0; }

WORD OptionsBlock::ResultOrder(int mode) const {
    CheckMode(mode, 0, 14);
    // Mode 0, the folder browse, is at 5379 and mode 14 at 5407, so the last u16 ends at 5409.
    return Get<WORD>(kResultOrder + 2 * mode);
}

void OptionsBlock::SetResultOrder(int mode, WORD command) {
    CheckMode(mode, 0, 14);
    Put(kResultOrder + 2 * mode, command);
}

bool OptionsBlock::ShowBackgroundNotice() const { return bytes_[kBackgroundNotice] != 0; }
void OptionsBlock::SetShowBackgroundNotice(bool show) { bytes_[kBackgroundNotice] = show ? 1 : 0; }
bool OptionsBlock::ShowRefreshNotice() const { return bytes_[kRefreshNotice] != 0; }
void OptionsBlock::SetShowRefreshNotice(bool show) { bytes_[kRefreshNotice] = show ? 1 : 0; }

// Only the two flag bytes are cleared, and the stored coordinates are left behind. WindowPlacement
// reports saved as false, so those coordinates are not treated as a saved placement.
void OptionsBlock::ForgetWindowLayout() {
    bytes_[kPlacementSaved] = 0;
    bytes_[kMaximised] = 0;
    SetMonitorBandPercent(kDefaultMonitorBand);
    SetResultsWidthPercent(kDefaultResultsWidth);
    // Zeroing the whole band area also zeroes the first band's id, so HasToolbarBands returns
    // false afterwards.
    std::fill_n(bytes_.begin() + kBands, kBandAreaSize, BYTE{0});
}

}  // namespace QOR40Lib::UserData
