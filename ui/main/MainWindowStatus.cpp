// The status text: painted by the top rebar's custom draw into the status band's rectangle,
// with a tooltip that shows the whole text while it is wider than the band.
#include "MainWindow.h"

#include "Exception.h"

namespace QOR40Lib::Ui {

namespace {
// The tool is added and later updated under this id on the top rebar; TTM_NEWTOOLRECTW and
// TTM_UPDATETIPTEXTW find the tool by that pair.
constexpr UINT_PTR kStatusToolId = IDC_STATUSBAND;
}

// The tooltip is a topmost popup owned by the main window. uFlags 0 makes uId an id and the tool's
// rect the hover area; that rect starts empty, so no tip shows until UpdateStatusTooltip gives it
// one. Failure of either step raises.
void MainWindow::CreateStatusTooltip() {
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                               0, 0, Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!tooltip_) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"CreateWindowEx failed.");
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = 0;
    tool.hwnd = topRebar_;
    tool.uId = kStatusToolId;
    // The text is requested through a notification whenever the tip shows, not stored in the
    // tooltip.
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    if (!SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool))) {
        QOR_RAISE_LAST_ERROR(System::ModuleUi, L"Tooltip AddTool failed.");
    }
    // A maximum width of 600 pixels makes a long status text wrap over several lines.
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 600);
}

// The band's rectangle, less its borders, in the rebar's client coordinates. If the band is not
// found, RB_IDTOINDEX gives -1 and an empty rect is returned.
RECT MainWindow::StatusRect() const {
    RECT rect{};
    const int index = static_cast<int>(SendMessageW(topRebar_, RB_IDTOINDEX, IDC_STATUSBAND, 0));
    if (index < 0) return rect;
    SendMessageW(topRebar_, RB_GETRECT, index, reinterpret_cast<LPARAM>(&rect));
    RECT borders{};
    SendMessageW(topRebar_, RB_GETBANDBORDERS, index, reinterpret_cast<LPARAM>(&borders));
    rect.left += borders.left;
    rect.top += borders.top;
    rect.right -= borders.right;
    rect.bottom -= borders.bottom;
    return rect;
}

// Before the rebar exists, the text is only stored and the width stays unchanged. Otherwise the
// band is invalidated so custom draw repaints it, and the text is measured in the GUI font that
// draws it.
void MainWindow::SetStatusText(const std::wstring& text) {
    statusText_ = text;
    if (!topRebar_) return;
    const RECT rect = StatusRect();
    InvalidateRect(topRebar_, &rect, TRUE);
    HDC dc = GetDC(topRebar_);
    HGDIOBJ old = SelectObject(dc, guiFont_);
    SIZE size{};
    GetTextExtentPoint32W(dc, statusText_.c_str(), static_cast<int>(statusText_.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(topRebar_, dc);
    statusTextWidth_ = size.cx;
    UpdateStatusTooltip();
    NotifyAccessibleNameChange(statusBand_);
}

void MainWindow::UpdateStatusTooltip() {
    if (!tooltip_) return;
    const RECT band = StatusRect();
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = topRebar_;
    tool.uId = kStatusToolId;
    // Only a text cut short by the band has a tip.
    tool.rect = statusTextWidth_ > band.right - band.left ? band : RECT{};
    SendMessageW(tooltip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    // Resetting the text to the callback makes the tooltip ask again for the current text.
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

LRESULT MainWindow::OnTopRebarCustomDraw(NMCUSTOMDRAW& draw) {
    // The text is painted after the whole bar, or after the status band where the rebar
    // reports its bands one by one.
    if (draw.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYPOSTPAINT | CDRF_NOTIFYITEMDRAW;
    // Both flags: some rebars send the item's post-paint only for exactly this answer.
    if (draw.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYPOSTPAINT | CDRF_NOTIFYITEMDRAW;
    // For a rebar, dwItemSpec is the band's id, so it is compared with IDC_STATUSBAND.
    const bool statusBandDone = draw.dwDrawStage == CDDS_ITEMPOSTPAINT && draw.dwItemSpec == IDC_STATUSBAND;
    if (draw.dwDrawStage != CDDS_POSTPAINT && !statusBandDone) return CDRF_DODEFAULT;
    RECT rect = StatusRect();
    // A band with no width (missing or collapsed) draws no text.
    if (rect.right <= rect.left) return CDRF_DODEFAULT;
    // The hover area is refreshed on every paint, because the band can change size without
    // SetStatusText being called.
    UpdateStatusTooltip();
    HGDIOBJ old = SelectObject(draw.hdc, guiFont_);
    SetBkMode(draw.hdc, TRANSPARENT);
    SetTextColor(draw.hdc, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(draw.hdc, statusText_.c_str(), static_cast<int>(statusText_.size()), &rect,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | DT_LEFT);
    SelectObject(draw.hdc, old);
    return CDRF_DODEFAULT;
}

}  // namespace QOR40Lib::Ui

namespace QOR40Lib::Ui {

// The side rebar's band ids equal the list control ids, so each band's post-paint picks its
// caption; other bands and stages draw nothing.
LRESULT MainWindow::OnSideRebarCustomDraw(NMCUSTOMDRAW& draw) {
    if (draw.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (draw.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYPOSTPAINT | CDRF_NOTIFYITEMDRAW;
    if (draw.dwDrawStage != CDDS_ITEMPOSTPAINT) return CDRF_DODEFAULT;
    const bool monitor = draw.dwItemSpec == IDC_MONITORLIST;
    if (!monitor && draw.dwItemSpec != IDC_FAVORITES) return CDRF_DODEFAULT;
    const wchar_t* caption = monitor ? L"搜索监视" : L"我的收藏";
    // The caption sits in the band's header, the strip above its list.
    RECT child;
    GetWindowRect(monitor ? monitorList_ : favoritesList_, &child);
    // The list's screen rectangle is mapped into the side rebar's client coordinates, where
    // draw.hdc paints.
    MapWindowPoints(nullptr, sideRebar_, reinterpret_cast<POINT*>(&child), 2);
    // The caption fills the strip of SideCaptionHeight above the list's top, indented by the
    // splitter width.
    RECT text{child.left + SplitterWidth(dpi_), child.top - SideCaptionHeight(), child.right, child.top};
    HGDIOBJ old = SelectObject(draw.hdc, guiFont_);
    SetBkMode(draw.hdc, TRANSPARENT);
    SetTextColor(draw.hdc, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(draw.hdc, caption, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | DT_LEFT);
    SelectObject(draw.hdc, old);
    return CDRF_DODEFAULT;
}

// The GUI font's text height plus Px(4) of padding; for example, tmHeight 16 with Px(4) = 4 gives
// 20.
int MainWindow::SideCaptionHeight() const {
    HDC dc = GetDC(Handle());
    HGDIOBJ old = SelectObject(dc, guiFont_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(Handle(), dc);
    return metrics.tmHeight + Px(4);
}

}  // namespace QOR40Lib::Ui
