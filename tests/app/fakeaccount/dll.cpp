// An account module library for the start-up tests: the in-process fake of
// the test support, exported the way the program loads the real module.
#include "tests/support/FakeAccountModule.h"

extern "C" __declspec(dllexport) IAccountModule* GetAccountExport() {
    static accounttest::FakeAccountModule* module = new accounttest::FakeAccountModule();
    return module;
}
