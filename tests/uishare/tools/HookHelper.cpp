// Owns one window and, by mode, lets another process hook it:
//   hook_helper serve <title>  serves the window through a hook host's server
//   hook_helper serve2 <title> the same with a second window, "<title>_2"
//   hook_helper bare <title>   runs no server
//   hook_helper mute <title>   opens the hook pipe itself, takes one request,
//                              signals the event "<title>_read" and never answers
//   hook_helper lend <title>   runs no server, but makes an instance of its hook
//                              pipe for each kLendPipe and answers its handle
//                              value, for the test to take over (the pipe stays
//                              one that this process serves)
// The window answers kQueryOwnProc with 1 while it has its own procedure, and
// kStopServer by stopping the server and answering how many threads more than
// before the server started the process still has.
#include "Share/WinApi.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <string>
#include <thread>

#include "Share/Handles.h"
#include "uishare/CHookWndProc.h"
#include "uishare/HookPipe.h"

namespace {

constexpr UINT kQueryOwnProc = WM_APP + 1;
constexpr UINT kStopServer = WM_APP + 2;
constexpr UINT kLendPipe = WM_APP + 3;

CHookWndProc* g_host = nullptr;
long g_baseThreads = 0;

long ThreadCount() {
    handles::UniqueHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snap)
        return -1;
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    long n = 0;
    for (BOOL ok = ::Thread32First(snap.get(), &te); ok; ok = ::Thread32Next(snap.get(), &te))
        if (te.th32OwnerProcessID == ::GetCurrentProcessId())
            ++n;
    return n;
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case kQueryOwnProc:
            return ::GetWindowLongPtrW(hwnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&WndProc) ? 1 : 0;
        case kStopServer:
            if (g_host)
                g_host->StopHookServer();
            return ThreadCount() - g_baseThreads;
        case kLendPipe:
            return reinterpret_cast<LRESULT>(::CreateNamedPipeW(
                HookPipeName(::GetCurrentProcessId()).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// Takes one request on this process's hook pipe and never answers it.
void MuteServer(std::wstring title) {
    handles::UniqueHandle pipe(
        ::CreateNamedPipeW(HookPipeName(::GetCurrentProcessId()).c_str(), PIPE_ACCESS_DUPLEX,
                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096, 4096, 0, nullptr));
    if (!pipe)
        return;
    if (!::ConnectNamedPipe(pipe.get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED)
        return;
    HookPipeRecord record;
    DWORD got = 0;
    ::ReadFile(pipe.get(), &record, sizeof record, &got, nullptr);
    handles::UniqueHandle read(::CreateEventW(nullptr, TRUE, FALSE, (title + L"_read").c_str()));
    ::SetEvent(read.get());
    ::Sleep(INFINITE);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc < 3)
        return 2;
    const std::wstring mode = argv[1];
    const std::wstring title = argv[2];

    WNDCLASSW wc{};
    wc.lpfnWndProc = &WndProc;
    wc.hInstance = inst;
    wc.lpszClassName = L"VelmoraHookHelper";
    if (!::RegisterClassW(&wc))
        return 3;
    HWND hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                  nullptr, inst, nullptr);
    if (!hwnd)
        return 4;
    HWND second = nullptr;
    if (mode == L"serve2") {
        second = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                   nullptr, inst, nullptr);
        if (!second)
            return 4;
    }
    CHookWndProc host;
    if (mode == L"serve" || mode == L"serve2") {
        g_host = &host;
        g_baseThreads = ThreadCount();
        host.StartHookServer();
    } else if (mode == L"mute") {
        std::thread(MuteServer, title).detach();
    }
    // The title comes last: a test that finds the window finds it served.
    if (second)
        ::SetWindowTextW(second, (title + L"_2").c_str());
    ::SetWindowTextW(hwnd, title.c_str());
    MSG m;
    while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
    g_host = nullptr;
    return 0;
}
