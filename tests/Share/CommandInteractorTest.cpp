// The command runner against real Windows programs under Wine: cmd.exe, a
// tool of known behaviour (tools/RunnerTool.cpp) and the cross-built 7-Zip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Share/ChildProcess.h"
#include "Share/CodePage.h"
#include "Share/CommandInteractor.h"
#include "Share/OverlappedPipe.h"
#include "tests/support/TestSupport.h"

using command_interaction::CommandChannel;
using command_interaction::CommandInteractor;

namespace {

// Starts real child processes through CommandInteractor::Execute and checks what the returned
// CommandChannel reports about output, input, exit codes, time limits and closing. The usual path
// is to build a command line with ToolCmd, execute it, wait for the end and compare the collected
// output with Pattern. Tests do not delete a channel: it belongs to the interactor and is used
// only while that lives. The pipe tests at the end call CreateOverlappedPipe directly, without a
// child process. The programs runner_tool.exe and 7z.exe must lie in the directory that ExeDir
// returns.
std::wstring Tool() {
    return (testsupport::ExeDir() / L"runner_tool.exe").wstring();
}
// Only the program path is quoted here; args is appended as it stands, so a caller must quote any
// argument that holds blanks.
std::wstring ToolCmd(const std::wstring& args) {
    return L"\"" + Tool() + L"\" " + args;
}

// What "runner_tool print n" writes.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        // The text repeats every 65536 bytes, with a newline as the last of each 64. Index 63
        // gives a newline and index 64 gives '4', while index 65536 starts again at '0', where an
        // unbroken digit count would give '6'.
        size_t j = i % 65536;
        s[i] = (j % 64 == 63) ? '\n' : char('0' + j % 10);
    }
    return s;
}

// The reading pattern of the progress readers: take output as it comes until
// the tool has ended, then whatever is left.
std::string ReadAllByLoop(CommandChannel* ch) {
    std::string all;
    while (!ch->IsExited()) {
        // A false answer does not end the loop by itself; the IsExited test decides that.
        if (ch->WaitForOutput(INFINITE))
            all += ch->ReadOutput();
    }
    // Output can arrive between the last read in the loop and the end of the tool, so one more
    // read after the wait picks up the rest.
    ch->Wait(INFINITE);
    all += ch->ReadOutput();
    return all;
}

}  // namespace

TEST(CommandInteractorTest, CmdEchoGivesTextExitCodeAndThenNothing) {
    CommandInteractor ci;
    CommandChannel* ch = ci.Execute(std::string("cmd.exe /c echo hello"));
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(ch->WaitForOutput(INFINITE));
    ASSERT_TRUE(ch->Wait(INFINITE));
    EXPECT_EQ(ch->ReadOutput(), "hello\r\n");
    EXPECT_EQ(ch->GetExitCode(), 0);
    // Reading takes the output out of the channel, so a second read finds nothing.
    EXPECT_EQ(ch->ReadOutput(), "");
}

TEST(CommandInteractorTest, ExitCodesOfRealToolsComeBackUnchanged) {
    struct Case {
        std::wstring cmd;
        // Signed, because Windows keeps exit codes as unsigned 32-bit values: -2 is stored as
        // 0xFFFFFFFE and must come back as -2.
        int32_t code;
    } cases[] = {
        {L"cmd.exe /c exit 7", 7},   {L"cmd.exe /c exit 0", 0}, {ToolCmd(L"exit 1"), 1},
        {ToolCmd(L"exit 255"), 255}, {ToolCmd(L"exit -2"), -2}, {ToolCmd(L"grandchild 0"), 3},
    };
    for (const auto& c : cases) {
        CommandInteractor ci;
        CommandChannel* ch = ci.Execute(c.cmd);
        ASSERT_NE(ch, nullptr) << "start failed with error " << ::GetLastError() << ": "
                               << std::string(c.cmd.begin(), c.cmd.end());
        ASSERT_TRUE(ch->Wait(INFINITE));
        EXPECT_EQ(ch->GetExitCode(), c.code) << std::string(c.cmd.begin(), c.cmd.end());
    }
}

TEST(CommandInteractorTest, WaitThenOneReadReturnsEveryByte) {
    // The sizes cover no output, one byte, both sides of 4096, and 3145733 bytes, which is 48 full
    // periods of Pattern plus 5. The large one also needs the channel to drain the pipe during
    // Wait; a tool blocked on a full pipe would never end.
    for (size_t n :
         {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(3 * 1024 * 1024 + 5)}) {
        CommandInteractor ci;
        CommandChannel* ch = ci.Execute(ToolCmd(L"print " + std::to_wstring(n)));
        ASSERT_NE(ch, nullptr);
        ASSERT_TRUE(ch->Wait(INFINITE));
        std::string out = ch->ReadOutput();
        EXPECT_EQ(out.size(), n);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of text.
        EXPECT_TRUE(out == Pattern(n)) << "bytes differ for n=" << n;
        EXPECT_EQ(ch->GetExitCode(), 0);
    }
}

TEST(CommandInteractorTest, ReadingLoopCollectsOutputThatFollowsAQuietTime) {
    CommandInteractor ci;
    CommandChannel* ch = ci.Execute(ToolCmd(L"tail 300 200003"));
    ASSERT_NE(ch, nullptr);
    // A pause in the output must not be taken for its end, or the total would fall short of
    // 200003.
    std::string all = ReadAllByLoop(ch);
    EXPECT_EQ(all.size(), 200003u);
    EXPECT_TRUE(all == Pattern(200003));
    EXPECT_EQ(ch->GetExitCode(), 4);
}

TEST(CommandInteractorTest, ZeroByteIsKeptWithWhatFollows) {
    CommandInteractor ci;
    CommandChannel* ch = ci.Execute(ToolCmd(L"zero"));
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(ch->Wait(INFINITE));
    // The length is given because a plain literal would stop at the zero byte: two letters, the
    // zero, two letters, CR and LF make 7.
    EXPECT_EQ(ch->ReadOutput(), std::string("ab\0cd\r\n", 7));

    // The narrow read has emptied the first channel, so the wide read needs a run of its own.
    CommandChannel* ch2 = ci.Execute(ToolCmd(L"zero"));
    ASSERT_NE(ch2, nullptr);
    ASSERT_TRUE(ch2->Wait(INFINITE));
    EXPECT_EQ(ch2->ReadOutputW(), std::wstring(L"ab\0cd\r\n", 7));
}

TEST(CommandInteractorTest, StandardErrorJoinsTheOutput) {
    CommandInteractor ci;
    CommandChannel* ch = ci.Execute(ToolCmd(L"stderr"));
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(ch->Wait(INFINITE));
    EXPECT_EQ(ch->ReadOutput(), "to-err\n");
}

// A grandchild that inherited the output pipe keeps its write end open; the
// end of the tool itself must still be noticed and its output complete.
TEST(CommandInteractorTest, GrandchildHoldingThePipeDoesNotHoldTheWait) {
    CommandInteractor ci;
    CommandChannel* ch = ci.Execute(ToolCmd(L"grandchild 15000"));
    ASSERT_NE(ch, nullptr);
    // The limit is shorter than the 15000 handed to the tool, so a wait that lasted until the
    // pipe's write end closed would time out here.
    ASSERT_TRUE(ch->Wait(10000)) << "the wait followed the grandchild, not the tool";
    EXPECT_EQ(ch->ReadOutput(), "parent-done\n");
    EXPECT_EQ(ch->GetExitCode(), 3);
}

TEST(CommandInteractorTest, LinesFedThroughWriteLineReachTheTool) {
    CommandInteractor ci;
    CommandChannel* ch = ci.Execute(ToolCmd(L"echo"));
    ASSERT_NE(ch, nullptr);
    EXPECT_TRUE(ch->WriteLine(std::string("first"), INFINITE));
    EXPECT_TRUE(ch->WriteLine(std::wstring(L"second"), 0, INFINITE));
    std::string out;
    // The two answers may come in one piece or several, so reading goes on until all 21 bytes are
    // there. The limit on each wait turns a missing answer into a failed comparison, where an
    // endless wait would hang on a tool that is still running.
    while (out.size() < std::string("got:first\ngot:second\n").size() && ch->WaitForOutput(10000))
        out += ch->ReadOutput();
    EXPECT_EQ(out, "got:first\ngot:second\n");
    // The tool keeps waiting for input until told to quit; without this line the endless wait
    // below would not return.
    ch->WriteLine(std::string("quit"));
    ASSERT_TRUE(ch->Wait(INFINITE));
    EXPECT_EQ(ch->GetExitCode(), 0);
}

// Wine's cmd takes piped input one read at a time, so each command is fed
// once the previous one has answered (the diskpart runner feeds a line a second).
TEST(CommandInteractorTest, CmdRunsCommandsFedLineByLine) {
    CommandInteractor ci;
    // The switch /k keeps cmd.exe running to take commands from its input, and /q turns command
    // echo off, so the word looked for comes from the echo command's own output.
    CommandChannel* ch = ci.Execute(L"cmd.exe /q /k");
    ASSERT_NE(ch, nullptr);
    for (std::string word : {"line-one", "line-two"}) {
        EXPECT_TRUE(ch->WriteLine("echo " + word, INFINITE));
        std::string out;
        // Pieces are gathered before searching, since a read may end in the middle of the word.
        while (out.find(word) == std::string::npos && ch->WaitForOutput(10000))
            out += ch->ReadOutput();
        EXPECT_NE(out.find(word), std::string::npos) << out;
    }
    EXPECT_TRUE(ch->WriteLine(std::wstring(L"exit 5"), INFINITE));
    ASSERT_TRUE(ch->Wait(INFINITE));
    EXPECT_EQ(ch->GetExitCode(), 5);
}

TEST(CommandInteractorTest, WaitForOutputOnASilentToolAnswersFalseWhenItEnds) {
    CommandInteractor ci;
    CommandChannel* ch = ci.Execute(ToolCmd(L"sleep 200"));
    ASSERT_NE(ch, nullptr);
    EXPECT_FALSE(ch->WaitForOutput(20000));
    // The end must already be visible when WaitForOutput answers false, so that a loop such as
    // ReadAllByLoop stops at its next test.
    EXPECT_TRUE(ch->IsExited());
    EXPECT_EQ(ch->ReadOutputIfAny(0), "");
}

TEST(CommandInteractorTest, TimeOutsChangeNothing) {
    CommandInteractor ci;
    CommandChannel* ch = ci.Execute(ToolCmd(L"echo"));
    ASSERT_NE(ch, nullptr);
    // The tool is waiting for a line, so both short waits run out while it is alive and silent.
    EXPECT_FALSE(ch->Wait(50));
    EXPECT_FALSE(ch->WaitForOutput(50));
    // STILL_ACTIVE is what Windows reports as the exit code of a running process; the cast matches
    // the signed return type.
    EXPECT_EQ(ch->GetExitCode(), int32_t(STILL_ACTIVE));
    ch->WriteLine(std::string("after"));
    // The channel still carries input and output after the two time-outs.
    EXPECT_EQ(ch->ReadOutputIfAny(10000), "got:after\n");
}

TEST(CommandInteractorTest, CloseKillsARunningToolWithCodeOneAndKeepsItsOutput) {
    CommandInteractor ci;
    CommandChannel* ch = ci.Execute(ToolCmd(L"echo"));
    ASSERT_NE(ch, nullptr);
    ch->WriteLine(std::string("kept"));
    // Makes sure the answer has arrived before the tool is killed; otherwise there might be no
    // output to keep.
    ASSERT_TRUE(ch->WaitForOutput(10000));
    HANDLE process = nullptr;
    // Close gives up the channel's process handle, so the test needs its own duplicate to see what
    // became of the process.
    ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), ch->GetProcessHandle(), ::GetCurrentProcess(),
                                  &process, 0, FALSE, DUPLICATE_SAME_ACCESS));
    ch->Close();
    // With a zero timeout this passes only if the process has already ended when Close returns,
    // not merely been told to end.
    EXPECT_EQ(::WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    ::CloseHandle(process);
    EXPECT_TRUE(ch->Wait(0));
    EXPECT_EQ(ch->GetExitCode(), 1);
    EXPECT_EQ(ch->GetProcessHandle(), nullptr);
    EXPECT_EQ(ch->ReadOutput(), "got:kept\n");
    // After Close even an endless wait must return at once, as nothing more can arrive.
    EXPECT_FALSE(ch->WaitForOutput(INFINITE));
    EXPECT_TRUE(ch->WaitWriteDone(0));
    ch->Close();  // again: nothing changes
    EXPECT_EQ(ch->GetExitCode(), 1);
}

TEST(CommandInteractorTest, DestroyingTheInteractorEndsRunningTools) {
    // Declared outside the block so that the duplicate outlives the interactor. The channel is
    // gone by then, and this handle is the only way left to ask about the process.
    HANDLE process = nullptr;
    {
        CommandInteractor ci;
        CommandChannel* ch = ci.Execute(ToolCmd(L"sleep 60000"));
        ASSERT_NE(ch, nullptr);
        ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), ch->GetProcessHandle(), ::GetCurrentProcess(),
                                      &process, 0, FALSE, DUPLICATE_SAME_ACCESS));
    }
    EXPECT_EQ(::WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    EXPECT_EQ(code, 1u);
    ::CloseHandle(process);
}

TEST(CommandInteractorTest, SeveralToolsOnOneInteractorKeepTheirOutputApart) {
    CommandInteractor ci;
    // The channel pointers are kept while more tools start, so a later Execute must not move or
    // free an earlier channel.
    std::vector<std::pair<CommandChannel*, size_t>> runs;
    // All three tools are started before the first wait, so the output of each must be collected
    // while another one is being waited for.
    for (size_t n : {size_t(70000), size_t(5), size_t(300000)}) {
        CommandChannel* ch = ci.Execute(ToolCmd(L"print " + std::to_wstring(n)));
        ASSERT_NE(ch, nullptr);
        runs.emplace_back(ch, n);
    }
    for (auto& [ch, n] : runs) {
        ASSERT_TRUE(ch->Wait(INFINITE));
        EXPECT_TRUE(ch->ReadOutput() == Pattern(n)) << n;
    }
}

TEST(CommandInteractorTest, BufferCanBeMeasuredTrimmedAndCleared) {
    CommandInteractor ci;
    CommandChannel* ch = ci.Execute(ToolCmd(L"print 100"));
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(ch->Wait(INFINITE));
    EXPECT_EQ(ch->OutputSize(), 100u);
    // Discarding takes bytes from the front: of 100 bytes the first 60 go and the last 40 stay.
    ch->DiscardOutput(60);
    EXPECT_EQ(ch->ReadOutput(), Pattern(100).substr(60));
    CommandChannel* ch2 = ci.Execute(ToolCmd(L"print 10"));
    ASSERT_TRUE(ch2->Wait(INFINITE));
    // Asking for 11 bytes out of 10 empties the buffer; the size must not wrap below zero.
    ch2->DiscardOutput(11);
    EXPECT_EQ(ch2->OutputSize(), 0u);
}

TEST(CommandInteractorTest, ArgumentListFormsStartTheNamedProgram) {
    testsupport::TempDir dir(L"runner");
    const std::wstring file = (dir / L"args.txt").wstring();
    CommandInteractor ci;
    // Wide list.
    CommandChannel* ch = ci.Execute(Tool(), std::vector<std::wstring>{L"print", L"12"});
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(ch->Wait(INFINITE));
    EXPECT_EQ(ch->ReadOutput(), Pattern(12));
    // UTF-8 list: a Chinese argument arrives intact.
    std::u8string app(reinterpret_cast<const char8_t*>(testsupport::ExeDir().u8string().c_str()));
    app += u8"\\runner_tool.exe";
    std::u8string fileArg = (dir / L"args.txt").u8string();
    // The first item selects the tool's mode and the second names the file it writes. The items
    // after them appear in that file, one per line in UTF-8.
    ch = ci.Execute(std::u8string_view(app), std::vector<std::u8string>{u8"args", fileArg, u8"重装", u8"b"});
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(ch->Wait(INFINITE));
    EXPECT_EQ(ch->GetExitCode(), 0);
    std::ifstream in(dir / L"args.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "\xE9\x87\x8D\xE8\xA3\x85\nb\n");
}

// Both runners take an argument list by one rule: each argument arrives as
// it was given, whatever blanks, quotes and backslashes it holds.
TEST(CommandInteractorTest, ArgumentListsArriveWholeInEveryFormAndAsWithTheChildProcess) {
    // Each entry breaks under naive joining: blanks and tabs split an argument, an empty one
    // vanishes, and a trailing backslash swallows the closing quote. For example, the entry "dir
    // with" plus one backslash needs quotes because of its blank, and then its backslash has to be
    // doubled before the closing quote.
    const std::vector<std::wstring> tricky = {
        L"plain",      L"with blank", L"tab\there", L"say \"hi\"", L"",          L"trail\\",
        L"dir with\\", L"a\\\\\"b",   L"\"",        L"重装 文件",  L"{current}",
    };
    testsupport::TempDir dir(L"runner");
    const std::wstring file = (dir / L"args.txt").wstring();
    std::vector<std::wstring> args = {L"args", file};
    args.insert(args.end(), tricky.begin(), tricky.end());
    // No argument in the list holds a newline, so each line break in the file marks the end of one
    // argument.
    std::string expected;
    for (const std::wstring& a : tricky)
        expected += WideToUtf8(a) + "\n";
    const auto received = [&] {
        std::ifstream in(dir / L"args.txt", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // A failed ASSERT leaves only this lambda, not the test. The file comparison after the run
    // still takes place and fails too if the tool wrote nothing.
    const auto ran = [&](CommandChannel* ch) {
        ASSERT_NE(ch, nullptr);
        ASSERT_TRUE(ch->Wait(INFINITE));
        EXPECT_EQ(ch->GetExitCode(), 0);
    };
    struct Form {
        const char* name;
        std::function<void()> run;
    } forms[] = {
        {"wide",
         [&] {
             CommandInteractor ci;
             ran(ci.Execute(Tool(), args));
         }},
        {"UTF-8",
         [&] {
             std::vector<std::u8string> utf8;
             for (const std::wstring& a : args) {
                 const std::string text = WideToUtf8(a);
                 // The bytes are already UTF-8; this only changes their type to char8_t, without
                 // converting anything.
                 utf8.emplace_back(text.begin(), text.end());
             }
             const std::string tool = WideToUtf8(Tool());
             CommandInteractor ci;
             ran(ci.Execute(std::u8string(tool.begin(), tool.end()), utf8));
         }},
        {"ANSI (code page 936)",
         [&] {
             // This form works only with text that exists in the ANSI code page, because
             // WideToAnsi could not carry other characters through unchanged.
             std::vector<std::string> ansi;
             for (const std::wstring& a : args)
                 ansi.push_back(WideToAnsi(a));
             const std::string tool = WideToAnsi(Tool());
             CommandInteractor ci;
             ran(ci.Execute(std::string_view(tool), ansi));
         }},
        {"CChildProcess",
         [&] {
             CChildProcess child;
             ASSERT_EQ(child.Launch(Tool(), args, true), CChildProcess::kStarted);
             // Starts at a value other than 0, so a Wait that left it unwritten could not pass the
             // check below.
             DWORD code = 99;
             ASSERT_TRUE(child.Wait(true, &code));
             EXPECT_EQ(code, 0u);
         }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        // Without this, the file left by the previous form would let a form that wrote nothing
        // pass.
        std::filesystem::remove(dir / L"args.txt");
        form.run();
        EXPECT_EQ(received(), expected);
    }
}

TEST(CommandInteractorTest, AnsiCommandLineIsReadInCodePage936) {
    testsupport::TempDir dir(L"runner");
    CommandInteractor ci;
    // "重装" in code page 936.
    const std::wstring tool = Tool();
    // The tool's path is cut to one byte per character here, so it has to be plain ASCII.
    std::string ansi = "\"" + std::string(tool.begin(), tool.end()) + "\" args \"" +
                       (dir / L"a.txt").string() + "\" \xD6\xD8\xD7\xB0";
    CommandChannel* ch = ci.Execute(std::string_view(ansi));
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(ch->Wait(INFINITE));
    std::ifstream in(dir / L"a.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The code page bytes D6 D8 and D7 B0 come back as the UTF-8 sequences E9 87 8D and E8 A3 85,
    // which shows that the line was decoded as code page 936 on its way to the tool.
    EXPECT_EQ(text, "\xE9\x87\x8D\xE8\xA3\x85\n");
}

TEST(CommandInteractorTest, MissingProgramGivesNoChannelAndTheError) {
    CommandInteractor ci;
    EXPECT_EQ(ci.Execute(L"Z:\\no\\such\\tool_velmora.exe"), nullptr);
    // Read before any other API call can overwrite it. Execute in turn must keep the start error
    // intact through its own cleanup.
    DWORD err = ::GetLastError();
    EXPECT_TRUE(err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) << err;
}

// When the process cannot be watched, the start fails: otherwise nobody would
// notice the tool's end and Wait(INFINITE) would hang.
TEST(CommandInteractorTest, UnwatchableProcessFailsTheStartAndEndsTheTool) {
    struct Unwatchable : CommandInteractor {
        HANDLE started = nullptr;
        // Keeps a duplicate for the test before failing, because Execute returns no channel
        // through which the process could be reached. The error is set last, since DuplicateHandle
        // may change it.
        bool DuplicateWatchHandle(HANDLE process, HANDLE*) override {
            ::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), &started, 0, FALSE,
                              DUPLICATE_SAME_ACCESS);
            ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
    } ci;
    EXPECT_EQ(ci.Execute(ToolCmd(L"sleep 60000")), nullptr);
    // The error from the failed duplication must survive the steps that Execute takes to end the
    // tool.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    ASSERT_NE(ci.started, nullptr);
    EXPECT_EQ(::WaitForSingleObject(ci.started, 0), WAIT_OBJECT_0);  // the tool was ended
    ::CloseHandle(ci.started);
}

TEST(CommandInteractorTest, ApplyRunsOnTheCallerAndApplyAsyncOnAnotherThread) {
    CommandInteractor ci;
    CommandChannel* ch = ci.Execute(ToolCmd(L"print 3"));
    ASSERT_NE(ch, nullptr);
    // Multiplying by 0 runs the wait inside the expression without changing the returned thread
    // id.
    EXPECT_EQ(ch->Apply([](CommandChannel* c) { return ::GetCurrentThreadId() + 0 * c->Wait(INFINITE); }),
              ::GetCurrentThreadId());
    // Apply has already waited for the tool's end, so this read finds the complete output. Calling
    // get also makes sure the other thread is done with the channel before the interactor is
    // destroyed.
    auto fut = ch->ApplyAsync([](CommandChannel* c) { return c->ReadOutput(); });
    EXPECT_EQ(fut.get(), "012");
}

// 7-Zip prints its progress lines when asked to (-bsp1), as the USB flow reads them.
TEST(CommandInteractorTest, SevenZipArchivesTestsAndReportsProgress) {
    testsupport::TempDir dir(L"runner7z");
    {
        std::ofstream f(dir / L"data.bin", std::ios::binary);
        std::string block = Pattern(1 << 20);
        // Writes 24 blocks of 1 MiB. Each round overwrites one more byte of the same block, so no
        // two blocks are identical.
        for (int i = 0; i < 24; ++i) {
            block[i] = char(i);
            f << block;
        }
    }
    const std::wstring sevenZip = L"\"" + (testsupport::ExeDir() / L"7z.exe").wstring() + L"\"";
    const std::wstring archive = L"\"" + (dir / L"out.7z").wstring() + L"\"";
    CommandInteractor ci;
    CommandChannel* ch =
        ci.Execute(sevenZip + L" a -bsp1 -mx1 " + archive + L" \"" + (dir / L"data.bin").wstring() + L"\"");
    ASSERT_NE(ch, nullptr);
    std::string out = ReadAllByLoop(ch);
    EXPECT_EQ(ch->GetExitCode(), 0) << out;
    EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
    EXPECT_NE(out.find('%'), std::string::npos) << out;

    // Tests the archive made by the run above, so that run must have finished and closed the file
    // first.
    ch = ci.Execute(sevenZip + L" t " + archive);
    ASSERT_TRUE(ch->Wait(INFINITE));
    EXPECT_EQ(ch->GetExitCode(), 0);
    EXPECT_NE(ch->ReadOutput().find("Everything is Ok"), std::string::npos);

    ch = ci.Execute(sevenZip + L" t \"" + (dir / L"missing.7z").wstring() + L"\"");
    ASSERT_TRUE(ch->Wait(INFINITE));
    // 7-Zip uses exit code 2 for a fatal error, here an archive it cannot open.
    EXPECT_EQ(ch->GetExitCode(), 2);
}

TEST(OverlappedPipeTest, FlagWordsOtherThanOverlappedAreRefused) {
    // The first pair has a foreign flag on the read side. The second hides one beside the
    // permitted overlapped flag on the write side, so a check for the mere presence of that flag
    // would let it through.
    for (auto [readFlags, writeFlags] : {std::pair<DWORD, DWORD>{FILE_FLAG_WRITE_THROUGH, 0},
                                         {0, FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING}}) {
        HANDLE r = nullptr, w = nullptr;
        ::SetLastError(0);
        EXPECT_FALSE(command_interaction::CreateOverlappedPipe(&r, &w, nullptr, 0, readFlags, writeFlags));
        EXPECT_EQ(::GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
}

TEST(OverlappedPipeTest, PipesAreNamedAfterProcessAndSerial) {
    // Find this pipe's serial by probing the names (an existing instance is busy).
    auto exists = [](unsigned serial) {
        wchar_t name[64];
        ::wsprintfW(name, L"\\\\.\\Pipe\\RemoteExeAnon.%08x.%08x", ::GetCurrentProcessId(), serial);
        HANDLE h = ::CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
        return h != INVALID_HANDLE_VALUE || ::GetLastError() == ERROR_PIPE_BUSY;
    };
    // Pipes of earlier tests may linger a moment (a console host can hold a
    // child's input), so look for two neighbours that both exist.
    HANDLE r1, w1, r2, w2;
    // Created directly one after the other, so the two pipes get neighbouring serials. The first
    // has no overlapped flags because the WriteFile and ReadFile calls below pass it no OVERLAPPED
    // structure.
    ASSERT_TRUE(command_interaction::CreateOverlappedPipe(&r1, &w1, nullptr, 0, 0, 0));
    ASSERT_TRUE(command_interaction::CreateOverlappedPipe(&r2, &w2, nullptr, 0, FILE_FLAG_OVERLAPPED, 0));
    unsigned serial = 0;
    for (unsigned s = 1; s < 100000 && !serial; ++s)
        if (exists(s) && exists(s + 1))
            serial = s;
    ASSERT_NE(serial, 0u);
    ::CloseHandle(r2);
    ::CloseHandle(w2);
    // Once both ends are closed the name disappears, which also confirms that the pair found
    // belongs to this test.
    EXPECT_FALSE(exists(serial + 1));
    // Data written at one end arrives at the other.
    DWORD n = 0;
    char buf[8] = {};
    // One thread writes and then reads, so the 3 bytes must fit in the pipe's buffer for the write
    // to return.
    EXPECT_TRUE(::WriteFile(w1, "abc", 3, &n, nullptr));
    EXPECT_TRUE(::ReadFile(r1, buf, sizeof(buf), &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "abc");
    ::CloseHandle(r1);
    ::CloseHandle(w1);
    EXPECT_FALSE(exists(serial));
}
