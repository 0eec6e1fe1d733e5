#include "Share/SystemLibrary.h"
#include "Share/WinApi.h"
#include "app/StartupSequence.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    // Before anything loads a library: a bare library name is never looked
    // for in the current folder or on PATH, which an unelevated process fills.
    system_library::RestrictDllSearch();
    return startup::RunProgram(instance, commandLine);
}
