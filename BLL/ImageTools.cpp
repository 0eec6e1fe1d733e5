#include "BLL/ImageTools.h"

#include <algorithm>
#include <stdexcept>

#include "Share/Wow64Redirection.h"
#include "Share/ChildEnvironment.h"
#include "Share/CodePage.h"
#include "Share/CommandLineArgs.h"
#include "Share/CommandInteractor.h"
#include "Share/PathUtils.h"
#include "Share/ToolWait.h"
#include "Share/Utf8Paths.h"
#include "log/QMLog.h"

namespace image_tools_detail {

int ParseDismPercent(std::string_view chunk) {
    const size_t percent = chunk.find('%');
    if (percent == std::string_view::npos || percent < 5)
        return -1;
    std::string_view digits = chunk.substr(percent - 5, 5);
    if (digits.front() == '=')
        digits.remove_prefix(1);
    size_t i = 0;
    while (i < digits.size() &&
           (digits[i] == ' ' || digits[i] == '\t' || digits[i] == '\r' || digits[i] == '\n'))
        ++i;
    if (i == digits.size() || digits[i] < '0' || digits[i] > '9')
        return -1;
    int value = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
        value = value * 10 + (digits[i] - '0');
    return value;
}

int ParseWimLibProgress(std::string_view chunk) {
    const size_t percent = chunk.rfind('%');
    if (percent == std::string_view::npos)
        return -1;
    struct Phase {
        const char* label;
        int weight;
        int offset;
    };
    static const Phase kPhases[] = {
        {"Creating files", 15, 0}, {"Extracting file data", 70, 15}, {"Applying metadata to files", 15, 85}};
    const std::string_view before = chunk.substr(0, percent);
    const Phase* phase = nullptr;
    size_t latest = 0;
    for (const Phase& p : kPhases) {
        const size_t at = before.rfind(p.label);
        if (at != std::string_view::npos && (!phase || at > latest)) {
            phase = &p;
            latest = at;
        }
    }
    if (!phase)
        return -1;
    size_t start = percent;
    while (start > 0 && ((chunk[start - 1] >= '0' && chunk[start - 1] <= '9') || chunk[start - 1] == ' '))
        --start;
    std::string digits;
    for (size_t i = start; i < percent; ++i) {
        if (chunk[i] != ' ')
            digits += chunk[i];
    }
    if (digits.empty())
        return -1;
    long long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > 100)
            value = 100;
    }
    const int figure = static_cast<int>(value) * phase->weight / 100 + phase->offset;
    return std::min(figure, 99);
}

std::string ChooseToolPath(const std::string& system32Path, const std::string& sysWow64Path) {
    if (PathExistsUtf8(system32Path.c_str()))
        return system32Path;
    if (PathExistsUtf8(sysWow64Path.c_str()))
        return sysWow64Path;
    return std::string();
}

}  // namespace image_tools_detail

namespace {

using namespace image_tools_detail;

enum class Rule { DismEvery, DismAfterFirstHundred, WimLibPhases };

// The tool in the system folder, in UTF-8 for the existence test; the system
// folder's path is plain ASCII, so that this is its ANSI text for the command
// line too.
std::string ToolPath(const char* exe, SystemFolder folder) {
    return WideToUtf8(SystemFilePath(Utf8ToWide(exe), folder));
}

int RunTool(const char* exe, const char* missingText, const std::string& arguments, Rule rule,
            const ImageProgress& progress) {
    ScopedWow64RedirectionOff redirection;
    const std::string tool =
        ChooseToolPath(ToolPath(exe, SystemFolder::kNative), ToolPath(exe, SystemFolder::kWow64));
    if (tool.empty())
        throw std::runtime_error(missingText);

    std::string commandLine = rule == Rule::WimLibPhases ? "\"" + tool + "\"" : tool;
    commandLine += arguments;

    tool_wait::Waiting waiting(Utf8ToWide(exe));
    auto runner = std::make_unique<command_interaction::CommandInteractor>();
    command_interaction::CommandChannel* channel = runner->Execute(std::string_view(commandLine));
    if (!channel)
        throw std::runtime_error("创建命令通道失败");

    // The tool is never ended half-way (a dism ended mid-mount or mid-commit
    // leaves a broken mount): past the limit it is left to finish on its own.
    const ULONGLONG deadline = ::GetTickCount64() + tool_wait::ImageToolLimitMs();
    const auto leftRunning = [&] {
        QMLOG_ERROR(L"{} 超过{}毫秒未结束，不再等待", Utf8ToWide(exe), tool_wait::ImageToolLimitMs());
        tool_wait::Leave(std::move(runner), *channel);
        ::SetLastError(static_cast<DWORD>(kToolStillRunning));
        return kToolStillRunning;
    };
    bool seenHundred = false;
    for (;;) {
        // A tool that keeps printing is held to the limit too.
        if (tool_wait::Remaining(deadline) == 0 && !channel->IsExited())
            return leftRunning();
        if (!channel->WaitForOutput(tool_wait::Remaining(deadline))) {
            if (channel->IsExited())
                break;
            continue;
        }
        const std::string chunk = channel->ReadOutput();
        const int figure = rule == Rule::WimLibPhases ? ParseWimLibProgress(chunk) : ParseDismPercent(chunk);
        if (figure < 0)
            continue;
        if (rule == Rule::DismAfterFirstHundred) {
            // Unmounting first runs through the image once (up to 100), then
            // commits: only the second pass is the caller's progress.
            if (!seenHundred) {
                seenHundred = figure == 100;
                continue;
            }
            if (figure == 100)
                continue;
        }
        if (progress)
            progress(figure);
    }
    if (!channel->Wait(tool_wait::Remaining(deadline)))
        return leftRunning();
    if (progress)
        progress(100);
    const int exitCode = channel->GetExitCode();
    ::SetLastError(static_cast<DWORD>(exitCode));
    return exitCode;
}

// Every path goes in quotes, by the rules the tools read their arguments
// with: "C:\" would reach them as C:" and swallow what follows.
std::string Quoted(const std::string& text) {
    return command_line::Quote(text);
}

// dism stages its host program and provider libraries in a scratch folder,
// by default one under TEMP: the run's own temporary folder (administrators
// only), never one the user's TEMP names. Without it dism is not started.
std::string ScratchDir() {
    const std::wstring folder = child_environment::RunTemp();
    if (folder.empty()) {
        QMLOG_ERROR(L"dism is not started: the run has no temporary folder of its own");
        throw std::runtime_error("创建命令通道失败");
    }
    return " /ScratchDir:" + Quoted(WideToAnsi(folder));
}

}  // namespace

namespace Dism {

int MountImage(const std::string& imageFile, int index, const std::string& mountDir,
               const ImageProgress& progress) {
    const std::string args = " /mount-image /imagefile:" + Quoted(imageFile) +
                             " /index:" + std::to_string(index) + " /mountdir:" + Quoted(mountDir) +
                             ScratchDir();
    return RunTool("dism.exe", "找不到Dism.exe", args, Rule::DismEvery, progress);
}

int UnmountImage(const std::string& mountDir, bool commit, const ImageProgress& progress) {
    const std::string args = " /unmount-image /mountdir:" + Quoted(mountDir) + " " +
                             (commit ? "/commit" : "/discard") + ScratchDir();
    return RunTool("dism.exe", "找不到Dism.exe", args, Rule::DismAfterFirstHundred, progress);
}

int CleanupMountpoints(const ImageProgress& progress) {
    return RunTool("dism.exe", "找不到Dism.exe", " /cleanup-mountpoints" + ScratchDir(), Rule::DismEvery,
                   progress);
}

int ApplyImage(const std::string& imageFile, int index, const std::string& applyDir,
               const ImageProgress& progress) {
    const std::string args = " /apply-image /imagefile:" + Quoted(imageFile) +
                             " /index:" + std::to_string(index) + " /applydir:" + Quoted(applyDir);
    return RunTool("dism.exe", "找不到Dism.exe", args, Rule::DismEvery, progress);
}

int AddPackage(const std::string& imageDir, const std::string& packagePath, const ImageProgress& progress) {
    const std::string args =
        " /Image:" + Quoted(imageDir) + " /Add-Package /PackagePath:" + Quoted(packagePath);
    return RunTool("dism.exe", "找不到Dism.exe", args, Rule::DismEvery, progress);
}

}  // namespace Dism

namespace WimLib {

int ApplyImage(const std::string& imageFile, int index, const std::string& applyDir,
               const ImageProgress& progress) {
    const std::string args =
        " apply " + Quoted(imageFile) + " " + std::to_string(index) + " " + Quoted(applyDir);
    return RunTool("wimlib-imagex.exe", "找不到wimlib-imagex.exe", args, Rule::WimLibPhases, progress);
}

}  // namespace WimLib
