// Loading animation stand-in. Command line:
//   ZiZedirUvuzira.exe --pipename <pipe> --pid <parent pid> --resoure_dir <folder>
// Connects to the pipe, sends exactly "hello", shows a window with the state
// text and a progress bar, and takes "\n"-terminated UTF-8 lines:
// "state:<text>", "progress:<0..100>", "exit:". Lines may arrive split across
// reads or several in one. Ends on "exit:", when the pipe breaks or when the
// parent process ends.
#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include <commctrl.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

// The lParam of this message owns a heap-allocated std::wstring, which the window procedure
// deletes.
constexpr UINT kSetState = WM_APP + 1;
constexpr UINT kSetProgress = WM_APP + 2;
constexpr int kStateId = 100;
constexpr int kProgressId = 101;

HWND g_window = nullptr;
HANDLE g_pipe = INVALID_HANDLE_VALUE;

std::wstring FromUtf8(const std::string& s) {
    return MultiByteToWide(CP_UTF8, s);
}

// Runs on the reader thread and posts to the window instead of calling it, so reading never waits
// for the drawing side. Lines with no known prefix are ignored.
void HandleLine(const std::string& line) {
    if (line.rfind("state:", 0) == 0) {
        ::PostMessageW(g_window, kSetState, 0,
                       reinterpret_cast<LPARAM>(new std::wstring(FromUtf8(line.substr(6)))));
    } else if (line.rfind("progress:", 0) == 0) {
        // "progress:250" becomes 100, "progress:-5" becomes 0, and text that is no number also
        // gives 0.
        int v = std::atoi(line.c_str() + 9);
        ::PostMessageW(g_window, kSetProgress, static_cast<WPARAM>(v < 0 ? 0 : v > 100 ? 100 : v), 0);
    } else if (line == "exit:") {
        ::PostMessageW(g_window, WM_CLOSE, 0, 0);
    }
}

// Collects bytes until a newline completes a line: after "state:A\npro" it handles "state:A" and
// keeps "pro" for the next read. UTF-8 is converted per whole line, so a character split between
// two reads survives.
DWORD WINAPI ReadLines(void*) {
    std::string pending;
    char buf[1024];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(g_pipe, buf, sizeof(buf), &n, nullptr) || n == 0)
            break;
        pending.append(buf, n);
        size_t pos;
        while ((pos = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, pos);
            pending.erase(0, pos + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            HandleLine(line);
        }
    }
    ::PostMessageW(g_window, WM_CLOSE, 0, 0);  // the program has gone
    return 0;
}

// A process handle becomes signalled when the process ends, so this thread sleeps until then and
// closes the window.
DWORD WINAPI WatchParent(void* parent) {
    ::WaitForSingleObject(parent, INFINITE);
    ::PostMessageW(g_window, WM_CLOSE, 0, 0);
    return 0;
}

// Every way to end meets in WM_CLOSE: it destroys the window, WM_DESTROY posts the quit message,
// and the loop in wWinMain finishes.
LRESULT CALLBACK WindowProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case kSetState: {
            auto* text = reinterpret_cast<std::wstring*>(l);
            ::SetDlgItemTextW(h, kStateId, text->c_str());
            // The reader gave up ownership when it posted the text, so it is freed here after the
            // control has taken its copy.
            delete text;
            return 0;
        }
        case kSetProgress:
            ::SendDlgItemMessageW(h, kProgressId, PBM_SETPOS, w, 0);
            return 0;
        case WM_CLOSE:
            ::DestroyWindow(h);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
    }
    return ::DefWindowProcW(h, msg, w, l);
}

// Opens the pipe, waiting while it is busy; gives up when the parent ends.
HANDLE Connect(const std::wstring& name, HANDLE parent) {
    for (;;) {
        // Any failure to open is retried every 100 ms, not just a busy pipe, as long as a parent
        // handle exists and that process runs. Without a parent handle there is a single attempt,
        // since nothing else would end the loop.
        HANDLE h =
            ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return h;
        if (parent && ::WaitForSingleObject(parent, 0) == WAIT_OBJECT_0)
            return INVALID_HANDLE_VALUE;
        if (!parent)
            return INVALID_HANDLE_VALUE;
        ::Sleep(100);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::wstring pipeName, resourceDir;
    DWORD parentPid = 0;
    // Arguments are taken in pairs: an unknown key is skipped with its value, and a last key
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::wstring key = argv[i];
        if (key == L"--pipename")
            pipeName = argv[i + 1];
        else if (key == L"--pid")
            parentPid = std::wcstoul(argv[i + 1], nullptr, 10);
        else if (key == L"--resoure_dir")
            resourceDir = argv[i + 1];
    }
    if (pipeName.empty())
        return 2;
    // Stays null when no pid was given or the process cannot be opened; then no watcher starts and
    // the pipe alone tells when the program has gone.
    HANDLE parent = parentPid ? ::OpenProcess(SYNCHRONIZE, FALSE, parentPid) : nullptr;

    g_pipe = Connect(pipeName, parent);
    if (g_pipe == INVALID_HANDLE_VALUE)
        return 3;
    DWORD written = 0;
    ::WriteFile(g_pipe, "hello", 5, &written, nullptr);

    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&icc);
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"VelmoraLoadingAnim";
    ::RegisterClassW(&wc);
    // The resource folder holds the animation's pictures; this stand-in draws
    // none and only names it in its title.
    std::wstring title = L"Velmora一键重装 - " + resourceDir;
    // The window must exist before the threads start, because they post to g_window; a message
    // posted to a null window would go to the posting thread's own queue and be lost.
    g_window = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, title.c_str(),
                                 WS_POPUP | WS_BORDER, CW_USEDEFAULT, CW_USEDEFAULT, 320, 90, nullptr,
                                 nullptr, instance, nullptr);
    ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 10, 300, 24, g_window,
                      reinterpret_cast<HMENU>(kStateId), instance, nullptr);
    HWND bar = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 10, 44, 300, 20, g_window,
                                 reinterpret_cast<HMENU>(kProgressId), instance, nullptr);
    ::SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    ::ShowWindow(g_window, show);

    ::CloseHandle(::CreateThread(nullptr, 0, ReadLines, nullptr, 0, nullptr));
    if (parent)
        ::CloseHandle(::CreateThread(nullptr, 0, WatchParent, parent, 0, nullptr));

    MSG m;
    // GetMessageW answers 0 for the quit message and -1 on an error; the comparison ends the loop
    // for both.
    while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
    return 0;
}
