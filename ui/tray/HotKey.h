// The global hot key Shift+Esc, registered for the main window under the id of the global atom
// "QOR50HotKey". When another program holds the key the program goes without it: nothing is
// reported. The registration and the atom end with the object; never throws.
#pragma once

#include <windows.h>

namespace QOR40Lib::Ui {

class HotKey {
public:
    static constexpr const wchar_t* kAtomName = L"QOR50HotKey";

    explicit HotKey(HWND owner);
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;
    ~HotKey();

    bool Registered() const { return registered_; }
    // The id that WM_HOTKEY carries in wParam.
    int Id() const { return atom_; }

private:
    HWND owner_;
    ATOM atom_ = 0;
    bool registered_ = false;
};

}  // namespace QOR40Lib::Ui
