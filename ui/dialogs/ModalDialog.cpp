/*
 * Runs a dialog template modally with DialogBoxParamW and keeps the object pointer in DWLP_USER,
 * so the static DialogProc can route each message to Dispatch and the virtual handlers. On
 * WM_INITDIALOG the thread's other windows are disabled and the help context is set; on
 * WM_DESTROY, Finish undoes both. Exceptions from handlers are caught in DialogProc, stored in
 * failure_, and raised again by Run after DialogBoxParamW returns.
 */
#include "dialogs/ModalDialog.h"

#include "resources/DialogIds.h"

#include "Exception.h"

#include <algorithm>
#include <utility>

namespace QOR40Lib::Ui::Dialogs {

namespace {

struct DisableWalk {
    HWND keep;
    HWND spare;
    std::vector<HWND>* disabled;
};

// Runs for each top-level window of the thread. It records only the windows it disabled itself, so
// End enables those again and never one that an outer dialog holds disabled.
BOOL CALLBACK DisableOne(HWND hwnd, LPARAM param) {
    auto* walk = reinterpret_cast<DisableWalk*>(param);
    if (hwnd != walk->keep && hwnd != walk->spare && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
        EnableWindow(hwnd, FALSE);
        walk->disabled->push_back(hwnd);
    }
    return TRUE;
}

}  // namespace

void OtherWindowsDisabler::Begin(HWND keep, HWND spare) {
    // Enables any windows from an earlier Begin again before recording a new set.
    End();
    // The dialog manager disables the owner's top-level window; that one is left to it.
    DisableWalk walk{keep, spare ? GetAncestor(spare, GA_ROOT) : nullptr, &disabled_};
    EnumThreadWindows(GetCurrentThreadId(), &DisableOne, reinterpret_cast<LPARAM>(&walk));
}

void OtherWindowsDisabler::End() {
    for (HWND hwnd : disabled_) {
        // A window destroyed while the dialog was open is skipped.
        if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
    }
    disabled_.clear();
}

INT_PTR ModalDialog::Run(HWND owner, int templateId) {
    // Cleared so that a failure from an earlier run of this object is not raised again.
    failure_ = nullptr;
    const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), owner,
                                           &ModalDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    // Checked before the -1 test: a failed handler ends the dialog with IDCANCEL, and its own
    // exception must surface. The exchange leaves failure_ empty for the next run.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    if (result == -1) QOR_RAISE_LAST_ERROR(System::ModuleUi, L"DialogBoxParam failed.");
    return result;
}

INT_PTR CALLBACK ModalDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ModalDialog* self = nullptr;
    // Until WM_INITDIALOG stores the pointer, DWLP_USER reads as zero, so earlier messages return
    // FALSE at the null check.
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<ModalDialog*>(lParam);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    } else {
        self = reinterpret_cast<ModalDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!self) return FALSE;
    if (message == WM_DESTROY) {
        // Reached on every way out, including EndDialog from the catch below, so windows and the
        // help context are always restored.
        self->Finish();
        return FALSE;
    }
    try {
        return self->Dispatch(message, wParam, lParam);
    } catch (...) {
        // The first failure wins; the dialog ends and Run raises it again.
        if (!self->failure_) self->failure_ = std::current_exception();
        EndDialog(hwnd, IDCANCEL);
        return TRUE;
    }
}

INT_PTR ModalDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    // After a failure, every later message gets default processing until the window is gone.
    if (failure_) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        // The owner is passed as spare, so its root window is left to the dialog manager.
        disabler_.Begin(hwnd_, GetWindow(hwnd_, GW_OWNER));
        if (helpTopic_) helpContext_.emplace(help_, helpTopic_);
        return OnInit();
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return TRUE;
    default: {
        INT_PTR result = 0;
        if (!OnMessage(message, wParam, lParam, result)) return FALSE;
        // The colour messages and a few others return their result directly.
        if ((message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_COMPAREITEM ||
            message == WM_VKEYTOITEM || message == WM_CHARTOITEM || message == WM_QUERYDRAGICON) {
            return result;
        }
        // Other handled messages report their result through DWLP_MSGRESULT and return TRUE.
        SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
        return TRUE;
    }
    }
}

void ModalDialog::Finish() {
    disabler_.End();
    helpContext_.reset();
}

void ModalDialog::OnCommand(int id, int, HWND) {
    if (id == IDCANCEL) {
        End(IDCANCEL);
    } else if (id == IDC_DIALOG_HELP && help_ && helpTopic_) {
        help_->ShowHelpTopic(helpTopic_);
    }
}

bool ModalDialog::OnMessage(UINT, WPARAM, LPARAM, INT_PTR&) { return false; }

void ModalDialog::End(INT_PTR result) { EndDialog(hwnd_, result); }

HWND ModalDialog::Item(int id) const { return GetDlgItem(hwnd_, id); }

std::wstring ModalDialog::ItemText(int id) const {
    HWND item = Item(id);
    // Sized as the length plus one for the terminator, then cut to the count GetWindowTextW
    // actually copied, which is 0 on failure.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
    return text;
}

void ModalDialog::SetItemText(int id, const std::wstring& text) { SetDlgItemTextW(hwnd_, id, text.c_str()); }

void ModalDialog::FocusAndSelect(int id) {
    // WM_NEXTDLGCTL with lParam TRUE moves the focus through the dialog manager, keeping the
    // default button in step; EM_SETSEL 0, -1 then selects all of the text.
    SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
    SendMessageW(Item(id), EM_SETSEL, 0, -1);
}

int ModalDialog::Message(const wchar_t* text, const wchar_t* caption, UINT type) {
    return MessageBoxW(hwnd_, text, caption, type);
}

}  // namespace QOR40Lib::Ui::Dialogs
