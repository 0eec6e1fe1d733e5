#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "Share/WinApi.h"

namespace {

// Seconds one test case may run before the program is taken for hung.
constexpr unsigned kDefaultCaseLimitSeconds = 1200;

unsigned CaseLimitSeconds() {
    const char* asked = std::getenv("VELMORA_TEST_CASE_LIMIT");
    const long seconds = asked ? std::atol(asked) : 0;
    return seconds > 0 ? static_cast<unsigned>(seconds) : kDefaultCaseLimitSeconds;
}

// Ends the program when one test case runs past its limit. The programs'
// CTest limits are generous backstops (a loaded machine runs every program
// several times slower), so what catches a hang is this: the limit counts
// from the start of the running test case, and a program that keeps finishing
// test cases never meets it.
class CaseWatchdog : public ::testing::EmptyTestEventListener {
public:
    explicit CaseWatchdog(unsigned limitSeconds) : limitMs_(ULONGLONG{limitSeconds} * 1000) {
        std::thread([this] { Watch(); }).detach();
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
                ::TerminateProcess(::GetCurrentProcess(), 3);
            }
        }
    }

    const ULONGLONG limitMs_;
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
    return RUN_ALL_TESTS();
}
