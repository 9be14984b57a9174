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
    if (const wchar_t* search = wcsstr(commandLine, L"/search ")) {
        s.search = true;
        std::wstring rest(search + 8);
        const size_t first = rest.find_first_not_of(L' ');
        rest = first == std::wstring::npos ? std::wstring() : rest.substr(first);
        if (!rest.empty() && rest.front() == L'"') {
            const size_t close = rest.find(L'"', 1);
            rest = rest.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
        } else {
            // Unquoted: the name runs to the end of the line; a later switch is not part of it.
            const size_t next = rest.find(L" /");
            if (next != std::wstring::npos) rest.resize(next);
            while (!rest.empty() && rest.back() == L' ') rest.pop_back();
        }
        s.searchFile = rest;
    }
    return s;
}

}  // namespace QOR40Lib::App
