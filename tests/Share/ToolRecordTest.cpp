// The record of running tools: a tool of the command runner is on record
// (by process id and creation time, with its staging folder) before it runs
// and struck once it has ended; a start that cannot be recorded runs
// nothing; the next start waits for what an earlier process left running,
// within its limit, strikes what has ended or whose id another process has
// now; staging folders go only once their tools have ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Share/ChildStart.h"
#include "Share/CodePage.h"
#include "Share/CommandInteractor.h"
#include "Share/Handles.h"
#include "Share/ToolRecord.h"
#include "tests/support/StartProcess.h"
#include "tests/support/TestFileTrust.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::wstring Tool() {
    return (testsupport::ExeDir() / L"runner_tool.exe").wstring();
}

// Records kept in a folder of the test's own for the scope.
class RecordFixture : public ::testing::Test {
public:
    void SetUp() override { tool_record::SetFolder(Folder().wstring()); }
    void TearDown() override { tool_record::SetFolder(L""); }
    fs::path Folder() const { return dir / L"runstate"; }
    std::vector<std::wstring> RecordNames() const {
        std::vector<std::wstring> names;
        if (fs::exists(Folder()))
            for (const auto& e : fs::directory_iterator(Folder()))
                names.push_back(e.path().filename().wstring());
        return names;
    }
    // A record as another process of the program would have left it.
    fs::path Plant(DWORD pid, uint64_t created, const std::string& tool, const std::string& stage = "") {
        fs::create_directories(Folder());
        wchar_t hex[17] = {};
        swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(created));
        const fs::path file = Folder() / (std::to_wstring(pid) + L"-" + hex + L".tool");
        std::ofstream(file, std::ios::binary) << tool << "\n" << stage << "\n";
        return file;
    }
    // A runner tool that sleeps, started by the test, not by the program.
    PROCESS_INFORMATION Sleeper(int ms) {
        std::wstring line = L"\"" + Tool() + L"\" sleep " + std::to_wstring(ms);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(testsupport::StartProcess(Tool().c_str(), line.data(), FALSE, CREATE_NO_WINDOW, nullptr,
                                              nullptr, &si, &pi));
        ::CloseHandle(pi.hThread);
        pi.hThread = nullptr;
        return pi;
    }

    testsupport::ScopedTestTrust trust;
    testsupport::TempDir dir{L"rec"};
};

}  // namespace

// From before it runs until its runner has seen it end, a tool is on
// record under its own identity, with the thread's staging folder.
TEST_F(RecordFixture, ARunnersToolIsRecordedWhileItRunsAndStruckOnceItEnded) {
    const std::wstring stage = (dir / L"{0A1B2C3D-0000-1111-2222-333344445555}").wstring();
    {
        const tool_record::Stage staging(stage);
        command_interaction::CommandInteractor runner;
        command_interaction::CommandChannel* ch = runner.Execute(L"\"" + Tool() + L"\" sleep 1500");
        ASSERT_NE(ch, nullptr);
        const std::vector<tool_record::Entry> entries = tool_record::Read();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].tool, L"runner_tool.exe");
        EXPECT_EQ(entries[0].stage, stage);
        EXPECT_EQ(entries[0].id, tool_record::IdentityOf(ch->GetProcessHandle()));
        EXPECT_TRUE(tool_record::IsRunning(entries[0].id));
        // This process's own tools are no earlier run's.
        EXPECT_EQ(tool_record::Awaited(60000), std::vector<std::wstring>{});
        ASSERT_TRUE(ch->Wait(INFINITE));
    }
    EXPECT_EQ(RecordNames(), std::vector<std::wstring>{});
    // A tool the runner ends (its destruction) is struck too.
    {
        command_interaction::CommandInteractor runner;
        ASSERT_NE(runner.Execute(L"\"" + Tool() + L"\" sleep 20000"), nullptr);
        EXPECT_EQ(RecordNames().size(), 1u);
    }
    EXPECT_EQ(RecordNames(), std::vector<std::wstring>{});
}

// Where the record cannot be written (its folder cannot be made: a file
// stands where its parent would be), the tool never runs: the start fails.
TEST_F(RecordFixture, AToolThatCannotBeRecordedNeverRuns) {
    std::ofstream(dir / L"plain.txt") << "not a folder";
    tool_record::SetFolder((dir / L"plain.txt" / L"runstate").wstring());
    const fs::path ran = dir / L"ran.txt";
    child_start::Options options;
    options.recordAs = L"cmd.exe";
    PROCESS_INFORMATION pi{};
    const std::wstring line = L"cmd.exe /c echo ran>\"" + ran.wstring() + L"\"";
    EXPECT_FALSE(child_start::Start(child_start::ProgramPath(L"cmd.exe"), line, options, pi));
    EXPECT_EQ(pi.hProcess, nullptr);
    ::Sleep(500);
    EXPECT_FALSE(fs::exists(ran)) << "the unrecorded tool ran";
    // Through the runner, the same.
    command_interaction::CommandInteractor runner;
    EXPECT_EQ(runner.Execute(line), nullptr);
    ::Sleep(500);
    EXPECT_FALSE(fs::exists(ran)) << "the unrecorded tool ran";
    // Without records kept, tools run as before.
    tool_record::SetFolder(L"");
    command_interaction::CommandInteractor plain;
    command_interaction::CommandChannel* ch = plain.Execute(line);
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(ch->Wait(INFINITE));
    EXPECT_TRUE(fs::exists(ran));
}

// What an earlier process left on record: a tool still running within its
// limit is waited for and stays recorded; one past its limit is not waited
// for and stays recorded; one that ended, or whose id another process has
// now, is struck; what is no record is left alone.
TEST_F(RecordFixture, TheStartWaitsForEarlierToolsStillRunningWithinTheirLimit) {
    PROCESS_INFORMATION running = Sleeper(30000);
    const tool_record::Identity live = tool_record::IdentityOf(running.hProcess);
    ASSERT_NE(live.processId, 0u);
    PROCESS_INFORMATION ended = Sleeper(0);
    ASSERT_EQ(::WaitForSingleObject(ended.hProcess, 30000), WAIT_OBJECT_0);
    const tool_record::Identity gone = tool_record::IdentityOf(ended.hProcess);

    const struct {
        const char* what;
        DWORD pid;
        uint64_t created;
        bool kept;
    } cases[] = {
        {"running", live.processId, live.created, true},
        {"its id now another process's", live.processId, live.created - 10000000, false},
        {"ended", gone.processId, gone.created, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = Plant(c.pid, c.created, "7z.exe");
        std::ofstream(Folder() / L"notes.txt") << "x";
        std::ofstream(Folder() / L"12-zz.tool") << "7z.exe\n\n";
        EXPECT_EQ(tool_record::Awaited(60000),
                  c.kept ? std::vector<std::wstring>{L"7z.exe"} : std::vector<std::wstring>{});
        EXPECT_EQ(fs::exists(file), c.kept);
        // Past its limit: not waited for, still on record.
        EXPECT_EQ(tool_record::Awaited(0), std::vector<std::wstring>{});
        EXPECT_EQ(fs::exists(file), c.kept);
        EXPECT_TRUE(fs::exists(Folder() / L"notes.txt"));
        EXPECT_TRUE(fs::exists(Folder() / L"12-zz.tool"));
        fs::remove(file);
    }

    // The wait ends once the tool has ended, and its record goes.
    const fs::path file = Plant(live.processId, live.created, "7z.exe");
    std::thread ender([&] {
        ::Sleep(1000);
        ::TerminateProcess(running.hProcess, 0);
    });
    tool_record::WaitForRecorded(60000, 50);
    EXPECT_EQ(::WaitForSingleObject(running.hProcess, 0), WAIT_OBJECT_0) << "the wait ended before the tool";
    ender.join();
    EXPECT_FALSE(fs::exists(file));
    ::CloseHandle(running.hProcess);
    ::CloseHandle(ended.hProcess);
}

TEST(ToolRecordTest, StageKeys) {
    const struct {
        const wchar_t* name;
        const wchar_t* key;
    } cases[] = {
        {L"{0a1b2c3d-0000-1111-2222-333344445555}", L"{0A1B2C3D-0000-1111-2222-333344445555}"},
        {L"{0A1B2C3D-0000-1111-2222-333344445555}-winpe", L"{0A1B2C3D-0000-1111-2222-333344445555}"},
        {L"{0A1B2C3D-0000-1111-2222-333344445555}-", L""},
        {L"{0A1B2C3D-0000-1111-2222-333344445555}x", L""},
        {L"{0A1B2C3D-0000-1111-2222-33334444555G}", L""},
        {L"{0A1B2C3D00000-1111-2222-333344445555}", L""},
        {L"0A1B2C3D-0000-1111-2222-333344445555", L""},
        {L"winpe", L""},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool_record::StageKey(c.name), c.key) << WideToUtf8(c.name);
}

// A new run removes the staging (and extraction) folders of ended runs; its
// own and those of a tool still running stay, and so does what is none.
TEST_F(RecordFixture, OnlyEndedRunsStagingFoldersGo) {
    const fs::path parent = dir / L"pe";
    const std::wstring ended = L"{11111111-0000-1111-2222-333344445555}";
    const std::wstring busy = L"{22222222-0000-1111-2222-333344445555}";
    const std::wstring own = L"{33333333-0000-1111-2222-333344445555}";
    for (const std::wstring& name :
         {ended, ended + L"-winpe", busy, busy + L"-winpe", own, own + L"-winpe", std::wstring(L"winpe")}) {
        fs::create_directories(parent / name / L"Windows");
        std::ofstream(parent / name / L"Windows" / L"a.txt") << "x";
    }
    std::ofstream(parent / L"QMWinPE.wim") << "image";
    PROCESS_INFORMATION running = Sleeper(30000);
    const tool_record::Identity live = tool_record::IdentityOf(running.hProcess);
    Plant(live.processId, live.created, "7z.exe", WideToUtf8((parent / busy).wstring()));

    EXPECT_EQ(tool_record::RemoveEndedStages(parent.wstring(), (parent / own).wstring()), 2);
    EXPECT_FALSE(fs::exists(parent / ended));
    EXPECT_FALSE(fs::exists(parent / (ended + L"-winpe")));
    for (const std::wstring& name : {busy, busy + L"-winpe", own, own + L"-winpe", std::wstring(L"winpe")})
        EXPECT_TRUE(fs::exists(parent / name / L"Windows" / L"a.txt")) << WideToUtf8(name);
    EXPECT_TRUE(fs::exists(parent / L"QMWinPE.wim"));

    // Once its tool has ended, the busy run's folders go too.
    ::TerminateProcess(running.hProcess, 0);
    ::WaitForSingleObject(running.hProcess, 30000);
    ::CloseHandle(running.hProcess);
    EXPECT_EQ(tool_record::RemoveEndedStages(parent.wstring(), own), 2);
    EXPECT_FALSE(fs::exists(parent / busy));
    EXPECT_FALSE(fs::exists(parent / (busy + L"-winpe")));
    EXPECT_TRUE(fs::exists(parent / own));
    EXPECT_EQ(RecordNames(), std::vector<std::wstring>{});
}
