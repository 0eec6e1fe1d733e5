// Times the warm start of the program (process start until its main window
// is shown) against the start of the bare toolkit program, each the median of
// several runs after one unmeasured run, and prints both and their ratio;
// for the program also the working set when its main window shows and the
// time until the loading animation's window shows. Further programs given on
// the command line (another build of the program, say the one before a
// change) are timed in the same rounds, one run of each target a round, so
// that a load that comes and goes falls on all of them alike.
// usage: startup_bench [runs] [program.exe ...]   (the program's product folder is made when missing)
#include <windows.h>
#include <psapi.h>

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
    bool hasLoadingHelper;
};

struct Run {
    double shownMs = -1;
    double loadingShownMs = -1;  // the loading animation's window; -1 when none showed
    double workingSetMiB = -1;   // when the main window showed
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

// A shown loading-animation window of a process other than this one (the
// program starts it; one benchmark run at a time).
bool LoadingWindowShows() {
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, L"VelmoraLoadingAnim", nullptr)) != nullptr)
        if (IsWindowVisible(w))
            return true;
    return false;
}

bool g_onlyCreated = false;  // a main window that was made but never shown

double MiB(SIZE_T bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// From process start until the window shows (or, when it is made but not
// shown within 15 s, until it was made); shownMs -1 on a time-out.
Run TimeOnce(const Target& t) {
    Run run;
    std::wstring cmd = L"\"" + t.exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    LARGE_INTEGER freq, start, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return run;
    double created = -1;
    for (;;) {
        QueryPerformanceCounter(&now);
        double elapsed = (now.QuadPart - start.QuadPart) * 1000.0 / freq.QuadPart;
        if (t.hasLoadingHelper && run.loadingShownMs < 0 && LoadingWindowShows())
            run.loadingShownMs = elapsed;
        if (HWND w = FindWindowOf(pi.dwProcessId, t, true)) {
            run.shownMs = elapsed;
            PROCESS_MEMORY_COUNTERS counters{};
            counters.cb = sizeof counters;
            if (GetProcessMemoryInfo(pi.hProcess, &counters, sizeof counters))
                run.workingSetMiB = MiB(counters.WorkingSetSize);
            PostMessageW(w, WM_CLOSE, 0, 0);
            break;
        }
        if (created < 0 && FindWindowOf(pi.dwProcessId, t, false))
            created = elapsed;
        if (created >= 0 && elapsed - created > 15000) {
            run.shownMs = created;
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
    return run;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    std::vector<double> shown, loading, workingSet;
    void Add(const Run& r) {
        shown.push_back(r.shownMs);
        if (r.loadingShownMs >= 0)
            loading.push_back(r.loadingShownMs);
        if (r.workingSetMiB >= 0)
            workingSet.push_back(r.workingSetMiB);
    }
};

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
    std::vector<Target> targets;
    targets.push_back(
        {(benchDir / L".." / L".." / L"bin" / L"QMVelmoraReNew.exe").lexically_normal().wstring(),
         L"MainClsQMDuvEzOdu", L"Velmora一键重装", true});
    for (int i = 2; i < argc; ++i)
        targets.push_back({fs::absolute(argv[i]).lexically_normal().wstring(), L"MainClsQMDuvEzOdu",
                           L"Velmora一键重装", true});
    targets.push_back({(benchDir / L"startup_anchor.exe").wstring(), L"VelmoraAnchorHost",
                       L"velmora startup anchor", false});

    // One unmeasured run each (files in the cache, the prefix's services up),
    // then the rounds.
    for (const Target& t : targets)
        TimeOnce(t);
    std::vector<Figures> figures(targets.size());
    for (int round = 0; round < runs; ++round)
        for (size_t i = 0; i < targets.size(); ++i)
            figures[i].Add(TimeOnce(targets[i]));

    const double anchor = Median(figures.back().shown);
    const double anchorSet = Median(figures.back().workingSet);
    std::printf("bare toolkit window:             %.0f ms, working set %.1f MiB (median of %d)\n", anchor,
                anchorSet, runs);
    int status = anchor > 0 ? 0 : 1;
    for (size_t i = 0; i + 1 < targets.size(); ++i) {
        const double p = Median(figures[i].shown);
        std::printf("%ls\n", targets[i].exe.c_str());
        std::printf("  program until main window %s: %.0f ms (median of %d)\n",
                    g_onlyCreated ? "made (it was not shown)" : "shown", p, runs);
        std::printf("  working set at the main window: %.1f MiB\n", Median(figures[i].workingSet));
        if (figures[i].loading.empty())
            std::printf("  loading animation: not seen\n");
        else
            std::printf("  loading animation shown: %.0f ms (median of %zu)\n", Median(figures[i].loading),
                        figures[i].loading.size());
        if (p < 0)
            status = 1;
        else if (anchor > 0)
            std::printf("  ratio: %.2f\n", p / anchor);
    }
    if (status)
        std::printf("a start timed out\n");
    return status;
}
