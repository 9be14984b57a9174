// The accessible objects of the children the window labels or draws itself: the side lists carry
// the captions the side rebar paints above them ("搜索监视", "我的收藏"), the search box its
// band's caption ("查找"), and the status band (a hidden placeholder whose rectangle the top
// rebar paints the status text into) reports that text as a status bar. The menu bar serves its
// own (MenuBar.h).
#include "MainWindow.h"

namespace QOR40Lib::Ui {

void MainWindow::CreateAccessibleObjects() {
    const auto add = [this](HWND child, AccessibleLabel::NameFn name, long role, std::optional<long> state = std::nullopt,
                            AccessibleLabel::LocationFn location = {}) {
        AccessibleChild entry;
        entry.hwnd = child;
        entry.label = std::make_unique<AccessibleLabel>(std::move(name), role, state, std::move(location));
        entry.host = std::make_unique<AccessibleHost>(child, *entry.label);
        accessibleChildren_.push_back(std::move(entry));
    };
    add(monitorList_, [] { return std::wstring(L"搜索监视"); }, ROLE_SYSTEM_LIST);
    add(favoritesList_, [] { return std::wstring(L"我的收藏"); }, ROLE_SYSTEM_LIST);
    add(searchBox_, [] { return std::wstring(L"查找"); }, ROLE_SYSTEM_TEXT);
    add(statusBand_, [this] { return statusText_; }, ROLE_SYSTEM_STATUSBAR, STATE_SYSTEM_READONLY,
        [this]() -> std::optional<RECT> {
            RECT rect = StatusRect();
            MapWindowPoints(topRebar_, nullptr, reinterpret_cast<POINT*>(&rect), 2);
            return rect;
        });
    Subclass(statusBand_);
}

std::optional<LRESULT> MainWindow::OnChildGetObject(HWND child, WPARAM wParam, LPARAM lParam) {
    for (const AccessibleChild& entry : accessibleChildren_) {
        if (entry.hwnd == child) return entry.host->OnGetObject(wParam, lParam);
    }
    return std::nullopt;
}

void MainWindow::NotifyAccessibleNameChange(HWND child) const {
    for (const AccessibleChild& entry : accessibleChildren_) {
        if (entry.hwnd == child) entry.host->NotifyNameChange();
    }
}

}  // namespace QOR40Lib::Ui
