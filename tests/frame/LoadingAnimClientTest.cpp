// The loading-animation client with the real stand-in helper
// (shipped/loadinganim) and two misbehaving helpers.
#include <gtest/gtest.h>

#include "Share/WinApi.h"

#include <aclapi.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <string>

#include "frame/LoadingAnimClient.h"
#include "tests/support/TestSupport.h"

namespace {

LoadingAnimOptions UniqueOptions(const std::wstring& program = L"ZiZedirUvuzira.exe") {
    LoadingAnimOptions o;
    o.pipeName = L"\\\\.\\pipe\\" + testsupport::UniqueName(L"VelmoraLoading");
    o.jobName = testsupport::UniqueName(L"VelmoraLoadingJob");
    o.program = program;
    // A helper that greets does so within a moment on a quiet machine; on a
    // loaded one its start alone can outlast the program's five seconds. The
    // cases about a helper that never greets set a budget of their own.
    o.greetingBudgetMs = 120 * 1000;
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

// The helper runs with the program's rights: only the one in the program's
// folder is started, never a file of its name that the current folder or
// PATH offers.
TEST(LoadingAnimClientTest, AHelperMissingFromTheProgramsFolderIsNotTakenFromPathOrTheCurrentFolder) {
    const std::wstring name = testsupport::UniqueName(L"velmora_planted_helper") + L".exe";
    testsupport::TempDir planted{L"path"};
    ASSERT_TRUE(
        ::CopyFileW((testsupport::ExeDir() / L"ZiZedirUvuzira.exe").c_str(), (planted / name).c_str(), TRUE));
    wchar_t oldPath[32767] = {};
    ::GetEnvironmentVariableW(L"PATH", oldPath, 32767);
    wchar_t oldCurrent[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, oldCurrent);
    ::SetEnvironmentVariableW(L"PATH", (planted.path().wstring() + L";" + oldPath).c_str());
    ::SetCurrentDirectoryW(planted.path().c_str());

    CLoadingAnimClient client(UniqueOptions(name));
    const int code = LaunchLoadingHelper(client, L"loading_uires");
    const bool started = client.Helper().Process() != nullptr;
    client.KillHelper();
    ::SetCurrentDirectoryW(oldCurrent);
    ::SetEnvironmentVariableW(L"PATH", oldPath);
    EXPECT_EQ(code, CChildProcess::kNotFound);
    EXPECT_FALSE(started);
}

// Started from the program's folder, the helper still gets the command line
// that names it by its bare name.
TEST(LoadingAnimClientTest, TheCommandLineNamesTheHelperAsGiven) {
    LoadingAnimOptions o = UniqueOptions();
    CLoadingAnimClient client(o);
    ASSERT_EQ(LaunchLoadingHelper(client, L"loading_uires"), 0);
    const std::wstring line = client.Helper().CommandText();
    client.KillHelper();
    EXPECT_EQ(line, L"ZiZedirUvuzira.exe --pipename " + o.pipeName + L" --pid " +
                        std::to_wstring(::GetCurrentProcessId()) + L" --resoure_dir loading_uires");
}

TEST(LoadingAnimClientTest, SecondPipeOfTheSameNameCannotBeMade) {
    LoadingAnimOptions o = UniqueOptions();
    CLoadingAnimClient first(o);
    CLoadingAnimClient second(o);
    EXPECT_NE(first.Pipe(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(second.Pipe(), INVALID_HANDLE_VALUE);
}

// Without names given, each client makes names of its own run: nobody can
// make them first, and the helper is told the pipe's on its command line.
TEST(LoadingAnimClientTest, DefaultNamesAreTheRunsOwnAndReachTheHelper) {
    LoadingAnimOptions o;
    o.pipeName.clear();
    o.jobName.clear();
    o.greetingBudgetMs = 120 * 1000;
    CLoadingAnimClient first(o);
    CLoadingAnimClient second(o);
    ASSERT_NE(first.Pipe(), INVALID_HANDLE_VALUE);
    ASSERT_NE(second.Pipe(), INVALID_HANDLE_VALUE);
    const std::wstring pid = std::to_wstring(::GetCurrentProcessId());
    for (const CLoadingAnimClient* c : {&first, &second}) {
        EXPECT_EQ(c->Options().pipeName.rfind(L"\\\\.\\pipe\\QMVelmoraReNew-" + pid + L"-", 0), 0u)
            << c->Options().pipeName;
        EXPECT_EQ(c->Options().jobName.rfind(L"QMVelmoraReNewLoading-" + pid + L"-", 0), 0u)
            << c->Options().jobName;
    }
    EXPECT_NE(first.Options().pipeName, second.Options().pipeName);
    EXPECT_NE(first.Options().jobName, second.Options().jobName);

    ASSERT_EQ(LaunchLoadingHelper(first, L"loading_uires"), 0);
    EXPECT_NE(first.Helper().CommandText().find(L"--pipename " + first.Options().pipeName),
              std::wstring::npos)
        << first.Helper().CommandText();
    EXPECT_FALSE(first.Helper().Wait(false, nullptr)) << "the helper greeted over the run's own pipe";
    first.Exit();
}

// The pipe lets in SYSTEM and Administrators only (the helper runs with the
// program's elevated token): no entry for the user, Everyone or anyone else,
// and none inherited.
TEST(LoadingAnimClientTest, ThePipeLetsInOnlySystemAndAdministrators) {
    CLoadingAnimClient client(UniqueOptions());
    ASSERT_NE(client.Pipe(), INVALID_HANDLE_VALUE);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(::GetSecurityInfo(client.Pipe(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr) << "no access list lets everybody in";
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(sd, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    bool system = false;
    bool administrators = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        ASSERT_EQ(ace->AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        if (::IsWellKnownSid(sid, WinLocalSystemSid))
            system = true;
        else if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
            administrators = true;
        else
            ADD_FAILURE() << "an entry for someone else, entry " << i;
    }
    EXPECT_TRUE(system);
    EXPECT_TRUE(administrators);
    ::LocalFree(sd);
}

// A pipe of the name that another process made first is refused, and the
// helper, which would talk to that process, is not started.
TEST(LoadingAnimClientTest, AnExistingPipeOfTheNameIsRefusedAndNoHelperStarts) {
    LoadingAnimOptions o = UniqueOptions();
    HANDLE foreign = ::CreateNamedPipeW(o.pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                        PIPE_UNLIMITED_INSTANCES, 1024, 1024, 0, nullptr);
    ASSERT_NE(foreign, INVALID_HANDLE_VALUE);
    CLoadingAnimClient client(o);
    EXPECT_EQ(client.Pipe(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(LaunchLoadingHelper(client, L"loading_uires"), CChildProcess::kFailed);
    EXPECT_EQ(client.Helper().Process(), nullptr);
    ::CloseHandle(foreign);
}

// A job of the name that exists already is somebody else's: the helper does
// not go into it, but into a job of the client's own.
TEST(LoadingAnimClientTest, AnExistingJobOfTheNameIsNotUsed) {
    LoadingAnimOptions o = UniqueOptions();
    HANDLE foreign = ::CreateJobObjectW(nullptr, o.jobName.c_str());
    ASSERT_NE(foreign, nullptr);
    CLoadingAnimClient client(o);
    ASSERT_EQ(LaunchLoadingHelper(client, L"loading_uires"), 0);
    BOOL inForeign = TRUE;
    ASSERT_TRUE(::IsProcessInJob(client.Helper().Process(), foreign, &inForeign));
    EXPECT_FALSE(inForeign);
    EXPECT_TRUE(InJob(client));
    EXPECT_NE(client.Job(), nullptr);
    client.Exit();
    ::CloseHandle(foreign);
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

namespace {

// The process this test started from the program of that name (null until
// it is there), opened to wait on.
HANDLE OpenChildNamed(const wchar_t* exeName) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE found = nullptr;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found;
         more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == ::GetCurrentProcessId() && _wcsicmp(entry.szExeFile, exeName) == 0)
            found =
                ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
    return found;
}

HANDLE WaitForChildNamed(const wchar_t* exeName) {
    HANDLE h = nullptr;
    for (int i = 0; i < 400 && !h; ++i) {
        h = OpenChildNamed(exeName);
        if (!h)
            ::Sleep(50);
    }
    return h;
}

// Bytes the helper wrote that nobody has read yet.
DWORD Unread(HANDLE pipe) {
    DWORD avail = 0;
    ::PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr);
    return avail;
}

}  // namespace

// Started beside, the helper's start and greeting wait do not hold the
// caller: the call returns while a helper that never greets rightly is
// still awaited, and the client's end cuts that wait short.
TEST(LoadingAnimClientBesideTest, TheGreetingWaitDoesNotHoldTheCaller) {
    LoadingAnimOptions o = UniqueOptions(L"fake_loading_extra.exe");
    o.greetingBudgetMs = 3600 * 1000;  // held far longer than any test may run
    HANDLE helper = nullptr;
    {
        CLoadingAnimClient client(o);
        client.LaunchBeside(L"x");
        client.SendState("a");
        client.SendProgress(10);
        client.Exit();
        // The helper runs and has written its wrong greeting, still unread: the
        // client waits for a right one on its own thread, not on this one.
        helper = WaitForChildNamed(L"fake_loading_extra.exe");
        ASSERT_NE(helper, nullptr);
        for (int i = 0; i < 400 && Unread(client.Pipe()) == 0; ++i)
            ::Sleep(50);
        EXPECT_EQ(Unread(client.Pipe()), 6u);
        EXPECT_EQ(::WaitForSingleObject(helper, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    // The client's end ended the wait and the helper.
    EXPECT_EQ(::WaitForSingleObject(helper, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    ::CloseHandle(helper);
}

// Lines asked for before the helper greeted reach it after the greeting, in
// the order they were asked for.
TEST(LoadingAnimClientBesideTest, LinesAskedForBeforeTheGreetingReachTheHelperInOrder) {
    CLoadingAnimClient client(UniqueOptions());
    client.LaunchBeside(L"loading_uires");
    client.SendState("\xE5\x8A\xA0\xE8\xBD\xBD\xE4\xB8\xAD...");  // 加载中...
    client.SendProgress(30);
    client.SendState("b");
    client.SendProgress(42);
    HANDLE helper = WaitForChildNamed(L"ZiZedirUvuzira.exe");
    ASSERT_NE(helper, nullptr);
    HWND window = FindWindowOf(::GetProcessId(helper));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(Shows(window, L"b", 42));
    client.Exit();
    EXPECT_EQ(::WaitForSingleObject(helper, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 77;
    ::GetExitCodeProcess(helper, &code);
    EXPECT_EQ(code, 0u) << "the helper should have ended by itself on exit";
    ::CloseHandle(helper);
}

// Exit does not wait for the helper to end: a helper that greeted and then
// ignores "exit:" still runs when Exit returns, and is ended with the client.
TEST(LoadingAnimClientBesideTest, ExitDoesNotWaitForTheHelper) {
    LoadingAnimOptions o = UniqueOptions(L"fake_loading_split.exe");
    o.exitWaitMs = 3600 * 1000;
    HANDLE helper = nullptr;
    {
        CLoadingAnimClient client(o);
        client.LaunchBeside(L"x");
        client.Exit();
        helper = WaitForChildNamed(L"fake_loading_split.exe");
        ASSERT_NE(helper, nullptr);
        EXPECT_EQ(::WaitForSingleObject(helper, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    EXPECT_EQ(::WaitForSingleObject(helper, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    ::CloseHandle(helper);
}
