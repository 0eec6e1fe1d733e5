// The run's own temporary folder: made through the door, the process's TEMP
// and TMP pointed at it and passed to every child, the folders of ended runs
// removed, a running one's never.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Share/ChildEnvironment.h"
#include "Share/ChildStart.h"
#include "Share/CodePage.h"
#include "Share/RunTempFolder.h"
#include "tests/support/StartProcess.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::wstring Variable(const wchar_t* name) {
    wchar_t buffer[MAX_PATH * 2] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, MAX_PATH * 2);
    return std::wstring(buffer, n < MAX_PATH * 2 ? n : 0);
}

void MakeFolderWithFile(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / L"staged.dll") << "x";
}

}  // namespace

TEST(RunTempFolderTest, FolderNamesOfRuns) {
    const struct {
        const wchar_t* name;
        DWORD run;
    } cases[] = {
        {L"1234-a1B2c3D4e5F6", 1234},    {L"4294967295-abcdefghijkl", 4294967295u},
        {L"4294967296-abcdefghijkl", 0}, {L"0-abcdefghijkl", 0},
        {L"-abcdefghijkl", 0},           {L"1234-abc", 0},
        {L"1234-abcdefghijk!", 0},       {L"12a4-abcdefghijkl", 0},
        {L"1234_abcdefghijkl", 0},       {L"temp", 0},
        {L"1234-abcdefghijklm", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run_temp::RunOfFolderName(c.name), c.run) << WideToUtf8(c.name);
}

// Only the folders of runs that have ended go, with what they hold; a
// running instance's folder, this process's own and what is no run folder stay.
TEST(RunTempFolderTest, RemovesTheFoldersOfEndedRunsOnly) {
    testsupport::TempDir parent(L"runs");
    const std::wstring own = std::to_wstring(::GetCurrentProcessId()) + L"-ownownownown";
    for (const wchar_t* name :
         {L"111-endedendeden", L"222-runningrunni", L"333-endedAgain12", L"notarun", L"444-short"})
        MakeFolderWithFile(parent / name);
    MakeFolderWithFile(parent / own);
    const int removed = run_temp::RemoveEndedRuns(parent.path().wstring(),
                                                  [](DWORD run) { return run == 222 || run == 444; });
    EXPECT_EQ(removed, 2);
    EXPECT_FALSE(fs::exists(parent / L"111-endedendeden"));
    EXPECT_FALSE(fs::exists(parent / L"333-endedAgain12"));
    EXPECT_TRUE(fs::exists(parent / L"222-runningrunni" / L"staged.dll"));
    EXPECT_TRUE(fs::exists(parent / own / L"staged.dll"));
    EXPECT_TRUE(fs::exists(parent / L"notarun"));
    EXPECT_TRUE(fs::exists(parent / L"444-short"));
}

TEST(RunTempFolderTest, TellsARunningProcessFromAnEndedOne) {
    EXPECT_TRUE(run_temp::IsProcessRunning(::GetCurrentProcessId()));
    std::wstring line = L"cmd.exe /c exit 0";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        testsupport::StartProcess(nullptr, line.data(), FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(::WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
    // The handle keeps the id from being given to another process meanwhile.
    EXPECT_FALSE(run_temp::IsProcessRunning(pi.dwProcessId));
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
}

// The folder of this run is made in the parent (an ended run's folder goes),
// TEMP and TMP name it, a child gets it as its TEMP, and at the end it goes
// with what it holds and TEMP and TMP are what they were.
TEST(RunTempFolderTest, TheRunsFolderIsEveryChildsTempAndGoesAtTheEnd) {
    testsupport::TempDir parent(L"runtemp");
    const fs::path runs = parent / L"temp";
    MakeFolderWithFile(runs / L"4000000000-endedendeden");
    const std::wstring temp = Variable(L"TEMP"), tmp = Variable(L"TMP");
    const std::wstring childrens = child_environment::RunTemp();
    std::wstring folder;
    {
        run_temp::RunTempFolder run;
        ASSERT_TRUE(run.Prepare(runs.wstring()));
        folder = run.Path();
        EXPECT_EQ(child_environment::RunTemp(), folder);
        EXPECT_EQ(fs::path(folder).parent_path(), runs);
        EXPECT_EQ(run_temp::RunOfFolderName(fs::path(folder).filename().wstring()), ::GetCurrentProcessId());
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_FALSE(fs::exists(runs / L"4000000000-endedendeden"));
        EXPECT_EQ(Variable(L"TEMP"), folder);
        EXPECT_EQ(Variable(L"TMP"), folder);
        wchar_t path[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, path);
        EXPECT_EQ(std::wstring(path), folder + L"\\");

        const std::wstring seen = folder + L"\\seen.txt";
        child_start::Options options;
        options.flags = CREATE_NO_WINDOW;
        PROCESS_INFORMATION pi{};
        const std::wstring cmd = child_start::ProgramPath(L"cmd.exe");
        ASSERT_TRUE(child_start::Start(cmd, L"cmd.exe /d /c echo %TEMP%>\"" + seen + L"\"", options, pi));
        ASSERT_EQ(::WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        std::string line;
        std::getline(std::ifstream(fs::path(seen)), line);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        EXPECT_EQ(line, WideToUtf8(folder));

        run.Remove();
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_EQ(Variable(L"TEMP"), temp);
        EXPECT_EQ(Variable(L"TMP"), tmp);
        EXPECT_EQ(child_environment::RunTemp(), childrens);
    }
}
