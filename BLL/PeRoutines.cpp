#include "BLL/PeRoutines.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Share/CommandInteractor.h"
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

// Waits for diskpart's next output and discards it; false when diskpart ended
// or said nothing in time.
bool WaitForPrompt(CommandChannel* channel) {
    const ULONGLONG deadline = ::GetTickCount64() + g_diskPartWaitMs;
    while (::GetTickCount64() < deadline) {
        if (channel->WaitForOutput(200)) {
            channel->ClearOutput();
            return true;
        }
        if (channel->IsExited())
            return false;
    }
    return false;
}

// Waits until diskpart has printed its "DiskPart>" prompt again.
bool WaitForDiskPart(CommandChannel* channel) {
    const ULONGLONG deadline = ::GetTickCount64() + g_diskPartWaitMs;
    std::string seen;
    while (::GetTickCount64() < deadline) {
        flow_clock::Pause(200);
        seen += channel->ReadOutput();
        if (seen.find("DiskPart") != std::string::npos) {
            channel->ClearOutput();
            return true;
        }
        if (channel->IsExited() && channel->OutputSize() == 0)
            return false;
    }
    return false;
}

// Each line goes a second after the prompt, as diskpart is given time to settle.
bool SendLine(CommandChannel* channel, const std::string& line) {
    flow_clock::Pause(1000);
    return channel->WriteLine(std::string_view(line), INFINITE);
}

// Ends a diskpart run: waits (bounded) for it to leave after "exit", then
// closes it; its exit code.
int FinishDiskPart(CommandChannel* channel) {
    channel->Wait(g_diskPartWaitMs);
    channel->Close();
    return channel->GetExitCode();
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
    char line[512];
    std::snprintf(line, sizeof(line), "X:\\Windows\\system32\\format.com %c: /fs:%s /a:%d /q /y /v:%s",
                  letter, Ansi(fileSystem).c_str(), allocationUnit, Ansi(label).c_str());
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
        return -1;
    const std::string script[] = {
        "sel disk " + std::to_string(diskNumber),
        "sel par " + std::to_string(partitionNumber),
        "del par",
        "create par efi size=260",
        "format quick fs=fat32 label=\"ESP\"",
        "create par pri",
        "format quick fs=ntfs label=\"Windows\"",
        std::string("assign letter=") + letter,
        "exit",
    };
    for (size_t i = 0; i < std::size(script); ++i) {
        // The first three answers are plain prompts; after them diskpart works
        // a while before it prints "DiskPart>" again.
        const bool ready = i < 3 ? WaitForPrompt(channel) : WaitForDiskPart(channel);
        if (!ready || !SendLine(channel, script[i]))
            break;
    }
    return FinishDiskPart(channel);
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
        CommandInteractor runner;
        if (CommandChannel* channel = runner.Execute(std::string_view("diskpart.exe"))) {
            char select[32];
            std::snprintf(select, sizeof(select), "select volume %c", letter);
            for (const char* command : {static_cast<const char*>(select), "active", "exit"}) {
                if (!WaitForPrompt(channel) || !SendLine(channel, command))
                    break;
            }
            FinishDiskPart(channel);
        }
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
