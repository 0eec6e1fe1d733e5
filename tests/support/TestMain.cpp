#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Share/WinApi.h"
#include <tlhelp32.h>

namespace {

// Seconds one test case may run before the program is taken for hung.
constexpr unsigned kDefaultCaseLimitSeconds = 1200;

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
size_t WalkThread(HANDLE thread, Frame* frames, size_t max) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_FULL;
    if (!::GetThreadContext(thread, &context))
        return 0;
    size_t n = 0;
    while (n < max && context.Rip != 0) {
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
        started_ = ::GetTickCount64();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { started_ = 0; }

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
                ::TerminateProcess(::GetCurrentProcess(), 3);
            }
        }
    }

    // Ends the program when the dump of the stacks does not end in time.
    void EndAfterDump() {
        ::WaitForSingleObject(dumped_, INFINITE);
        ::Sleep(30000);
        std::fprintf(stdout, "\n[ WATCHDOG ] the stacks were not all printed within 30 s\n");
        ::TerminateProcess(::GetCurrentProcess(), 3);
    }

    const ULONGLONG limitMs_;
    HANDLE dumped_ = nullptr;
    std::atomic<ULONGLONG> started_{0};
    std::mutex lock_;
    std::string name_;
};

}  // namespace

int main(int argc, char** argv) {
    // A crash must end the test program, not open Wine's crash dialog.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Unbuffered: what a program that crashes had printed still reaches the log.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseWatchdog(CaseLimitSeconds()));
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
