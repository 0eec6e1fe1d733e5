// The loading-animation client with the real stand-in helper
// (shipped/loadinganim) and two misbehaving helpers.
#include <gtest/gtest.h>

#include "Share/WinApi.h"

#include <commctrl.h>

#include <string>

#include "frame/LoadingAnimClient.h"
#include "tests/support/TestSupport.h"

namespace {

LoadingAnimOptions UniqueOptions(const std::wstring& program = L"ZiZedirUvuzira.exe") {
    LoadingAnimOptions o;
    o.pipeName = L"\\\\.\\pipe\\" + testsupport::UniqueName(L"VelmoraLoading");
    o.jobName = testsupport::UniqueName(L"VelmoraLoadingJob");
    o.program = program;
    return o;
}

HWND FindWindowOf(DWORD pid) {
    struct Search {
        DWORD pid;
        HWND found;
    } s{pid, nullptr};
    for (int i = 0; i < 200 && !s.found; ++i) {
        ::EnumWindows(
            [](HWND h, LPARAM l) -> BOOL {
                auto* s = reinterpret_cast<Search*>(l);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(h, &owner);
                wchar_t cls[64] = {};
                ::GetClassNameW(h, cls, 64);
                if (owner == s->pid && std::wstring(cls) == L"VelmoraLoadingAnim")
                    s->found = h;
                return s->found == nullptr;
            },
            reinterpret_cast<LPARAM>(&s));
        if (!s.found)
            ::Sleep(50);
    }
    return s.found;
}

// Polls the helper's window until it shows what is expected.
bool Shows(HWND window, const std::wstring& state, int progress) {
    for (int i = 0; i < 200; ++i) {
        wchar_t text[256] = {};
        ::GetDlgItemTextW(window, 100, text, 256);
        LRESULT pos = ::SendDlgItemMessageW(window, 101, PBM_GETPOS, 0, 0);
        if (state == text && pos == progress)
            return true;
        ::Sleep(50);
    }
    return false;
}

bool InJob(CLoadingAnimClient& client) {
    BOOL in = FALSE;
    return client.Job() && ::IsProcessInJob(client.Helper().Process(), client.Job(), &in) && in;
}

}  // namespace

TEST(LoadingAnimClientTest, StandInGreetsShowsStateAndProgressAndExitsOnRequest) {
    CLoadingAnimClient client(UniqueOptions());
    ASSERT_NE(client.Pipe(), INVALID_HANDLE_VALUE);
    ASSERT_EQ(LaunchLoadingHelper(client, L"loading_uires"), 0);
    ASSERT_FALSE(client.Helper().Wait(false, nullptr)) << "the greeted helper must still run";
    EXPECT_TRUE(InJob(client));
    EXPECT_NE(client.Helper().CommandText().find(L"--resoure_dir loading_uires"), std::wstring::npos);

    HWND window = FindWindowOf(::GetProcessId(client.Helper().Process()));
    ASSERT_NE(window, nullptr);
    client.SendState("\xE5\x8A\xA0\xE8\xBD\xBD\xE4\xB8\xAD...");  // 加载中...
    client.SendProgress(150);
    EXPECT_TRUE(Shows(window, L"加载中...", 100));
    client.SendProgress(-5);
    EXPECT_TRUE(Shows(window, L"加载中...", 0));
    client.SendState("b");
    client.SendProgress(42);
    EXPECT_TRUE(Shows(window, L"b", 42));

    HANDLE process = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), client.Helper().Process(), ::GetCurrentProcess(), &process, 0,
                      FALSE, DUPLICATE_SAME_ACCESS);
    client.Exit();
    DWORD code = 77;
    ASSERT_EQ(::WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    EXPECT_EQ(code, 0u) << "the helper should have ended by itself on exit:";
    EXPECT_EQ(client.Job(), nullptr);
}

TEST(LoadingAnimClientTest, GreetingSplitAcrossWritesIsRecognisedOnceWhole) {
    CLoadingAnimClient client(UniqueOptions(L"fake_loading_split.exe"));
    ASSERT_EQ(LaunchLoadingHelper(client, L"x"), 0);
    EXPECT_FALSE(client.Helper().Wait(false, nullptr)) << "recognised greeting: helper left running";
    EXPECT_TRUE(InJob(client));
    // Closing the job (kill on close) ends the helper.
    client.KillHelper();
    EXPECT_TRUE(client.Helper().WaitFor(20000, nullptr));
}

TEST(LoadingAnimClientTest, GreetingWithMoreBytesIsNotRecognisedAndTheHelperEnded) {
    LoadingAnimOptions o = UniqueOptions(L"fake_loading_extra.exe");
    o.greetingBudgetMs = 800;
    CLoadingAnimClient client(o);
    ASSERT_EQ(LaunchLoadingHelper(client, L"x"), 0);
    DWORD code = 0;
    ASSERT_TRUE(client.Helper().Wait(true, &code));
    EXPECT_EQ(code, 1u);
    EXPECT_NE(client.Job(), nullptr) << "the job is made even without a greeting";
}

TEST(LoadingAnimClientTest, MissingHelperIsReportedAndLinesAreIgnored) {
    CLoadingAnimClient client(UniqueOptions(L"velmora_no_such_helper.exe"));
    EXPECT_EQ(LaunchLoadingHelper(client, L"loading_uires"), -23);
    client.SendState("x");
    client.SendProgress(5);
    client.Exit();  // nothing to wait for
    EXPECT_EQ(client.Job(), nullptr);
}

TEST(LoadingAnimClientTest, SecondPipeOfTheSameNameCannotBeMade) {
    LoadingAnimOptions o = UniqueOptions();
    CLoadingAnimClient first(o);
    CLoadingAnimClient second(o);
    EXPECT_NE(first.Pipe(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(second.Pipe(), INVALID_HANDLE_VALUE);
}

// The stand-in also ends when the program that started it ends.
TEST(LoadingAnimClientTest, StandInEndsWithItsParent) {
    const std::wstring helper = (testsupport::ExeDir() / L"ZiZedirUvuzira.exe").wstring();
    LoadingAnimOptions o = UniqueOptions();
    CLoadingAnimClient client(o);
    // A parent that is not this process: another stand-in waiting for a pipe nobody serves.
    CChildProcess parent;
    ASSERT_EQ(parent.Launch(helper,
                            {L"--pipename", L"\\\\.\\pipe\\velmora_nobody_serves", L"--pid",
                             std::to_wstring(::GetCurrentProcessId())},
                            true),
              0);
    CChildProcess child;
    ASSERT_EQ(
        child.Launch(helper,
                     {L"--pipename", o.pipeName, L"--pid", std::to_wstring(::GetProcessId(parent.Process()))},
                     true),
        0);
    EXPECT_FALSE(child.WaitFor(500, nullptr));
    parent.Terminate();
    DWORD code = 99;
    EXPECT_TRUE(child.WaitFor(20000, &code));
    EXPECT_EQ(code, 0u);
}
