// Throughput of the command runner for a tool that prints 200 MB, against a
// plain synchronous read loop over the same kind of pipe (4096-byte named pipe)
// with the runner's own read size (64 KiB).
// Run: build/wine-exec.sh build/bench/bin/runner_bench.exe [MB]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Share/CommandInteractor.h"
#include "Share/OverlappedPipe.h"
#include "Share/WinApi.h"
#include "log/ExeDirectory.h"

namespace {

// The quotes keep a folder name with spaces from splitting the program path. The tool is expected
// beside the benchmark's own executable.
std::wstring ToolCommand(unsigned long long bytes) {
    return L"\"" + (GetExeDirectory() / L"runner_tool.exe").wstring() + L"\" print " + std::to_wstring(bytes);
}

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

unsigned long long RunThroughRunner(unsigned long long bytes) {
    command_interaction::CommandInteractor ci;
    auto* ch = ci.Execute(ToolCommand(bytes));
    if (!ch)
        return 0;
    unsigned long long got = 0;
    while (!ch->IsExited()) {
        if (ch->WaitForOutput(INFINITE))
            got += ch->ReadOutput().size();
    }
    // Output can still arrive between the last read in the loop and the exit, so one more read
    // after the wait adds the remainder to the count.
    ch->Wait(INFINITE);
    got += ch->ReadOutput().size();
    return got;
}

unsigned long long RunPlainLoop(unsigned long long bytes) {
    // TRUE makes the pipe handles inheritable, which the tool needs for its output. The reader's
    // inheritance is then switched off, so the child receives only the writing end.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr;
    if (!command_interaction::CreateOverlappedPipe(&reader, &writer, &sa, 4096, 0, 0))
        return 0;
    ::SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdOutput = si.hStdError = writer;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into its command line, so it needs this modifiable local string.
    std::wstring cmd = ToolCommand(bytes);
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return 0;
    ::CloseHandle(writer);  // the end of file then comes when the tool ends
    ::CloseHandle(pi.hThread);
    static char buf[65536];  // as much at a time as the runner asks for
    unsigned long long got = 0;
    DWORD n = 0;
    // Ends when ReadFile fails because the last writing handle has closed, or when it delivers
    // zero bytes.
    while (::ReadFile(reader, buf, sizeof(buf), &n, nullptr) && n > 0)
        got += n;
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(reader);
    return got;
}

// Runs the given loop three times and answers the fastest rate, which dampens disturbance from
// other system activity. Each timing includes starting the tool and waiting for its end.
template <class F>
double Measure(const char* name, unsigned long long bytes, F run) {
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        LARGE_INTEGER a, b;
        ::QueryPerformanceCounter(&a);
        unsigned long long got = run(bytes);
        ::QueryPerformanceCounter(&b);
        // Uses the bytes received, not those requested: 209,715,200 bytes in 0.5 seconds are 400.0
        // MB/s. A run that could not start returns 0 and so rates 0.
        double mbps = double(got) / (1024.0 * 1024.0) / Seconds(a, b);
        std::printf("%-12s round %d: %llu bytes, %.1f MB/s\n", name, round + 1, got, mbps);
        if (got != bytes)
            std::printf("%-12s lost bytes!\n", name);
        if (mbps > best)
            best = mbps;
    }
    return best;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Without an argument, 200 MB become 209,715,200 bytes.
    unsigned long long mb = argc > 1 ? std::wcstoull(argv[1], nullptr, 10) : 200;
    unsigned long long bytes = mb * 1024 * 1024;
    double plain = Measure("plain loop", bytes, RunPlainLoop);
    double runner = Measure("runner", bytes, RunThroughRunner);
    // A ratio above 1 means the runner was faster than the plain loop; 0.90 means it reached 90
    // percent of that speed.
    std::printf("best: plain loop %.1f MB/s, runner %.1f MB/s, ratio %.2f\n", plain, runner, runner / plain);
    return 0;
}
