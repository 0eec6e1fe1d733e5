#include "BLL/PeRoutines.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Share/CommandInteractor.h"
#include "Share/CommandLineArgs.h"
#include "diskbase/DiskBase.h"
#include "frame/FlowClock.h"

namespace {

using command_interaction::CommandChannel;
using command_interaction::CommandInteractor;

// Every wait on diskpart ends after this long, or as soon as diskpart has ended.
DWORD g_diskPartWaitMs = 30000;

struct RunResult {
    bool started = false;
    int code = 0;  // exit code, or the start error
};

RunResult RunAndWait(const char* commandLine) {
    CommandInteractor runner;
    CommandChannel* channel = runner.Execute(std::string_view(commandLine));
    if (!channel)
        return {false, static_cast<int>(::GetLastError())};
    channel->Wait(INFINITE);
    return {true, channel->GetExitCode()};
}

int RunTool(const char* commandLine) {
    const RunResult result = RunAndWait(commandLine);
    ::SetLastError(static_cast<DWORD>(result.code));
    return result.code;
}

// Texts of diskpart's answers that tell a command failed, in the English and
// Chinese forms of its messages. diskpart reading its commands from a pipe
// goes on after a failed command and still ends with exit code 0, so only its
// answers tell.
const char* const kDiskPartFailures[] = {"error", "failed", "not valid", "there is no",
                                         "错误",  "失败",   "无效",      "没有选择"};

std::string Utf8Of(const std::string& ansi) {
    return WideToUtf8(AnsiToWide(ansi));
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool IsDiskPartFailure(const std::string& answer) {
    const std::string lower = Lower(Utf8Of(answer));
    for (const char* mark : kDiskPartFailures) {
        if (lower.find(mark) != std::string::npos)
            return true;
    }
    return false;
}

// diskpart's answer to the last line: what it printed up to its next prompt
// "DISKPART>". False when diskpart ended or printed no prompt in time.
bool ReadDiskPartAnswer(CommandChannel* channel, std::string& answer) {
    answer.clear();
    const ULONGLONG deadline = ::GetTickCount64() + g_diskPartWaitMs;
    while (::GetTickCount64() < deadline) {
        if (channel->WaitForOutput(200)) {
            answer += channel->ReadOutput();
            const size_t prompt = Lower(answer).find("diskpart>");
            if (prompt != std::string::npos) {
                answer.resize(prompt);
                return true;
            }
        } else if (channel->IsExited()) {
            return false;
        }
    }
    return false;
}

// Each line goes a second after the prompt, as diskpart is given time to settle.
bool SendLine(CommandChannel* channel, const std::string& line) {
    flow_clock::Pause(1000);
    return channel->WriteLine(std::string_view(line), INFINITE);
}

// Runs the script's lines on a started diskpart, each after diskpart's prompt,
// and stops at the first line diskpart does not answer or answers with a
// failure. The result: diskpart's exit code when it is not 0 (a diskpart that
// does not leave after "exit" is ended and reads 1), else 4 when a line failed
// (diskpart's own code for a command that failed), else 0. The failing line
// and diskpart's answer go to the disk log.
int RunDiskPartScript(CommandChannel* channel, const std::vector<std::string>& script) {
    std::string answer;
    bool failed = !ReadDiskPartAnswer(channel, answer);
    if (failed)
        diskbase::DiskLog("diskpart: no prompt");
    for (size_t i = 0; !failed && i < script.size(); ++i) {
        const std::string& line = script[i];
        if (!SendLine(channel, line)) {
            diskbase::DiskLog("diskpart: \"%s\" could not be sent", line.c_str());
            failed = true;
        } else if (line == "exit") {
            break;
        } else if (!ReadDiskPartAnswer(channel, answer)) {
            diskbase::DiskLog("diskpart: no answer to \"%s\"", line.c_str());
            failed = true;
        } else if (IsDiskPartFailure(answer)) {
            diskbase::DiskLog("diskpart: \"%s\" failed:%s", line.c_str(), Utf8Of(answer).c_str());
            failed = true;
            SendLine(channel, "exit");
        }
    }
    channel->Wait(g_diskPartWaitMs);
    channel->Close();
    const int code = channel->GetExitCode();
    if (code != 0)
        return code;
    return failed ? kDiskPartCommandFailed : 0;
}

std::string Ansi(const std::wstring& text) {
    return WideToAnsi(text);
}

}  // namespace

void SetDiskPartWaitLimit(DWORD milliseconds) {
    g_diskPartWaitMs = milliseconds;
}

int RunPeCommand(const std::wstring& command) {
    char line[512];
    std::snprintf(line, sizeof(line), "X:\\Windows\\System32\\cmd.exe /c %s", Ansi(command).c_str());
    return RunTool(line);
}

int RunPeDism(const std::wstring& arguments, std::string& output) {
    output.clear();
    char line[512];
    std::snprintf(line, sizeof(line), "X:\\Windows\\System32\\dism.exe %s", Ansi(arguments).c_str());
    CommandInteractor runner;
    CommandChannel* channel = runner.Execute(std::string_view(line));
    if (!channel)
        return static_cast<int>(::GetLastError());
    channel->Wait(INFINITE);
    output = channel->ReadOutput();
    const int code = channel->GetExitCode();
    ::SetLastError(static_cast<DWORD>(code));
    return code;
}

int RebootPe() {
    char line[260];
    std::snprintf(line, sizeof(line), "X:\\Windows\\system32\\wpeutil.exe reboot");
    return RunTool(line);
}

int FormatPeVolume(char letter, const std::wstring& fileSystem, int allocationUnit,
                   const std::wstring& label) {
    // A label with a blank goes in quotes, or format would read its words as
    // further arguments.
    char line[512];
    std::snprintf(line, sizeof(line), "X:\\Windows\\system32\\format.com %c: /fs:%s /a:%d /q /y /v:%s",
                  letter, command_line::QuoteIfNeeded(Ansi(fileSystem)).c_str(), allocationUnit,
                  command_line::QuoteIfNeeded(Ansi(label)).c_str());
    return RunTool(line);
}

int AddPackageW(const std::wstring& imageDir, const std::wstring& packagePath,
                const ImageProgress& progress) {
    return Dism::AddPackage(Ansi(imageDir), Ansi(packagePath), progress);
}

int WimLibApplyW(const std::wstring& imageFile, int index, const std::wstring& applyDir,
                 const ImageProgress& progress) {
    return WimLib::ApplyImage(Ansi(imageFile), index, Ansi(applyDir), progress);
}

int DismApplyW(const std::wstring& imageFile, int index, const std::wstring& applyDir,
               const ImageProgress& progress) {
    return Dism::ApplyImage(Ansi(imageFile), index, Ansi(applyDir), progress);
}

int PrepareEspAndWindowsPartitions(int diskNumber, int partitionNumber, char letter) {
    CommandInteractor runner;
    CommandChannel* channel = runner.Execute(std::string_view("diskpart.exe"));
    if (!channel)
        return kDiskPartNotStarted;
    return RunDiskPartScript(channel, {
                                          "sel disk " + std::to_string(diskNumber),
                                          "sel par " + std::to_string(partitionNumber),
                                          "del par",
                                          "create par efi size=260",
                                          "format quick fs=fat32 label=\"ESP\"",
                                          "create par pri",
                                          "format quick fs=ntfs label=\"Windows\"",
                                          std::string("assign letter=") + letter,
                                          "exit",
                                      });
}

int MakeDiskBootable(int mode, char letter, std::vector<char> otherLetters) {
    if (mode != 0 && mode != 1) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    int firstFailure = 0;
    auto run = [&](const char* line) {
        const RunResult result = RunAndWait(line);
        if (firstFailure == 0 && (!result.started || result.code != 0))
            firstFailure = result.code != 0 ? result.code : -1;
    };

    char line[388];
    std::snprintf(line, sizeof(line),
                  mode == 1 ? "X:\\Windows\\system32\\bootsect.exe /nt60 %c: /force"
                            : "X:\\Windows\\system32\\bootsect.exe /nt60 %c: /force /mbr",
                  letter);
    run(line);

    if (mode == 0) {
        // Without the active flag the BIOS never starts the new Windows.
        CommandInteractor runner;
        CommandChannel* channel = runner.Execute(std::string_view("diskpart.exe"));
        const int code =
            channel ? RunDiskPartScript(channel, {std::string("select volume ") + letter, "active", "exit"})
                    : kDiskPartNotStarted;
        if (firstFailure == 0 && code != 0)
            firstFailure = code;
    }

    otherLetters.push_back(letter);
    for (char a : otherLetters) {
        for (char b : otherLetters) {
            std::snprintf(line, sizeof(line), "X:\\Windows\\system32\\bcdboot.exe %c:\\Windows /s %c: /f ALL",
                          a, b);
            run(line);
        }
        if (mode == 1)
            std::snprintf(line, sizeof(line), "X:\\Windows\\system32\\bcdboot.exe %c:\\Windows", a);
        else
            std::snprintf(line, sizeof(line),
                          "X:\\Windows\\system32\\bcdboot.exe %c:\\Windows /s %c: /f BIOS", a, a);
        run(line);
    }
    ::SetLastError(static_cast<DWORD>(firstFailure));
    return firstFailure;
}
