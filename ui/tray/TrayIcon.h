// The program's one notification-area icon.
//
// The icon data is the shell's version-5 structure (the one with balloon fields and no GUID),
// whose size on this 64-bit build is NOTIFYICONDATAW_V2_SIZE (952 bytes); the shell refuses or
// truncates a structure of any other version's size. After a successful add the icon switches
// to the version-3 behaviour (NIN_SELECT, NIN_KEYSELECT, WM_CONTEXTMENU, balloon events).
//
// An add that fails is remembered and retried by RetryIfFailed (timer 1); a shell restart
// ("TaskbarCreated") adds it again unconditionally. Failures are not raised: without its icon
// the program still runs, and the hot key still brings the window back.
//
// Main thread only.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>

namespace QOR40Lib::Ui {

class TrayIcon {
public:
    static constexpr UINT kId = 1;
    static constexpr UINT kBalloonTimeoutMs = 20000;

    // owner receives `callbackMessage`; icon and tip are shown until the icon is deleted.
    TrayIcon(HWND owner, UINT callbackMessage, HICON icon, std::wstring_view tip);
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    // Deletes the icon; never throws.
    ~TrayIcon();

    // NIM_ADD, then NIM_SETVERSION; true when the icon is shown.
    bool Add();
    // Adds the icon again only when the last add failed.
    void RetryIfFailed();
    bool AddFailed() const { return addFailed_; }
    bool Shown() const { return added_; }

    // An information balloon (title and text cut to the structure's limits); false when the
    // shell cannot show it. Balloons are not retried.
    bool ShowBalloon(std::wstring_view title, std::wstring_view text);
    // Hands the keyboard focus back to the icon (after a menu closed without a choice).
    void SetFocus();
    // NIM_DELETE unless adding never succeeded; never throws.
    void Delete();

    // The registered message the shell broadcasts when it (re)starts.
    static UINT TaskbarCreatedMessage();

private:
    NOTIFYICONDATAW Base() const;

    HWND owner_;
    UINT callbackMessage_;
    HICON icon_;
    std::wstring tip_;
    bool added_ = false;
    bool everAdded_ = false;
    bool addFailed_ = false;
};

}  // namespace QOR40Lib::Ui
