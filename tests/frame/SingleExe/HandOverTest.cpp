// Two real processes: this test program plays the running instance (it holds
// the guard's mutex and owns the main window), single_exe_second.exe the
// instance started after it. They use the program's fixed names, so this
// program runs on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Share/Handles.h"
#include "Share/HandOverRecord.h"
#include "frame/CSingleExe.h"
#include "tests/support/TestSupport.h"
#include "tests/support/StartProcess.h"

namespace {

struct CopyDataSeen {
    WPARAM wParam;
    ULONG_PTR dwData;
    std::vector<unsigned char> bytes;
};
std::vector<CopyDataSeen> g_seen;

// Like the caption part: a copy-data message of any other size than the record's is ignored.
LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        const auto* p = static_cast<const unsigned char*>(cds->lpData);
        g_seen.push_back({wp, cds->dwData, std::vector<unsigned char>(p, p + cds->cbData)});
        return cds->cbData == static_cast<DWORD>(kHandOverRecordSize) ? TRUE : FALSE;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

class RunningInstance : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        guard.SetWaitTime(kSingleExeStartupWaitMs);
        ASSERT_TRUE(guard.IsFirstInstance());
        WNDCLASSW wc{};
        wc.lpfnWndProc = MainProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kSingleExeWindowClass;
        ASSERT_NE(::RegisterClassW(&wc), 0);
        main = ::CreateWindowW(kSingleExeWindowClass, kSingleExeWindowTitle, WS_OVERLAPPEDWINDOW, 20, 20, 300,
                               200, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(main, nullptr);
        ::ShowWindow(main, SW_MINIMIZE);
    }
    void TearDown() override {
        ::DestroyWindow(main);
        ::UnregisterClassW(kSingleExeWindowClass, ::GetModuleHandleW(nullptr));
        guard.Release();
    }

    CSingleExe guard{kSingleExeMutexName, kSingleExeWindowClass, kSingleExeWindowTitle};
    HWND main = nullptr;
};

// Starts the second instance and serves this thread's messages until it exits; its exit code.
DWORD RunSecondInstance(const std::wstring& switches) {
    const std::wstring exe = (testsupport::ExeDir() / L"single_exe_second.exe").wstring();
    std::wstring cmd = L"\"" + exe + L"\" " + switches;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!testsupport::StartProcess(exe.c_str(), cmd.data(), FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "CreateProcessW failed " << ::GetLastError();
        return 0xFFFFFFFF;
    }
    handles::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    for (;;) {
        const DWORD r = ::MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 60000, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0)
            break;
        if (r != WAIT_OBJECT_0 + 1) {
            ::TerminateProcess(pi.hProcess, 99);
            ADD_FAILURE() << "second instance did not finish";
            return 0xFFFFFFFF;
        }
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    return code;
}

}  // namespace

TEST_F(RunningInstance, CouponRequestArrivesAsTheWholeRecord) {
    EXPECT_EQ(RunSecondInstance(L"/action=deskcoupon"), 0u);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wParam, 0u);
    EXPECT_EQ(g_seen[0].dwData, 0u);
    std::vector<unsigned char> expected(536, 0);
    expected[0] = 0x24;  // 20004, little-endian
    expected[1] = 0x4E;
    EXPECT_EQ(g_seen[0].bytes, expected);
    EXPECT_FALSE(::IsIconic(main));  // brought to the front as well
}

TEST_F(RunningInstance, QuotedSwitchInAnyCaseWorksToo) {
    EXPECT_EQ(RunSecondInstance(L"/ACTION=\"deskcoupon\""), 0u);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].bytes.size(), 536u);
}

TEST_F(RunningInstance, WithoutTheSwitchNothingIsSent) {
    EXPECT_EQ(RunSecondInstance(L"/action=DeskCoupon"), 0u);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_FALSE(::IsIconic(main));  // only activated
}

TEST(AloneInstance, ProgramStartedAloneIsTheFirstInstance) {
    EXPECT_EQ(RunSecondInstance(L"/action=deskcoupon"), 2u);
}
