/*
 * Turns a command line into a Switches value by testing each switch as a case-sensitive substring.
 * A null command line leaves every switch false, and "/search " counts only with its trailing
 * blank.
 */
#include "Switches.h"

#include <cwchar>

namespace QOR40Lib::App {

Switches ParseSwitches(const wchar_t* commandLine) {
    Switches s;
    if (!commandLine) return s;
    s.uninstall = wcsstr(commandLine, L"/uninst") != nullptr;
    s.removeDb = wcsstr(commandLine, L"/RemoveDB") != nullptr;
    s.install = wcsstr(commandLine, L"/Install") != nullptr;
    s.finishSetup = wcsstr(commandLine, L"/FinishSetup") != nullptr;
    s.minimized = wcsstr(commandLine, L"/minimized") != nullptr;
    s.search = wcsstr(commandLine, L"/search ") != nullptr;
    s.keepData = wcsstr(commandLine, L"/KeepData") != nullptr;
    s.removeData = wcsstr(commandLine, L"/RemoveData") != nullptr;
    return s;
}

}  // namespace QOR40Lib::App
