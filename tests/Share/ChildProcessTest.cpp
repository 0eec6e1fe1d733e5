// CChildProcess and CNamedPipeServer against real processes and pipes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "Share/ChildProcess.h"
#include "Share/NamedPipeServer.h"
#include "tests/support/TestSupport.h"

namespace {

// The helper program has to lie beside the test executable; the launch tests run it as their
// child.
std::wstring Tool() {
    return (testsupport::ExeDir() / L"runner_tool.exe").wstring();
}

// The first call only measures. Because the length is passed explicitly, n counts no terminator.
// Empty text returns early because the Windows call treats a length of zero as an error.
std::string Utf8(const std::wstring& w) {
    if (w.empty())
        return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

// Every argument must reach the child exactly as given.
TEST(ChildProcessTest, ArgumentsArriveIntactWhateverTheyHold) {
    testsupport::TempDir dir(L"child");
    const std::wstring file = (dir / L"args.txt").wstring();
    // These arguments strain the quoting rules: blanks, quotes, an empty argument, and backslashes
    // before a quote or at the end, where a closing quote would follow them.
    const std::vector<std::wstring> tricky = {
        L"plain",    L"with blank",    L"tab\there", L"say \"hi\"",  L"", L"trail\\", L"dir with\\",
        L"a\\\\\"b", L"\\\\server\\x", L"\"",        L"多字节 文字",
    };
    std::vector<std::wstring> args = {L"args", file};
    args.insert(args.end(), tricky.begin(), tricky.end());
    CChildProcess child;
    ASSERT_EQ(child.Launch(Tool(), args, true), CChildProcess::kStarted);
    // The start value differs from the expected 0, so the check passes only if Wait really stores
    // the exit code.
    DWORD code = 99;
    ASSERT_TRUE(child.Wait(true, &code));
    EXPECT_EQ(code, 0u);
    std::ifstream in(dir / L"args.txt", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    std::string expected;
    for (const auto& a : tricky)
        expected += Utf8(a) + "\n";
    EXPECT_EQ(got.str(), expected);
}

// Arguments without blanks or quotes are joined by single spaces and get no quotes, even when they
// hold backslashes. The command text stays readable after a launch that ends in kNotFound.
TEST(ChildProcessTest, ArgumentsWithoutSpecialCharactersStayByteIdentical) {
    CChildProcess child;
    EXPECT_EQ(child.Launch(L"velmora_no_such_program.exe",
                           {L"--pipename", L"\\\\.\\pipe\\QMVelmoraReNew", L"--pid", L"1234",
                            L"--resoure_dir", L"loading_uires"},
                           false),
              CChildProcess::kNotFound);
    EXPECT_EQ(child.CommandText(),
              L"velmora_no_such_program.exe --pipename \\\\.\\pipe\\QMVelmoraReNew --pid 1234 --resoure_dir "
              L"loading_uires");
}

// Windows allows 32767 characters for a command line, terminator included, so the padding alone is
// too long. Unlike a program that is not found, this refusal leaves the command text empty.
TEST(ChildProcessTest, OverlongCommandTextIsRefusedWithoutStarting) {
    CChildProcess child;
    std::wstring padding(32768, L'x');
    EXPECT_EQ(child.Launch(Tool(), {L"exit", L"0", padding}, true), CChildProcess::kFailed);
    EXPECT_EQ(child.Process(), nullptr);
    EXPECT_TRUE(child.CommandText().empty());
}

TEST(ChildProcessTest, WaitTerminateAndExitCodes) {
    CChildProcess none;
    DWORD code = 77;
    // An object that never launched anything counts as already ended: both calls succeed and the
    // caller's code stays 77.
    EXPECT_TRUE(none.Terminate());
    EXPECT_TRUE(none.Wait(false, &code));
    EXPECT_EQ(code, 77u);

    CChildProcess sleeper;
    ASSERT_EQ(sleeper.Launch(Tool(), {L"sleep", L"60000"}, true), CChildProcess::kStarted);
    // Wait(false) only polls and WaitFor gives up after 50 ms; both report false while the child
    // still sleeps.
    EXPECT_FALSE(sleeper.Wait(false, &code));
    EXPECT_FALSE(sleeper.WaitFor(50, &code));
    EXPECT_TRUE(sleeper.Terminate());
    // Termination finishes asynchronously, so the exit code is read only after a blocking wait. A
    // terminated child reports 1.
    ASSERT_TRUE(sleeper.Wait(true, &code));
    EXPECT_EQ(code, 1u);

    CChildProcess ended;
    ASSERT_EQ(ended.Launch(Tool(), {L"exit", L"9"}, true), CChildProcess::kStarted);
    ASSERT_TRUE(ended.Wait(true, &code));
    EXPECT_EQ(code, 9u);
    ended.CloseProcessHandle();
    EXPECT_EQ(ended.Process(), nullptr);
}

TEST(ChildProcessTest, ShellLaunchStartsTheProgramAndRefusesLongParameters) {
    CChildProcess child;
    ASSERT_EQ(child.ShellLaunch(Tool(), {L"exit", L"6"}, true), CChildProcess::kStarted);
    // After a shell launch the command text holds the parameters alone, without the program path.
    EXPECT_EQ(child.CommandText(), L"exit 6");
    DWORD code = 0;
    ASSERT_TRUE(child.Wait(true, &code));
    EXPECT_EQ(code, 6u);

    // (A missing program is not tried here: the shell reports that in a
    // message box, which nobody can answer under the null display driver.)
    CChildProcess missing;
    EXPECT_EQ(missing.ShellLaunch(Tool(), {std::wstring(8193, L'x')}, true), CChildProcess::kFailed);
}

TEST(NamedPipeServerTest, WaitConnectSeesAClientAndTimesOutWithoutOne) {
    const std::wstring name = L"\\\\.\\pipe\\" + testsupport::UniqueName(L"velmora_server");
    CNamedPipeServer server;
    server.Create(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 1, 1024, 1024, 0,
                  nullptr);
    ASSERT_NE(server.Handle(), INVALID_HANDLE_VALUE);
    // A timeout must leave the pipe usable, since the client below connects to this same instance.
    EXPECT_EQ(server.WaitConnect(50), INVALID_HANDLE_VALUE);

    // The delay lets WaitConnect normally start before the client arrives, and the client then
    // keeps its end open for a while.
    std::thread client([&] {
        ::Sleep(100);
        HANDLE h =
            ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD n = 0;
            ::WriteFile(h, "ping", 4, &n, nullptr);
            ::Sleep(200);
            ::CloseHandle(h);
        }
    });
    EXPECT_EQ(server.WaitConnect(20000), server.Handle());
    EXPECT_EQ(server.WaitConnect(0), server.Handle());  // known from now on
    // The thread uses the name by reference and must be joined before its object is destroyed, or
    // the process would be terminated.
    client.join();
    server.Close();
    EXPECT_EQ(server.Handle(), INVALID_HANDLE_VALUE);
    // A second Close must be accepted once the handle is already invalid.
    server.Close();

    // A second first instance of a pipe name cannot be made.
    CNamedPipeServer first, bad;
    first.Create(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 0, 1, 0, 0, 0, nullptr);
    bad.Create(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 0, 1, 0, 0, 0, nullptr);
    EXPECT_EQ(bad.Handle(), INVALID_HANDLE_VALUE);
    // Waiting on a pipe that could not be created reports failure.
    EXPECT_EQ(bad.WaitConnect(0), INVALID_HANDLE_VALUE);
}
