// zorvex.exe: the wide-character entry point of the Windows program.
#include "Program.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int showCommand) {
    return QOR40Lib::App::RunProgram(instance, commandLine, showCommand);
}
