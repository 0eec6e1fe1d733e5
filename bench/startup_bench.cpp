// Times the warm start of the program (process start until its main window
// is shown) against the start of the bare toolkit program, each the median of
// several runs after one unmeasured run, and prints both and their ratio.
// usage: startup_bench [runs]   (the program's product folder is made when missing)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/CSrvProduct.h"

namespace {

namespace fs = std::filesystem;

struct Target {
    std::wstring exe;
    const wchar_t* cls;
    const wchar_t* title;
};

// The process's window of the target's class and title (shown ones only when asked).
HWND FindWindowOf(DWORD pid, const Target& t, bool shown) {
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, t.cls, t.title)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && (!shown || IsWindowVisible(w)))
            return w;
    }
    return nullptr;
}

bool g_onlyCreated = false;  // a main window that was made but never shown

// Milliseconds from process start until the window shows (or, when it is
// made but not shown within 15 s, until it was made); -1 on a time-out.
double TimeOnce(const Target& t) {
    std::wstring cmd = L"\"" + t.exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    LARGE_INTEGER freq, start, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    double ms = -1, created = -1;
    for (;;) {
        QueryPerformanceCounter(&now);
        double elapsed = (now.QuadPart - start.QuadPart) * 1000.0 / freq.QuadPart;
        if (HWND w = FindWindowOf(pi.dwProcessId, t, true)) {
            ms = elapsed;
            PostMessageW(w, WM_CLOSE, 0, 0);
            break;
        }
        if (created < 0 && FindWindowOf(pi.dwProcessId, t, false))
            created = elapsed;
        if (created >= 0 && elapsed - created > 15000) {
            ms = created;
            g_onlyCreated = true;
            PostMessageW(FindWindowOf(pi.dwProcessId, t, false), WM_CLOSE, 0, 0);
            break;
        }
        if (elapsed > 120000 || WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0)
            break;
        Sleep(5);
    }
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return ms;
}

double Median(const Target& t, int runs) {
    TimeOnce(t);  // warm: files in the cache, the prefix's services up
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(TimeOnce(t));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 5;
    fs::path config = CSrvProduct::GetConfigPath();
    if (!fs::exists(config)) {
        fs::create_directories(config.parent_path());
        std::ofstream(config) << "[App]\r\n";
    }
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    fs::path benchDir = fs::path(self).parent_path();
    Target program{(benchDir / L".." / L".." / L"bin" / L"QMVelmoraReNew.exe").lexically_normal().wstring(),
                   L"MainClsQMDuvEzOdu", L"Velmora一键重装"};
    Target anchor{(benchDir / L"startup_anchor.exe").wstring(), L"VelmoraAnchorHost",
                  L"velmora startup anchor"};
    double p = Median(program, runs), a = Median(anchor, runs);
    std::printf("program until main window %s: %.0f ms (median of %d)\n",
                g_onlyCreated ? "made (it was not shown)" : "shown", p, runs);
    std::printf("bare toolkit window:             %.0f ms (median of %d)\n", a, runs);
    if (p < 0 || a <= 0) {
        std::printf("a start timed out\n");
        return 1;
    }
    std::printf("ratio: %.2f\n", p / a);
    return 0;
}
