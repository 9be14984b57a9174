/*
 * Registers Shift+Esc for the owner window under a global atom's id and releases both when the
 * object ends.
 */
#include "HotKey.h"

namespace QOR40Lib::Ui {

HotKey::HotKey(HWND owner) : owner_(owner)
{
    atom_ = GlobalAddAtomW(kAtomName);
    if (atom_) {
        registered_ = RegisterHotKey(owner_, atom_, MOD_SHIFT, VK_ESCAPE) != FALSE;
    }
}

HotKey::~HotKey()
{
    if (registered_) UnregisterHotKey(owner_, atom_);
    if (atom_) GlobalDeleteAtom(atom_);
}

}  // namespace QOR40Lib::Ui
