// Sends one window message from a process of its own, as any program on the
// desktop can:  message_sender <window> <message> <wParam> [<lParam>]
// (numbers in decimal or 0x hexadecimal). Exits 0 when the window took the
// message within 10 s, 1 when not, 2 on a bad command line.
#include "Share/WinApi.h"

#include <shellapi.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc < 4)
        return 2;
    auto number = [](const wchar_t* text) { return std::wcstoull(text, nullptr, 0); };
    const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(number(argv[1])));
    const UINT message = static_cast<UINT>(number(argv[2]));
    const WPARAM wParam = static_cast<WPARAM>(number(argv[3]));
    const LPARAM lParam = argc > 4 ? static_cast<LPARAM>(number(argv[4])) : 0;
    DWORD_PTR answer = 0;
    return ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 10000, &answer) ? 0 : 1;
}
