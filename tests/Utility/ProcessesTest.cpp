#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Share/WinApi.h"
#include <tlhelp32.h>
#include <winioctl.h>

#include "Share/CodePage.h"
#include "Utility/Processes.h"
#include "tests/support/TestSupport.h"
#include "tests/support/StartProcess.h"

namespace {

HANDLE StartTool(const std::wstring& args) {
    std::wstring line = L"\"" + (testsupport::ExeDir() / L"sys_tool.exe").wstring() + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!testsupport::StartProcess(nullptr, line.data(), FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
        return nullptr;
    ::CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Resumes every thread of the suspended tool.
void Resume(HANDLE process) {
    DWORD pid = ::GetProcessId(process);
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    for (BOOL ok = ::Thread32First(snap, &te); ok; ok = ::Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID != pid)
            continue;
        HANDLE t = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, te.th32ThreadID);
        ::ResumeThread(t);
        ::CloseHandle(t);
    }
    ::CloseHandle(snap);
}

TEST(RunProcessInJob, NullHandleAnswersFalseAtOnce) {
    int calls = 0;
    EXPECT_FALSE(Utility::RunProcessInJob(nullptr, 1000, [&] { return ++calls, true; }));
    EXPECT_EQ(calls, 0);
}

TEST(RunProcessInJob, WaitsForEveryProcessOfTheJob) {
    // 20 children that outlive their parent: more than the 17 the id list holds.
    HANDLE p = StartTool(L"sleep 3000 20");
    ASSERT_NE(p, nullptr);
    HANDLE watch = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), p, ::GetCurrentProcess(), &watch, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    // The tool starts suspended, so it is in the job before it starts its
    // children; the first continue-test lets it run.
    int calls = 0;
    bool done = Utility::RunProcessInJob(p, 1000, [&] {
        if (++calls == 1)
            Resume(watch);
        return calls < 30;
    });
    EXPECT_TRUE(done);
    EXPECT_GE(calls, 2);  // the children still ran after the parent had ended
    ::CloseHandle(watch);
}

TEST(RunProcessInJob, StopEndsTheJobsProcesses) {
    HANDLE p = StartTool(L"sleep 60000");
    ASSERT_NE(p, nullptr);
    HANDLE watch = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), p, ::GetCurrentProcess(), &watch, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    Resume(watch);
    int calls = 0;
    EXPECT_FALSE(Utility::RunProcessInJob(p, 200, [&] { return ++calls, false; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(::WaitForSingleObject(watch, 10000), WAIT_OBJECT_0);  // ended with the job
    ::CloseHandle(watch);
}

TEST(ProcessesTest, RunAsActiveConsoleUserFallsBackToOwnToken) {
    struct NoTokens : Utility::IUserTokenSource {
        int asked = 0;
        HANDLE QueryUserToken(DWORD) override { return ++asked, nullptr; }
        HANDLE LinkedToken(HANDLE) override { return nullptr; }
    } tokens;
    HANDLE p =
        Utility::RunAsActiveConsoleUser(L"cmd.exe /c exit 7", true, true, 0, L"C:\\windows\\temp", tokens);
    ASSERT_NE(p, nullptr) << "not started: " << ::GetLastError();
    EXPECT_EQ(tokens.asked, 1);
    ASSERT_EQ(::WaitForSingleObject(p, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(p, &code);
    EXPECT_EQ(code, 7u);
    ::CloseHandle(p);
    EXPECT_EQ(Utility::RunAsActiveConsoleUser(L"no_such_program_xyz.exe", true, false, 0,
                                              L"C:\\windows\\temp", tokens),
              nullptr);
}

// What runs elevated unpacks into the run's own temporary folder, never into
// the user's, where the user's other processes may write: TEMP and TMP name
// the folder given, in whatever letter case the environment spelled them,
// and PATH only the system's folders.
TEST(ProcessesTest, RunAsActiveConsoleUserGivesTheRunsOwnTemporaryFolder) {
    struct NoTokens : Utility::IUserTokenSource {
        HANDLE QueryUserToken(DWORD) override { return nullptr; }
        HANDLE LinkedToken(HANDLE) override { return nullptr; }
    } tokens;
    testsupport::TempDir own(L"runtemp");
    const std::wstring folder = own.path().wstring();
    // cmd expands both in the child and writes them down.
    const std::filesystem::path seen = own / L"seen.txt";
    const std::wstring line =
        L"cmd.exe /c echo %TEMP%;%TMP%;%PATH%;%COR_ENABLE_PROFILING%>\"" + seen.wstring() + L"\"";
    // What the user may set with setx is in the program's own block, and
    // stays out of the child's: cmd leaves a name it does not know as written.
    ::SetEnvironmentVariableW(L"COR_ENABLE_PROFILING", L"1");
    HANDLE p = Utility::RunAsActiveConsoleUser(line, true, false, 0, folder, tokens);
    ::SetEnvironmentVariableW(L"COR_ENABLE_PROFILING", nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(::WaitForSingleObject(p, 30000), WAIT_OBJECT_0);
    ::CloseHandle(p);
    std::string text;
    std::getline(std::ifstream(seen), text);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const std::string expected = own.path().string() + ";" + own.path().string() + ";" +
                                 WideToUtf8(Utility::SystemFoldersPath()) + ";%COR_ENABLE_PROFILING%";
    EXPECT_EQ(text, expected);
    // Without a folder of the run nothing starts.
    EXPECT_EQ(Utility::RunAsActiveConsoleUser(L"cmd.exe /c exit 7", true, false, 0, L"", tokens), nullptr);
}

TEST(ProcessesTest, PowerAnswers) {
    SYSTEM_POWER_STATUS desktop{};
    desktop.BatteryFlag = 128;
    EXPECT_FALSE(Utility::IsLaptopFrom(desktop));
    try {
        Utility::IsOnACPowerFrom(desktop);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "is not notebook");
    }
    desktop.BatteryFlag = 255;
    EXPECT_FALSE(Utility::IsLaptopFrom(desktop));
    SYSTEM_POWER_STATUS laptop{};
    laptop.BatteryFlag = 1;
    laptop.ACLineStatus = 1;
    EXPECT_TRUE(Utility::IsLaptopFrom(laptop));
    EXPECT_TRUE(Utility::IsOnACPowerFrom(laptop));
    laptop.ACLineStatus = 0;
    EXPECT_FALSE(Utility::IsOnACPowerFrom(laptop));
}

struct FakeProbe : Utility::IVolumeProbe {
    bool hasProperty = false;
    int property = 0;
    std::vector<DWORD> createResults;
    size_t creates = 0, removes = 0, pauses = 0;
    bool ReadProtectionProperty(const std::wstring&, int& v) override {
        v = property;
        return hasProperty;
    }
    DWORD CreateProbeFolder(const std::wstring& path) override {
        EXPECT_EQ(path.rfind(L"\\\\?\\D:\\", 0), 0u);
        DWORD r = createResults[std::min(creates, createResults.size() - 1)];
        ++creates;
        return r;
    }
    void RemoveProbeFolder(const std::wstring&) override { ++removes; }
    void Pause(DWORD) override { ++pauses; }
};

TEST(ProcessesTest, BitLockerAnswers) {
    struct Case {
        bool hasProperty;
        int property;
        std::vector<DWORD> creates;
        int expected;
    } cases[] = {
        {true, 1, {0}, 1},
        {true, 3, {0}, 1},
        {true, 5, {0}, 1},
        {true, 2, {0}, 0},
        {true, 0, {0}, 0},
        {false, 0, {0}, 0},                     // writable volume: not protected
        {false, 0, {0x80310000}, 1},            // locked volume
        {false, 0, {ERROR_ACCESS_DENIED}, -1},  // any other failure: cannot tell
        {false, 0, {ERROR_DUP_NAME, 0}, 0},     // a clash is retried
        {false, 0, {ERROR_DUP_NAME}, -1},       // ... but not for ever
    };
    for (const auto& c : cases) {
        FakeProbe probe;
        probe.hasProperty = c.hasProperty;
        probe.property = c.property;
        probe.createResults = c.creates;
        EXPECT_EQ(Utility::IsVolumeBitLockerProtected(L"D:\\", probe), c.expected)
            << c.property << " " << c.creates[0];
        if (c.expected == 0 && !c.hasProperty) {
            EXPECT_EQ(probe.removes, 1u);
        }
        EXPECT_LE(probe.creates, 5u);
    }
}

TEST(ProcessesTest, DescriptorBusTypes) {
    BYTE head[40] = {};
    STORAGE_DEVICE_DESCRIPTOR d{};
    d.BusType = BusTypeVirtual;
    std::memcpy(head, &d, sizeof d);
    EXPECT_TRUE(Utility::DescriptorIsVirtual(head, sizeof head));
    EXPECT_FALSE(Utility::DescriptorIsRemovableOrUsb(head, sizeof head));
    d.BusType = BusTypeUsb;
    std::memcpy(head, &d, sizeof d);
    EXPECT_TRUE(Utility::DescriptorIsRemovableOrUsb(head, sizeof head));
    d.BusType = BusTypeSata;
    d.RemovableMedia = TRUE;
    std::memcpy(head, &d, sizeof d);
    EXPECT_TRUE(Utility::DescriptorIsRemovableOrUsb(head, sizeof head));
    EXPECT_FALSE(Utility::DescriptorIsVirtual(head, sizeof head));
    EXPECT_FALSE(Utility::IsVirtualDisk(L"\\\\.\\NoSuchDevice\\"));
}

TEST(ProcessesTest, MachineFacts) {
    EXPECT_EQ(Utility::GetOSBitness(), 64);
    EXPECT_TRUE(Utility::Is64BitOS());
    EXPECT_GE(Utility::GetRtlVersion(), 6u);
    OSVERSIONINFOW info;
    Utility::GetWindowsVersionFromRegistry(info);
    EXPECT_GT(info.dwBuildNumber, 0u);  // filled even when the major number is missing
    HBITMAP bmp = Utility::CaptureScreenRect(0, 0, 16, 8);
    ASSERT_NE(bmp, nullptr);
    BITMAP bm{};
    ::GetObjectW(bmp, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 16);
    EXPECT_EQ(bm.bmHeight, 8);
    ::DeleteObject(bmp);
}

TEST(ProcessesTest, CompatLayerFoundInThe32BitMachineView) {
    std::wstring program = L"C:\\VelmoraTest\\" + testsupport::UniqueName(L"compat") + L".exe";
    EXPECT_FALSE(Utility::IsCompatModeSet(program));
    const wchar_t kLayers[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLayers, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(
        ::RegSetValueExW(key, program.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"WIN7RTM"), 16),
        ERROR_SUCCESS);
    EXPECT_TRUE(Utility::IsCompatModeSet(program));
    ::RegDeleteValueW(key, program.c_str());
    ::RegCloseKey(key);
}

TEST(ProcessesTest, AdminOnlyAccessList) {
    testsupport::TempDir dir(L"acl");
    std::filesystem::path file = dir / L"secret.txt";
    { std::ofstream(file) << "x"; }
    // Wine accepts the list but keeps none on this file system: the call's answer is what can be checked.
    EXPECT_TRUE(Utility::SetFileOnlyAdminSecurity(file.wstring()));
    EXPECT_FALSE(Utility::SetFileOnlyAdminSecurity((dir / L"missing.txt").wstring()));
}

}  // namespace
