// The millisecond tick counter of the user interface; tests substitute one of their own.
#pragma once

#include <windows.h>

namespace QOR40Lib::Ui {

class TickClock {
public:
    virtual ~TickClock() = default;
    // Milliseconds since an arbitrary start; wraps around at 2^32.
    virtual DWORD Ticks() const = 0;

    // GetTickCount.
    static const TickClock& System();
};

}  // namespace QOR40Lib::Ui
