// Linked into the demo build only: before the program's own start-up runs,
// builds the demo machine from "demo-world.ini" beside the program (or the
// file VELMORA_DEMO_WORLD names) and, when the description keeps a disk to be
// plugged later, plugs it on a watcher thread once the main window shows.
// A world that cannot be built ends the program with exit code 3 and the
// reason on standard error: a message box would wait on a display nobody
// looks at.
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string_view>
#include <thread>

#include "Share/WinApi.h"
#include <shellapi.h>

#include "Share/ChildEnvironment.h"
#include "Share/CodePage.h"
#include "Share/ProtectedFolder.h"
#include "Share/UserProcess.h"
#include "log/ExeDirectory.h"
#include "testworld/demoworld/DemoWorld.h"

namespace {

std::wstring WorldFilePath() {
    wchar_t named[1024] = {};
    DWORD n = ::GetEnvironmentVariableW(L"VELMORA_DEMO_WORLD", named, 1024);
    if (n > 0 && n < 1024)
        return named;
    return (GetExeDirectory() / L"demo-world.ini").wstring();
}

void WatchForMainWindow(demoworld::DemoWorld* demo) {
    const std::wstring title = demo->description().plugAfterWindow;
    const DWORD delay = demo->description().plugDelayMs;
    // Polls: the program creates its window on its own schedule, and a
    // window-creation hook would have to sit on the program's own thread.
    for (;;) {
        if (demoworld::FindShownWindow(title) != nullptr)
            break;
        ::Sleep(200);
    }
    ::Sleep(delay);
    int plugged = demo->PlugPending();
    fprintf(stderr, "demo world: plugged %d disk(s)\n", plugged);
}

// Wine keeps no owners or access lists of its own: every file belongs to the
// signed-in user, so no file would pass the check that only administrators
// may have changed it. On the demo machine the files and folders of the
// protected folders (the toolbox's, the work folders of both flows, the
// WinPE folder) count as theirs, as the tests' stand-in counts them; links
// and folders not at their own names are still refused.
struct DemoToolTrust : IFileTrust {
    bool IsTrusted(HANDLE, const std::wstring&) override { return true; }
};

// Wine has no desktop shell to ask for its ShellExecute: on the demo machine
// Wine's own shell opens what the program hands to the desktop's.
struct DemoDesktopShell : user_process::IDesktopShell {
    HRESULT Open(const std::wstring& target, const std::wstring& parameters,
                 const std::wstring& folder) override {
        const auto rc = reinterpret_cast<INT_PTR>(::ShellExecuteW(
            nullptr, L"open", target.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
            folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL));
        return rc > 32 ? S_OK : E_FAIL;
    }
};

// The switches of the demo's tool stand-ins (VELMORA_*, set for the demo
// program) reach the children it starts, beside the names every child gets.
bool IsStandInSwitch(std::wstring_view name) {
    constexpr std::wstring_view kPrefix = L"VELMORA_";
    return name.size() > kPrefix.size() && _wcsnicmp(name.data(), kPrefix.data(), kPrefix.size()) == 0;
}

// The end-to-end program asked only for the names of its cases (the test
// runner's listing before the run) needs no machine.
bool OnlyListsCases() {
    return std::wcsstr(::GetCommandLineW(), L"--gtest_list_tests") != nullptr;
}

struct DemoStartup {
    demoworld::DemoWorld demo;
    DemoToolTrust toolTrust;
    DemoDesktopShell desktopShell;
    DemoStartup() {
        if (OnlyListsCases())
            return;
        protected_folder::SetTrust(&toolTrust);
        user_process::SetDesktopShell(&desktopShell);
        child_environment::SetPassedNames(IsStandInSwitch);
        demoworld::WorldDescription description;
        std::wstring error;
        const std::wstring path = WorldFilePath();
        if (!demoworld::ReadWorldFile(path, &description, &error) || !demo.Start(description, &error)) {
            fprintf(stderr, "demo world: %s\n", WideToUtf8(error).c_str());
            fflush(stderr);
            ::ExitProcess(3);
        }
        bool waiting = false;
        for (const demoworld::DiskEntry& d : description.disks)
            waiting = waiting || d.plugLater;
        if (waiting)
            std::thread(WatchForMainWindow, &demo).detach();
    }
};

// Built before main() and kept for the whole run.
DemoStartup startup;

}  // namespace

demoworld::DemoWorld* demoworld::RunningDemoWorld() {
    return &startup.demo;
}
