// Every way the program starts a child gives it the environment of the
// allow-list, whatever the signed-in user put into the program's own block.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Share/ChildEnvironment.h"
#include "Share/ChildProcess.h"
#include "Share/ChildStart.h"
#include "Share/CodePage.h"
#include "Share/CommandInteractor.h"
#include "Share/PathUtils.h"
#include "tests/support/TestSupport.h"

namespace {

std::wstring Tool() {
    return (testsupport::ExeDir() / L"runner_tool.exe").wstring();
}

std::vector<std::wstring> Entries(const std::vector<wchar_t>& block) {
    return child_environment::EntriesOf(block.data());
}

// The value of each name, the names in capitals.
std::map<std::string, std::string> ReadEnvironmentFile(const std::filesystem::path& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=', 1);
        if (equals == std::string::npos)
            continue;
        std::string name = line.substr(0, equals);
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        values[name] = line.substr(equals + 1);
    }
    return values;
}

// What a user may plant with setx: each is in the program's own block while
// the test runs, and is taken out again.
class PlantedUserVariables {
public:
    PlantedUserVariables() {
        Set(L"COR_ENABLE_PROFILING", L"1");
        Set(L"COR_PROFILER", L"{11111111-2222-3333-4444-555555555555}");
        Set(L"COR_PROFILER_PATH", L"C:\\Users\\u\\profiler.dll");
        Set(L"ComSpec", L"C:\\Users\\u\\cmd.exe");
        Set(L"PATHEXT", L".DLL;.EXE");
        Set(L"Path", L"C:\\Users\\u\\bin;" + Get(L"Path"));
        Set(L"USERPROFILE", L"C:\\Users\\u");
        Set(L"VELMORA_CHILD_SWITCH", L"on");
    }
    ~PlantedUserVariables() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            ::SetEnvironmentVariableW(it->first.c_str(), it->second.had ? it->second.value.c_str() : nullptr);
    }

private:
    struct Saved {
        bool had;
        std::wstring value;
    };
    static std::wstring Get(const wchar_t* name) {
        wchar_t buffer[32768] = {};
        const DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
        return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
    }
    void Set(const wchar_t* name, const std::wstring& value) {
        wchar_t probe[1];
        const bool had = ::GetEnvironmentVariableW(name, probe, 1) > 0;
        saved_.emplace_back(name, Saved{had, Get(name)});
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    std::vector<std::pair<std::wstring, Saved>> saved_;
};

void ExpectOnlyTheAllowList(const std::map<std::string, std::string>& env, const std::string& temp,
                            const std::string& how) {
    SCOPED_TRACE(how);
    ASSERT_FALSE(env.empty());
    for (const char* planted : {"COR_ENABLE_PROFILING", "COR_PROFILER", "COR_PROFILER_PATH"})
        EXPECT_EQ(env.count(planted), 0u) << planted;
    ASSERT_EQ(env.count("PATH"), 1u);
    EXPECT_EQ(env.at("PATH"), WideToUtf8(child_environment::SystemFoldersPath()));
    EXPECT_EQ(env.at("COMSPEC"), WideToUtf8(SystemFilePath(L"cmd.exe")));
    EXPECT_EQ(env.at("PATHEXT"), ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC");
    wchar_t windows[MAX_PATH] = {};
    ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(env.at("SYSTEMROOT"), WideToUtf8(windows));
    // The user's own entries are theirs to give.
    EXPECT_EQ(env.at("USERPROFILE"), "C:\\Users\\u");
    EXPECT_EQ(env.at("TEMP"), temp);
    EXPECT_EQ(env.at("TMP"), temp);
    // The test programs pass the stand-ins' switches.
    EXPECT_EQ(env.at("VELMORA_CHILD_SWITCH"), "on");
}

// The program's own temporary folder as a child gets it (no trailing backslash).
std::string OwnTemp() {
    wchar_t buffer[MAX_PATH + 1] = {};
    std::wstring temp(buffer, ::GetTempPathW(MAX_PATH + 1, buffer));
    if (temp.size() > 3 && temp.back() == L'\\')
        temp.pop_back();
    return WideToUtf8(temp);
}

}  // namespace

// The block holds the system's values, the user's own entries and the run's
// TEMP, nothing else the user chose; the system's win over the user's, a
// name is there once, and the order is the one Windows requires (ordinal,
// without regard to case; a name that begins another comes first).
TEST(ChildEnvironmentTest, BuildsTheBlockFromTheAllowList) {
    const std::vector<child_environment::Entry> system = {{L"SystemRoot", L"C:\\Windows"},
                                                          {L"Path", L"C:\\Windows\\system32"},
                                                          {L"ComSpec", L"C:\\Windows\\cmd.exe"}};
    const wchar_t user[] =
        L"=C:=C:\\x\0COR_ENABLE_PROFILING=1\0COR_PROFILER_PATH=C:\\p.dll\0PATH=C:\\Users\\u\\bin\0"
        L"comspec=C:\\evil.exe\0systemroot=C:\\evil\0temp=C:\\Users\\u\\Temp\0APPDATA=C:\\u\\a\0"
        L"userprofile=C:\\u\0USERNAME=u\0PSModulePath=C:\\evil\0VELMORA_X=1\0";
    const child_environment::NameFilter installed = child_environment::SetPassedNames(nullptr);
    const std::vector<std::wstring> shipped =
        Entries(child_environment::Build(system, user, user, L"C:\\run"));
    EXPECT_EQ(shipped, (std::vector<std::wstring>{L"APPDATA=C:\\u\\a", L"ComSpec=C:\\Windows\\cmd.exe",
                                                  L"Path=C:\\Windows\\system32", L"SystemRoot=C:\\Windows",
                                                  L"TEMP=C:\\run", L"TMP=C:\\run", L"USERNAME=u",
                                                  L"userprofile=C:\\u"}));
    // The tests' hook lets the stand-ins' switches of the program's own block through, and nothing more.
    child_environment::SetPassedNames(installed);
    ASSERT_NE(installed, nullptr);
    const std::vector<std::wstring> tests =
        Entries(child_environment::Build(system, nullptr, user, L"C:\\run"));
    EXPECT_EQ(tests, (std::vector<std::wstring>{L"ComSpec=C:\\Windows\\cmd.exe",
                                                L"Path=C:\\Windows\\system32", L"SystemRoot=C:\\Windows",
                                                L"TEMP=C:\\run", L"TMP=C:\\run", L"VELMORA_X=1"}));
    // An empty block ends in two zeros.
    const std::vector<wchar_t> none = child_environment::Build({}, nullptr, nullptr, L"");
    EXPECT_EQ(none.back(), L'\0');
    EXPECT_EQ(none[none.size() - 2], L'\0');
}

// The system's entries come from the system, whatever the program's own
// block says of them.
TEST(ChildEnvironmentTest, SystemEntriesComeFromTheSystem) {
    PlantedUserVariables planted;
    std::map<std::wstring, std::wstring> system;
    for (const child_environment::Entry& e : child_environment::SystemEntries())
        system[e.first] = e.second;
    wchar_t windows[MAX_PATH] = {};
    ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(system[L"SystemRoot"], windows);
    EXPECT_EQ(system[L"windir"], windows);
    EXPECT_EQ(system[L"SystemDrive"], std::wstring(windows, 2));
    EXPECT_EQ(system[L"ComSpec"], SystemFilePath(L"cmd.exe"));
    EXPECT_EQ(system[L"Path"], child_environment::SystemFoldersPath());
    EXPECT_EQ(system[L"OS"], L"Windows_NT");
    EXPECT_FALSE(system[L"ProgramFiles"].empty());
    EXPECT_FALSE(system[L"ProgramData"].empty());
    EXPECT_EQ(system[L"ALLUSERSPROFILE"], system[L"ProgramData"]);
    EXPECT_FALSE(system[L"PROCESSOR_ARCHITECTURE"].empty());
    EXPECT_GT(std::stoi(system[L"NUMBER_OF_PROCESSORS"]), 0);
    for (const auto& [name, value] : system)
        EXPECT_EQ(value.find(L"C:\\Users\\u"), std::wstring::npos) << WideToUtf8(name);
}

TEST(ChildStartTest, ProgramPathsAreFullOrTheSystemFolders) {
    const struct {
        const wchar_t* given;
        std::wstring expected;
    } cases[] = {
        {L"C:\\tools\\a.exe", L"C:\\tools\\a.exe"},
        {L"\\\\server\\share\\a.exe", L"\\\\server\\share\\a.exe"},
        {L"cmd.exe", SystemFilePath(L"cmd.exe")},
        {L"ping", SystemFilePath(L"ping.exe")},
        {L"tools\\a.exe", L""},
        {L".\\a.exe", L""},
        {L"\\a.exe", L""},
        {L"C:a.exe", L""},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(child_start::ProgramPath(c.given), c.expected) << WideToUtf8(c.given);
    EXPECT_EQ(child_start::ProgramOfCommandLine(L"  \"C:\\a b\\t.exe\" /x"), L"C:\\a b\\t.exe");
    EXPECT_EQ(child_start::ProgramOfCommandLine(L"netsh wlan show"), SystemFilePath(L"netsh.exe"));
    EXPECT_EQ(child_start::ProgramOfCommandLine(L"   "), L"");
    // A program that is no full path starts nothing.
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(child_start::Start(L"runner_tool.exe", L"runner_tool.exe exit 0", {}, pi));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
    EXPECT_EQ(pi.hProcess, nullptr);
}

// The tool prints its environment, started by each way the program has: the
// command runner (dism, 7-Zip, bcdedit, netsh), the child owner (the loading
// helper) in both its forms, and the one start itself with a folder of the
// caller's as TEMP.
TEST(ChildStartTest, NoWayOfStartingPassesWhatTheUserPlanted) {
    PlantedUserVariables planted;
    testsupport::TempDir dir(L"childenv");
    const auto file = [&](const wchar_t* name) { return (dir / name).wstring(); };
    {
        command_interaction::CommandInteractor runner;
        auto* channel = runner.Execute(L"\"" + Tool() + L"\" env \"" + file(L"runner.txt") + L"\"");
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(channel->Wait(30000));
    }
    {
        command_interaction::CommandInteractor runner;
        auto* channel =
            runner.Execute(std::wstring_view(Tool()), std::vector<std::wstring>{L"env", file(L"args.txt")});
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(channel->Wait(30000));
    }
    for (const bool shell : {false, true}) {
        CChildProcess child;
        const std::wstring name = shell ? L"shell.txt" : L"launch.txt";
        ASSERT_EQ(shell ? child.ShellLaunch(Tool(), {L"env", file(name.c_str())}, true)
                        : child.Launch(Tool(), {L"env", file(name.c_str())}, true),
                  CChildProcess::kStarted);
        DWORD code = 1;
        ASSERT_TRUE(child.WaitFor(30000, &code));
        EXPECT_EQ(code, 0u);
    }
    {
        child_start::Options options;
        options.temp = dir.path().wstring();
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(
            child_start::Start(Tool(), L"runner_tool.exe env \"" + file(L"start.txt") + L"\"", options, pi));
        EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    const std::string own = OwnTemp();
    ExpectOnlyTheAllowList(ReadEnvironmentFile(dir / L"runner.txt"), own, "command runner, a command line");
    ExpectOnlyTheAllowList(ReadEnvironmentFile(dir / L"args.txt"), own, "command runner, arguments");
    ExpectOnlyTheAllowList(ReadEnvironmentFile(dir / L"launch.txt"), own, "child owner, Launch");
    ExpectOnlyTheAllowList(ReadEnvironmentFile(dir / L"shell.txt"), own, "child owner, ShellLaunch");
    ExpectOnlyTheAllowList(ReadEnvironmentFile(dir / L"start.txt"), WideToUtf8(dir.path().wstring()),
                           "the one start, a TEMP of the caller's");
}

// Without a TEMP of the caller's and without the run's own folder nothing
// starts, by any way the program has: a child never gets the TEMP of the
// user, which any of the user's processes may change. A folder the caller
// made still serves.
TEST(ChildStartTest, NothingStartsWithoutTheRunsOwnFolder) {
    testsupport::TempDir dir(L"norun");
    const std::wstring ran = (dir / L"ran.txt").wstring();
    const std::wstring line = L"runner_tool.exe env \"" + ran + L"\"";
    const std::wstring own = child_environment::SetRunTemp(L"");
    EXPECT_TRUE(child_environment::ForChild(nullptr, L"").empty());
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(child_start::Start(Tool(), line, {}, pi));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(pi.hProcess, nullptr);
    {
        command_interaction::CommandInteractor runner;
        EXPECT_EQ(runner.Execute(L"\"" + Tool() + L"\" env \"" + ran + L"\""), nullptr);
    }
    {
        CChildProcess child;
        EXPECT_NE(child.Launch(Tool(), {L"env", ran}, true), CChildProcess::kStarted);
    }
    EXPECT_FALSE(std::filesystem::exists(ran)) << "nothing ran";
    child_start::Options options;
    options.temp = dir.path().wstring();
    const bool started = child_start::Start(Tool(), line, options, pi);
    child_environment::SetRunTemp(own);
    ASSERT_TRUE(started);
    EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    EXPECT_EQ(ReadEnvironmentFile(ran).at("TEMP"), WideToUtf8(dir.path().wstring()));
}

namespace {

// A file held open the way a library keeps its download file: an inheritable
// handle, shared for reading and writing but not for deleting.
HANDLE OpenInheritable(const std::wstring& path) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// A tool started with its output read gets its own standard handles only:
// a file another part of the program held open when the tool started is
// free to be renamed and deleted as soon as that part closes it, while the
// tool still runs.
TEST(ChildStartTest, AToolInheritsItsStandardHandlesAndNothingElse) {
    testsupport::TempDir dir(L"inherit");
    const std::wstring part = (dir / L"image.iso.part").wstring(), whole = (dir / L"image.iso").wstring();
    for (const bool arguments : {false, true}) {
        SCOPED_TRACE(arguments ? "arguments" : "a command line");
        HANDLE held = OpenInheritable(part);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        command_interaction::CommandInteractor runner;
        auto* channel = arguments ? runner.Execute(std::wstring_view(Tool()),
                                                   std::vector<std::wstring>{L"sleep", L"4000"})
                                  : runner.Execute(L"\"" + Tool() + L"\" sleep 4000");
        ASSERT_NE(channel, nullptr);
        ::CloseHandle(held);
        EXPECT_TRUE(::MoveFileExW(part.c_str(), whole.c_str(), MOVEFILE_REPLACE_EXISTING))
            << "the running tool holds the file (error " << ::GetLastError() << ")";
        EXPECT_TRUE(::DeleteFileW(whole.c_str())) << ::GetLastError();
        EXPECT_FALSE(channel->Wait(0)) << "the tool ended before the file was moved";
        ASSERT_TRUE(channel->Wait(30000));
    }
    // The standard handles still reach it: what it prints comes back.
    command_interaction::CommandInteractor runner;
    auto* channel = runner.Execute(L"\"" + Tool() + L"\" print 100");
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(channel->Wait(30000));
    EXPECT_EQ(channel->ReadOutput().size(), 100u);
}
