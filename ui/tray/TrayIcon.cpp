/*
 * Keeps the program's single icon in the notification area through Shell_NotifyIconW, with every
 * request starting from Base, which names the owner window and the fixed id. Add falls back from
 * NIM_ADD to NIM_MODIFY and remembers a failure for RetryIfFailed. Delete acts only after some add
 * succeeded, and the destructor calls it.
 */
#include "TrayIcon.h"

#include "Exception.h"

#include <algorithm>

namespace QOR40Lib::Ui {

namespace {

#ifdef _WIN64
// Stops a 64-bit build whose SDK gives this structure's size constant any other value.
static_assert(NOTIFYICONDATAW_V2_SIZE == 952, "the version-5 icon data of a 64-bit build");
#endif

// Copies at most N - 1 characters and always writes the terminator, so overlong text is cut and
// empty text gives an empty field.
template <size_t N>
void CopyCut(wchar_t (&target)[N], std::wstring_view text)
{
    const size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, target);
    target[n] = L'\0';
}

}  // namespace

TrayIcon::TrayIcon(HWND owner, UINT callbackMessage, HICON icon, std::wstring_view tip)
    : owner_(owner), callbackMessage_(callbackMessage), icon_(icon), tip_(tip)
{
}

TrayIcon::~TrayIcon() { Delete(); }

NOTIFYICONDATAW TrayIcon::Base() const
{
    NOTIFYICONDATAW data{};
    data.cbSize = NOTIFYICONDATAW_V2_SIZE;
    data.hWnd = owner_;
    data.uID = kId;
    return data;
}

bool TrayIcon::Add()
{
    NOTIFYICONDATAW data = Base();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = callbackMessage_;
    data.hIcon = icon_;
    CopyCut(data.szTip, tip_);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) {
        // The shell may still hold the icon from before its restart: replace it.
        if (!Shell_NotifyIconW(NIM_MODIFY, &data)) {
            addFailed_ = true;
            return false;
        }
    }
    // The result of the version request is not checked: the icon counts as shown even if this
    // request fails.
    data.uVersion = NOTIFYICON_VERSION;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    added_ = true;
    everAdded_ = true;
    addFailed_ = false;
    return true;
}

void TrayIcon::RetryIfFailed()
{
    if (addFailed_) Add();
}

bool TrayIcon::ShowBalloon(std::wstring_view title, std::wstring_view text)
{
    NOTIFYICONDATAW data = Base();
    data.uFlags = NIF_INFO;
    CopyCut(data.szInfoTitle, title);
    CopyCut(data.szInfo, text);
    data.uTimeout = kBalloonTimeoutMs;
    data.dwInfoFlags = NIIF_INFO;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

void TrayIcon::SetFocus()
{
    NOTIFYICONDATAW data = Base();
    Shell_NotifyIconW(NIM_SETFOCUS, &data);
}

void TrayIcon::Delete()
{
    // Because everAdded_ is cleared below, repeated Delete calls, and the destructor after an
    // explicit Delete, do nothing.
    if (!everAdded_) return;
    NOTIFYICONDATAW data = Base();
    Shell_NotifyIconW(NIM_DELETE, &data);
    added_ = false;
    everAdded_ = false;
}

UINT TrayIcon::TaskbarCreatedMessage()
{
    // The function-local static registers the message on the first call only. If registration
    // raises, the static stays uninitialized and the next call tries again.
    static const UINT message = [] {
        const UINT registered = RegisterWindowMessageW(L"TaskbarCreated");
        if (!registered) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"RegisterWindowMessage failed.");
        return registered;
    }();
    return message;
}

}  // namespace QOR40Lib::Ui
