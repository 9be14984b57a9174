/*
 * Edits the refresh schedule and the blocked folders. OnInit loads the stored intervals into the
 * two up-downs and the scheduled time into the time picker. Confirm validates the hours, converts
 * them to seconds, and hands them with the time to SetRefresh before closing. The blocked-folder
 * buttons act at once, whether or not OK follows, and record their effect in blockedChanged_.
 */
#include "dialogs/OptionsDialog.h"

#include "dialogs/BlockedFoldersDialog.h"
#include "dialogs/DialogRules.h"
#include "resources/DialogIds.h"

#include <commctrl.h>

namespace QOR40Lib::Ui::Dialogs {

namespace {

constexpr wchar_t kIntervalCaption[] = L"无效更新间隔。";

// Registers the date-time picker and up-down classes, which must exist before the template that
// creates those controls is loaded.
void EnsureControlClasses() {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_DATE_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&icc);
}

}  // namespace

bool OptionsDialog::Show(HWND owner) {
    EnsureControlClasses();
    return Run(owner, IDD_OPTIONS) == IDOK;
}

BOOL OptionsDialog::OnInit() {
    const UserData::RegistrySettings& stored = settings_.Registry();
    // The network interval's up-down has no edit box: its buddy is the local interval's
    // up-down, which the template places before it.
    const struct {
        int id;
        DWORD seconds;
    } spins[] = {{IDC_OPTIONS_LOCAL_SPIN, stored.fixedDiskInterval}, {IDC_OPTIONS_NET_SPIN, stored.netDriveInterval}};
    for (const auto& spin : spins) {
        SendMessageW(Item(spin.id), UDM_SETRANGE32, kMinIntervalHours, kMaxIntervalHours);
        SendMessageW(Item(spin.id), UDM_SETPOS32, 0, IntervalPosition(spin.seconds));
    }

    HWND picker = Item(IDC_OPTIONS_TIME);
    SendMessageW(picker, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(L"hh':'mm' 'tt"));
    SYSTEMTIME shown;
    GetLocalTime(&shown);
    // Today's date is shown with the stored hour and minute; the modulo keeps values in range, so
    // a stored hour of 25 shows as 1.
    shown.wHour = stored.schedule.wHour % 24;
    shown.wMinute = stored.schedule.wMinute % 60;
    shown.wSecond = 0;
    shown.wMilliseconds = 0;
    SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&shown));
    return TRUE;
}

void OptionsDialog::OnCommand(int id, int code, HWND control) {
    switch (id) {
    case IDOK:
        Confirm();
        break;
    case IDC_OPTIONS_RESET_BLOCKED:
        ResetBlocked();
        break;
    case IDC_OPTIONS_VIEW_BLOCKED:
        ViewBlocked();
        break;
    default:
        ModalDialog::OnCommand(id, code, control);
        break;
    }
}

void OptionsDialog::Confirm() {
    BOOL digits = FALSE;
    // Read as unsigned, so a minus sign or any other non-digit text leaves digits FALSE and the
    // value is refused.
    const UINT local = GetDlgItemInt(Handle(), IDC_OPTIONS_LOCAL_HOURS, &digits, FALSE);
    if (!digits || !IntervalHoursValid(local)) {
        Message(L"无效值用于本地磁盘索引更新间隔。", kIntervalCaption, MB_ICONWARNING);
        FocusAndSelect(IDC_OPTIONS_LOCAL_HOURS);
        return;
    }
    BOOL error = FALSE;
    // The network value is the up-down's position, checked against the same hour range as the
    // local value.
    const LRESULT net = SendMessageW(Item(IDC_OPTIONS_NET_SPIN), UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error));
    if (!IntervalHoursValid(net)) {
        Message(L"无效值用于网络驱动器索引更新间隔。", kIntervalCaption, MB_ICONWARNING);
        SendMessageW(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_OPTIONS_NET_SPIN)), TRUE);
        return;
    }
    SYSTEMTIME time{};
    SendMessageW(Item(IDC_OPTIONS_TIME), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
    // Hours become seconds; for example, 24 hours gives 86400.
    settings_.SetRefresh(cache_, local * 3600, static_cast<DWORD>(net) * 3600, time);
    End(IDOK);
}

void OptionsDialog::ResetBlocked() {
    if (Message(L"给所有屏蔽的文件夹解除屏蔽吗？\r\n\r\n这个动作将无法撤消。", L"Zorvex",
                MB_ICONWARNING | MB_OKCANCEL | MB_DEFBUTTON2) != IDOK) {
        return;
    }
    blocked_.UnblockAll();
    // Set as soon as UnblockAll runs, so it stays true even if the dialog is then cancelled.
    blockedChanged_ = true;
    Message(L"所有屏蔽的文件夹目前已经解除屏蔽。", L"Zorvex", MB_ICONINFORMATION);
}

void OptionsDialog::ViewBlocked() {
    BlockedFoldersDialog dialog(blocked_, Help());
    // The nested dialog is owned by this one, so its disabler leaves this window to the dialog
    // manager.
    if (dialog.Show(Handle())) blockedChanged_ = true;
}

}  // namespace QOR40Lib::Ui::Dialogs
