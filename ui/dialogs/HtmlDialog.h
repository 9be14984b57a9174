// The HTML dialog host (MSHTML's ShowHTMLDialog) and the welcome page shown on a first run.
#pragma once

#include "dialogs/ModalDialog.h"

#include <windows.h>
#include <oaidl.h>

#include <string>

namespace QOR40Lib::Ui::Dialogs {

// Shows the page at address modally. argument and result may be null. Raises Win32Exception
// "CreateURLMoniker failed.", "LoadLibrary MSHTML.DLL failed." (also when the library has no
// ShowHTMLDialog) or "ShowHTMLDialog failed.".
void ShowHtmlDialog(HWND owner, const std::wstring& address, VARIANT* argument, const wchar_t* features,
                    VARIANT* result);

// What the welcome page asks of the program through its dialog argument: b when it has
// loaded, a from its quick-start button. Both are called on the calling thread.
class WelcomeActions {
public:
    virtual void OnWelcomeLoaded() = 0;
    virtual void OnQuickStart() = 0;

protected:
    ~WelcomeActions() = default;
};

// "res://" + the module's path + "/welcome.htm".
std::wstring WelcomePageAddress();

// Shows the welcome page (help context 100 while it is open). A host that fails, as on a
// system without a browser engine, has logged its failure when raising; the page is then
// skipped and false returned. actions and help may be null.
bool ShowWelcomePage(HWND owner, WelcomeActions* actions, DialogHelp* help);

}  // namespace QOR40Lib::Ui::Dialogs
