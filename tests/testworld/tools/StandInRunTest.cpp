// The built stand-ins, started as the program starts them (CreateProcessW
// with the tool's path as the application name, pipes for the standard
// handles, no window), record their runs and answer as the tests of the
// program's flows expect: bcdedit over a store of its own, and the recording
// tools, whether built as GUI programs (format.com, wpeutil) or as a console
// program (shutdown, which the restart runs through cmd.exe).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Share/CodePage.h"
#include "Share/CommandLineArgs.h"
#include "Share/Handles.h"
#include "tests/support/StartProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolRuns.h"

namespace {

using testsupport::ToolRun;

struct Finished {
    bool started = false;
    DWORD code = 0;
    std::string output;
};

std::filesystem::path ToolsDir() {
    const char* dir = std::getenv("VELMORA_TOOLS_DIR");
    return dir ? testsupport::FromHostPath(dir) : testsupport::ExeDir() / L".." / L".." / L"bin" / L"tools";
}

// Runs the tool with the command line and reads what it prints until it ends.
Finished RunTool(const std::wstring& tool, std::wstring commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    handles::UniqueHandle inRead, inWrite, outRead, outWrite;
    if (!::CreatePipe(inRead.put(), inWrite.put(), &inherit, 0) ||
        !::CreatePipe(outRead.put(), outWrite.put(), &inherit, 0))
        return {};
    ::SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = inRead.get();
    si.hStdOutput = outWrite.get();
    si.hStdError = outWrite.get();
    const std::wstring path = (ToolsDir() / tool).wstring();
    PROCESS_INFORMATION pi{};
    if (!testsupport::StartProcess(path.c_str(), commandLine.data(), TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &si, &pi))
        return {};
    const handles::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    inRead.reset();
    outWrite.reset();
    inWrite.reset();
    Finished finished;
    finished.started = true;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(outRead.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0)
        finished.output.append(buffer, got);
    ::WaitForSingleObject(process.get(), 60000);
    ::GetExitCodeProcess(process.get(), &finished.code);
    return finished;
}

// A record file and a BCD store of the test's own, named to the tools through
// the environment they inherit.
class StandInRun : public testing::Test {
protected:
    void SetUp() override {
        ::SetEnvironmentVariableW(L"VELMORA_TOOLS_RECORD", record_.c_str());
        ::SetEnvironmentVariableW(L"VELMORA_BCD_STORE", store_.c_str());
        ::SetEnvironmentVariableW(L"VELMORA_TOOLS_FAIL", nullptr);
        std::ofstream(store_, std::ios::binary)
            << "[{bootmgr}]\ntype=bootmgr\ndescription=Windows Boot Manager\n"
               "displayorder={current}\n[{current}]\ntype=osloader\n"
               "description=Windows 10\n";
    }
    void TearDown() override {
        for (const wchar_t* name : {L"VELMORA_TOOLS_RECORD", L"VELMORA_BCD_STORE", L"VELMORA_TOOLS_FAIL"})
            ::SetEnvironmentVariableW(name, nullptr);
    }
    std::vector<ToolRun> Runs() const { return testsupport::ReadToolRuns(record_); }

    testsupport::TempDir dir_{L"tools"};
    const std::filesystem::path record_ = dir_ / L"runs.jsonl";
    const std::filesystem::path store_ = dir_ / L"bcd.store";
};

// The identifier out of "The entry {...} was successfully created.\r\n".
std::string CreatedId(const std::string& output) {
    static const std::regex created(
        "The entry (\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\}) was "
        "successfully created\\.\r\n");
    std::smatch match;
    return std::regex_match(output, match, created) ? match[1].str() : std::string();
}

// A new entry gets a random version-4 GUID in lower case, a new one each
// time; the entry is then listed as bcdedit lists it, and every run is
// recorded with its arguments as given.
TEST_F(StandInRun, BcdeditCreatesEntriesWithNewGuidsAndListsThem) {
    const Finished first =
        RunTool(L"bcdedit.exe", L"bcdedit /create /d \"Velmora PE\" /application osloader");
    ASSERT_TRUE(first.started);
    EXPECT_EQ(first.code, 0u) << first.output;
    const std::string id = CreatedId(first.output);
    ASSERT_FALSE(id.empty()) << first.output;
    const Finished second =
        RunTool(L"bcdedit.exe", L"bcdedit /create /d \"Velmora PE\" /application osloader");
    const std::string other = CreatedId(second.output);
    ASSERT_FALSE(other.empty()) << second.output;
    EXPECT_NE(other, id);

    // Started with the application name and arguments only (a leading blank),
    // as the runner's argument-list form starts it.
    const Finished listed = RunTool(L"bcdedit.exe", L"  /enum " + Utf8ToWide(id));
    EXPECT_EQ(listed.code, 0u);
    EXPECT_EQ(listed.output, "\r\nWindows Boot Loader\r\n-------------------\r\nidentifier              " +
                                 id + "\r\ndescription             Velmora PE\r\n");

    const ToolRun create{L"bcdedit", L"/create", L"/d", L"Velmora PE", L"/application", L"osloader"};
    EXPECT_EQ(Runs(), (std::vector<ToolRun>{create, create, {L"bcdedit", L"/enum", Utf8ToWide(id)}}));
}

TEST_F(StandInRun, BcdeditAnswersAFailureWithItsTextAndOne) {
    const Finished deleted =
        RunTool(L"bcdedit.exe", L"bcdedit /delete {00000000-0000-4000-8000-000000000000} /f");
    ASSERT_TRUE(deleted.started);
    EXPECT_EQ(deleted.code, 1u);
    EXPECT_EQ(deleted.output, "The specified entry identifier does not exist.\r\n");
    // A quoted value with a blank and a trailing backslash is one argument.
    const Finished set = RunTool(L"bcdedit.exe", L"bcdedit /set {current} description \"C:\\系统 镜像\\\\\"");
    EXPECT_EQ(set.code, 0u) << set.output;
    EXPECT_EQ(set.output, "The operation completed successfully.\r\n");
    EXPECT_EQ(Runs(), (std::vector<ToolRun>{
                          {L"bcdedit", L"/delete", L"{00000000-0000-4000-8000-000000000000}", L"/f"},
                          {L"bcdedit", L"/set", L"{current}", L"description", L"C:\\系统 镜像\\"},
                      }));
}

// Arguments that go wrong when quotes and backslashes are not split as a
// Windows tool splits them, each quoted as the program quotes its arguments.
const std::wstring kArguments[] = {
    L"C:\\", L"D:\\target\\", L"C:\\Program Files\\x y.wim", L"say \"hi\"", L"C:\\系统镜像\\安装 文件.wim",
    L"",
};

TEST_F(StandInRun, RecordingToolsRecordAnswerAndEndWithTheirCode) {
    for (const wchar_t* tool : {L"format.com", L"wpeutil.exe", L"shutdown.exe"}) {
        std::wstring name = tool;
        name = name.substr(0, name.find(L'.'));
        std::wstring line = name;
        ToolRun expected{name};
        for (const std::wstring& arg : kArguments) {
            line += L" " + command_line::Quote(arg);
            expected.push_back(arg);
        }
        const Finished done = RunTool(tool, line);
        ASSERT_TRUE(done.started) << WideToUtf8(tool);
        EXPECT_EQ(done.code, 0u) << WideToUtf8(tool);
        EXPECT_EQ(done.output, "The operation completed successfully.\r\n") << WideToUtf8(tool);
        ASSERT_FALSE(Runs().empty());
        EXPECT_EQ(Runs().back(), expected) << WideToUtf8(tool);

        ::SetEnvironmentVariableW(L"VELMORA_TOOLS_FAIL", (L"other=3;" + name + L"=5").c_str());
        const Finished failed = RunTool(tool, name + L" /x");
        ::SetEnvironmentVariableW(L"VELMORA_TOOLS_FAIL", nullptr);
        EXPECT_EQ(failed.code, 5u) << WideToUtf8(tool);
        EXPECT_EQ(failed.output, "The operation failed.\r\n") << WideToUtf8(tool);
        EXPECT_EQ(Runs().back(), (ToolRun{name, L"/x"})) << WideToUtf8(tool);
    }
}

}  // namespace
