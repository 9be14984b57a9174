// The program's run from its entry point to its exit code: start-up, the single-instance
// decision, the subsystems, the message loop and the final clean-up.
#pragma once

#include <windows.h>

namespace QOR40Lib::App {

// Runs Zorvex; returns the process exit code (the WM_QUIT wParam, or 0 on every early exit).
int RunProgram(HINSTANCE instance, const wchar_t* commandLine, int showCommand);

}  // namespace QOR40Lib::App
