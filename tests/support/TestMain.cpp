#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Share/WinApi.h"
#include <tlhelp32.h>

namespace {

// Seconds one test case may run before the program is taken for hung.
constexpr unsigned kDefaultCaseLimitSeconds = 1200;

// The program's own ends besides the tests' verdict (0 or 1), which the test
// runner (tests/support/run_gtest.py) names: the watchdog ended a hung case;
// a crash (an exception nothing handled, std::terminate, abort); exit() called
// in the middle of the run; a run started around the runner.
constexpr UINT kWatchdogStatus = 3;
constexpr UINT kCrashStatus = 71;
constexpr UINT kEarlyExitStatus = 72;
constexpr UINT kAroundRunnerStatus = 73;

// The running case's name, for the lines of a crash or an early end: written
// at each case's start, read without a lock by a handler that may run on any
// thread while the case's own thread is stopped.
char g_caseName[512] = "(before the first case)";

void NoteCase(const char* suite, const char* name) {
    std::snprintf(g_caseName, sizeof g_caseName, "%s.%s", suite, name);
}

unsigned CaseLimitSeconds() {
    const char* asked = std::getenv("VELMORA_TEST_CASE_LIMIT");
    const long seconds = asked ? std::atol(asked) : 0;
    return seconds > 0 ? static_cast<unsigned>(seconds) : kDefaultCaseLimitSeconds;
}

// One frame of a thread's stack: the module's base and the offset in it.
struct Frame {
    DWORD64 base = 0;
    DWORD64 pc = 0;
};

// The stack of one other thread of this process, walked from its context by
// the unwind tables of the modules (a leaf function's return address is on
// the top of its stack). The thread is suspended meanwhile; nothing here may
// take a lock that a suspended thread could hold (no allocation, no output).
size_t WalkContext(CONTEXT context, Frame* frames, size_t max) {
    size_t n = 0;
    // A jump to address 0 (a call through a function that is gone) is a
    // frame of its own: its caller's return address is on the top of the stack.
    while (n < max && (context.Rip != 0 || n == 0)) {
        DWORD64 base = 0;
        PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(context.Rip, &base, nullptr);
        frames[n++] = Frame{base, context.Rip};
        if (function) {
            void* handlerData = nullptr;
            DWORD64 establisher = 0;
            ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, function, &context, &handlerData,
                               &establisher, nullptr);
        } else {
            if (context.Rsp == 0 || (context.Rsp & 7) != 0)
                break;
            context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
            context.Rsp += 8;
        }
    }
    return n;
}

size_t WalkThread(HANDLE thread, Frame* frames, size_t max) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_FULL;
    if (!::GetThreadContext(thread, &context))
        return 0;
    return WalkContext(context, frames, max);
}

// Prints the stack of every other thread as "module+offset" frames, so that a
// hang seen only on a busy machine (a CI run) shows where each thread waited.
// The offsets of the test program itself read with addr2line against the same
// build (image base 0x140000000 plus the offset).
void PrintThreadStacks() {
    constexpr size_t kMaxFrames = 40;
    struct Stack {
        DWORD id;
        size_t count;
        Frame frames[kMaxFrames];
    };
    std::vector<Stack> stacks;
    stacks.reserve(64);
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = ::GetCurrentThreadId();
    for (BOOL more = ::Thread32First(snapshot, &entry); more && stacks.size() < stacks.capacity();
         more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != ::GetCurrentProcessId() || entry.th32ThreadID == self)
            continue;
        HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION,
                                     FALSE, entry.th32ThreadID);
        if (!thread)
            continue;
        stacks.emplace_back();
        Stack& stack = stacks.back();
        stack.id = entry.th32ThreadID;
        stack.count = 0;
        if (::SuspendThread(thread) != static_cast<DWORD>(-1)) {
            stack.count = WalkThread(thread, stack.frames, kMaxFrames);
            ::ResumeThread(thread);
        }
        ::CloseHandle(thread);
    }
    ::CloseHandle(snapshot);
    std::vector<DWORD64> modules;
    // One line a thread, innermost frame first: a CI log that keeps only its
    // tail still shows every thread.
    for (const Stack& stack : stacks) {
        std::fprintf(stdout, "[ WATCHDOG ] thread %lu:", static_cast<unsigned long>(stack.id));
        for (size_t i = 0; i < stack.count; ++i) {
            const Frame& f = stack.frames[i];
            std::fprintf(stdout, " 0x%llx+0x%llx", static_cast<unsigned long long>(f.base),
                         static_cast<unsigned long long>(f.pc - f.base));
            if (f.base != 0 && std::find(modules.begin(), modules.end(), f.base) == modules.end())
                modules.push_back(f.base);
        }
        std::fprintf(stdout, "\n");
    }
    std::fflush(stdout);
    // The names last: asking for them may wait for the loader, which a hung
    // thread could hold.
    for (DWORD64 base : modules) {
        wchar_t name[MAX_PATH] = {};
        ::GetModuleFileNameW(reinterpret_cast<HMODULE>(base), name, MAX_PATH);
        std::fprintf(stdout, "[ WATCHDOG ] module 0x%llx %ls\n", static_cast<unsigned long long>(base), name);
        std::fflush(stdout);
    }
}

// Ends the program when one test case runs past its limit. The programs'
// CTest limits are generous backstops (a loaded machine runs every program
// several times slower), so what catches a hang is this: the limit counts
// from the start of the running test case, and a program that keeps finishing
// test cases never meets it.
class CaseWatchdog : public ::testing::EmptyTestEventListener {
public:
    explicit CaseWatchdog(unsigned limitSeconds) : limitMs_(ULONGLONG{limitSeconds} * 1000) {
        // Both threads start now: a hang may be one where no thread can start.
        dumped_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread([this] { Watch(); }).detach();
        std::thread([this] { EndAfterDump(); }).detach();
    }

    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard<std::mutex> hold(lock_);
        name_ = std::string(info.test_suite_name()) + "." + info.name();
        NoteCase(info.test_suite_name(), info.name());
        started_ = ::GetTickCount64();
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        started_ = 0;
        std::snprintf(g_caseName, sizeof g_caseName, "(after %s.%s)", info.test_suite_name(), info.name());
    }

private:
    void Watch() {
        for (;;) {
            ::Sleep(1000);
            const ULONGLONG started = started_;
            if (started != 0 && ::GetTickCount64() - started > limitMs_) {
                std::lock_guard<std::mutex> hold(lock_);
                std::fprintf(stdout, "\n[ WATCHDOG ] %s ran past %llu s: the program is ended as hung\n",
                             name_.c_str(), limitMs_ / 1000);
                std::fflush(stdout);
                ::SetEvent(dumped_);  // from now on the dump has its limit
                PrintThreadStacks();
                ::TerminateProcess(::GetCurrentProcess(), kWatchdogStatus);
            }
        }
    }

    // Ends the program when the dump of the stacks does not end in time.
    void EndAfterDump() {
        ::WaitForSingleObject(dumped_, INFINITE);
        ::Sleep(30000);
        std::fprintf(stdout, "\n[ WATCHDOG ] the stacks were not all printed within 30 s\n");
        ::TerminateProcess(::GetCurrentProcess(), kWatchdogStatus);
    }

    const ULONGLONG limitMs_;
    HANDLE dumped_ = nullptr;
    std::atomic<ULONGLONG> started_{0};
    std::mutex lock_;
    std::string name_;
};

// Writes straight to standard output: a crash may come while another thread
// holds the C library's stream lock.
void WriteOut(const char* text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
                nullptr);
}

std::atomic<bool> g_crashing{false};

// Ends the program after a crash with its own status, once it has said what
// happened, in which case, and where every thread stood (the crashed one from
// the context of its exception, when there is one). A report that cannot
// finish (a lock held by a thread that stopped) still ends the program.
[[noreturn]] void EndCrashed(const char* what, const CONTEXT* context) {
    if (g_crashing.exchange(true)) {
        for (;;)
            ::Sleep(INFINITE);  // the first crash reports and ends the program
    }
    ::CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            ::Sleep(30000);
            WriteOut("\n[ CRASH ] the stacks were not all printed within 30 s\n");
            ::TerminateProcess(::GetCurrentProcess(), kCrashStatus);
            return 0;
        },
        nullptr, 0, nullptr);
    char line[1024];
    std::snprintf(line, sizeof line, "\n[ CRASH ] %s during %s (thread %lu): the program is ended\n", what,
                  g_caseName, static_cast<unsigned long>(::GetCurrentThreadId()));
    WriteOut(line);
    if (context) {
        constexpr size_t kMaxFrames = 40;
        Frame frames[kMaxFrames];
        const size_t count = WalkContext(*context, frames, kMaxFrames);
        WriteOut("[ CRASH ] crashed thread:");
        for (size_t i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, " 0x%llx+0x%llx",
                          static_cast<unsigned long long>(frames[i].base),
                          static_cast<unsigned long long>(frames[i].pc - frames[i].base));
            WriteOut(line);
        }
        WriteOut("\n");
        for (size_t i = 0; i < count; ++i) {
            bool named = false;
            for (size_t j = 0; j < i && !named; ++j)
                named = frames[j].base == frames[i].base;
            wchar_t name[MAX_PATH] = {};
            if (named || frames[i].base == 0 ||
                !::GetModuleFileNameW(reinterpret_cast<HMODULE>(frames[i].base), name, MAX_PATH))
                continue;
            std::snprintf(line, sizeof line, "[ CRASH ] module 0x%llx %ls\n",
                          static_cast<unsigned long long>(frames[i].base), name);
            WriteOut(line);
        }
    }
    PrintThreadStacks();
    ::TerminateProcess(::GetCurrentProcess(), kCrashStatus);
    for (;;)
        ::Sleep(INFINITE);
}

// Every thread's exception that nothing handled: a fault in a test body, in a
// task a window runs, in a worker thread.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    char what[256];
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        const ULONG_PTR kind = record->ExceptionInformation[0];
        std::snprintf(what, sizeof what, "access violation (%s 0x%llx) at 0x%llx",
                      kind == 0   ? "reading"
                      : kind == 1 ? "writing"
                                  : "executing",
                      static_cast<unsigned long long>(record->ExceptionInformation[1]),
                      reinterpret_cast<unsigned long long>(record->ExceptionAddress));
    } else {
        std::snprintf(what, sizeof what, "exception 0x%08lx at 0x%llx",
                      static_cast<unsigned long>(record->ExceptionCode),
                      reinterpret_cast<unsigned long long>(record->ExceptionAddress));
    }
    EndCrashed(what, info->ContextRecord);
}

// A C++ exception that left a thread, or another reason for std::terminate.
void OnTerminate() {
    std::string what = "std::terminate";
    if (std::exception_ptr thrown = std::current_exception()) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& e) {
            what += std::string(" (uncaught exception: ") + e.what() + ")";
        } catch (...) {
            what += " (an uncaught exception of another type)";
        }
    }
    EndCrashed(what.c_str(), nullptr);
}

void OnAbort(int) {
    EndCrashed("abort()", nullptr);
}

// The program ends through TerminateProcess after its report: the C library's
// exit handlers run only when something called exit() in the middle of the run.
void OnExitDuringRun() {
    char line[768];
    std::snprintf(line, sizeof line,
                  "\n[ EARLY END ] exit() was called during %s: the cases after it never ran\n", g_caseName);
    WriteOut(line);
    ::TerminateProcess(::GetCurrentProcess(), kEarlyExitStatus);
}

// Under the test command every run goes through the test runner, which alone
// can tell a finished run from one that ended early with status 0.
void RefuseARunAroundTheRunner() {
    const char* strict = std::getenv("VELMORA_GTEST_STRICT");
    const char* runner = std::getenv("VELMORA_GTEST_RUNNER");
    if (strict && *strict && !(runner && *runner)) {
        WriteOut(
            "[ RUNNER ] this test program was started around tests/support/run_gtest.py "
            "(build/run-gtest.sh): its end would not be checked\n");
        ::TerminateProcess(::GetCurrentProcess(), kAroundRunnerStatus);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A crash must end the test program, not open Wine's crash dialog.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Unbuffered: what a program that crashes had printed still reaches the log.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    RefuseARunAroundTheRunner();
    // A crash ends the program with a status of its own after printing what
    // and where, never with whatever Wine's debugger would leave.
    ::SetUnhandledExceptionFilter(OnUnhandledException);
    std::set_terminate(OnTerminate);
    std::signal(SIGABRT, OnAbort);
    // Windows runs a timer's procedure inside a handler that swallows its
    // faults unless told otherwise: a fault there must end the run as well.
    BOOL suppress = FALSE;
    ::SetUserObjectInformationW(::GetCurrentProcess(), 7 /* UOI_TIMERPROC_EXCEPTION_SUPPRESSION */, &suppress,
                                sizeof suppress);
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseWatchdog(CaseLimitSeconds()));
    std::atexit(OnExitDuringRun);
    const int failed = RUN_ALL_TESTS();
    // The verdict is the tests' own, printed by now: the program ends here
    // rather than through the C library's exit, whose teardown of Wine's own
    // libraries under threads that a test left running (a web view's, a
    // session's) could end the process by a host signal after every test had
    // passed (seen on a loaded machine).
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(failed));
    return failed;
}
