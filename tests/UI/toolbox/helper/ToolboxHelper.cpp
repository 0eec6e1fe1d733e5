// A second process for the toolbox tests:
//   shell <ready> <quit>          makes a window of its own the desktop's shell
//                                 window (as Explorer's is), sets the event
//                                 <ready>, and keeps it until <quit> is set;
//   hold <path> write|delete <ready> <quit>
//                                 holds the file open with that right (every
//                                 sharing allowed), sets <ready>, and keeps it
//                                 until <quit> is set.
// Exit code 0; 2 on a bad command line; 3 when the step failed.
#include "Share/WinApi.h"

#include <shellapi.h>

#include <string>

// user32's, declared by no header of this tool chain.
extern "C" BOOL WINAPI SetShellWindow(HWND window);

namespace {

HANDLE OpenEvent(const wchar_t* name) {
    return ::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name);
}

// Answers the window's messages until the event is set.
void WaitPumping(HANDLE quit) {
    for (;;) {
        const DWORD got = ::MsgWaitForMultipleObjects(1, &quit, FALSE, 60000, QS_ALLINPUT);
        if (got != WAIT_OBJECT_0 + 1)
            return;  // set, or nobody set it within a minute
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        return 2;
    const std::wstring mode = argv[1];
    if (mode == L"shell" && argc == 4) {
        HANDLE ready = OpenEvent(argv[2]), quit = OpenEvent(argv[3]);
        const HWND window = ::CreateWindowExW(0, L"STATIC", L"shell", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                              nullptr, nullptr);
        if (!ready || !quit || !window || !SetShellWindow(window))
            return 3;
        ::SetEvent(ready);
        WaitPumping(quit);
        return 0;
    }
    if (mode == L"hold" && argc == 6) {
        const std::wstring right = argv[3];
        const DWORD access = right == L"write" ? GENERIC_WRITE : right == L"delete" ? DELETE : 0;
        HANDLE ready = OpenEvent(argv[4]), quit = OpenEvent(argv[5]);
        if (!access || !ready || !quit)
            return 2;
        HANDLE file = ::CreateFileW(argv[2], access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 3;
        ::SetEvent(ready);
        ::WaitForSingleObject(quit, 60000);
        ::CloseHandle(file);
        return 0;
    }
    return 2;
}
