#include "Share/WinApi.h"
#include "app/StartupSequence.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    return startup::RunProgram(instance, commandLine);
}
