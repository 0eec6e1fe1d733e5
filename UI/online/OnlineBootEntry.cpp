#include "UI/online/OnlineBootEntry.h"

#include <cstdio>
#include <stdexcept>

#include "BLL/CBLLRegedit.h"
#include "BLL/FirmwareUtil.h"
#include "Share/Wow64Redirection.h"
#include "Share/CodePage.h"
#include "Share/CommandChannel.h"
#include "Share/CommandInteractor.h"
#include "Share/CommandLineArgs.h"
#include "Share/PathUtils.h"
#include "Utility/DigestsAndEncodings.h"
#include "Utility/Folders.h"
#include "log/QMLog.h"

namespace online_boot_entry {

namespace {

constexpr char kPeFolder[] = "$$QMVelmoraReNewPE$$";
// Each line is formatted into a buffer of this many bytes, zero included.
constexpr size_t kLineBuffer = 1040;

template <class... Args>
std::string Format(const char* format, Args... args) {
    char buffer[kLineBuffer] = {};
    std::snprintf(buffer, sizeof(buffer), format, args...);
    return buffer;
}

// A value with a blank would split into two arguments of bcdedit.
std::string OneToken(const std::string& value) {
    return command_line::QuoteIfNeeded(value);
}

std::string AnsiName(const std::string& utf8) {
    if (!BLLUtil::IsSafeServerFileName(utf8))
        throw std::runtime_error("unsafe resource file name");
    return WideToAnsi(Utf8ToWide(utf8));
}

}  // namespace

std::string PePackageName(bool pePlus) {
    return pePlus ? "QMWinPE_Plus_online" : "QMWinPE_v2.3_online";
}

std::string PePackageName() {
    return PePackageName(CBLLRegedit::IsEnablePePlus());
}

std::string MakeStorePrefix() {
    if (!FirmwareUtil::IsUefiBoot())
        return {};
    const std::wstring store = FirmwareUtil::FindBcdStorePath();
    if (store.empty()) {
        QMLOG_WARN(L"UEFI模式但未找到BCD文件，使用默认bcdedit");
        return {};
    }
    QMLOG_INFO(L"UEFI模式，使用BCD路径: {}", store);
    return "/store " + OneToken(WideToAnsi(store)) + " ";
}

std::vector<std::string> BuildCommands(const std::string& storePrefix, const std::string& ramdiskId,
                                       const std::string& loaderId, char systemLetter,
                                       const std::string& ramdiskFile, const std::string& peFile) {
    const char* s = storePrefix.c_str();
    const char* r = ramdiskId.c_str();
    const char* l = loaderId.c_str();
    const std::string sdiPath = OneToken(std::string("\\") + kPeFolder + "\\" + ramdiskFile);
    const std::string ramdisk =
        OneToken(Format("ramdisk=[%c:]\\%s\\%s,%s", systemLetter, kPeFolder, peFile.c_str(), r));
    return {
        Format("bcdedit %s/delete %s /f", s, r),
        Format("bcdedit %s/create %s /d \"Qamor PE Online Install Mode\" /device", s, r),
        Format("bcdedit %s/set %s ramdisksdidevice partition=%c:", s, r, systemLetter),
        Format("bcdedit %s/set %s ramdisksdipath %s", s, r, sdiPath.c_str()),
        Format("bcdedit %s/create %s /d \"Qamor Windows PE\" /application osloader", s, l),
        Format("bcdedit %s/set %s device %s", s, l, ramdisk.c_str()),
        Format("bcdedit %s/set %s osdevice %s", s, l, ramdisk.c_str()),
        Format("bcdedit %s/set %s systemroot \\windows", s, l),
        Format("bcdedit %s/set %s detecthal Yes", s, l),
        Format("bcdedit %s/set %s winpe Yes", s, l),
        Format("bcdedit %s/set %s ems No", s, l),
        Format("bcdedit %s/bootsequence %s", s, l),
    };
}

std::vector<std::string> BuildCommandsFor(const ResourceMap& resources) {
    const std::string sdi = AnsiName(resources.at("boot").file_name);
    const std::string pe = AnsiName(resources.at(PePackageName()).file_name);
    const std::string prefix = MakeStorePrefix();
    const std::string loader = WideToAnsi(Utility::NewGuidString());
    const std::string ramdisk = WideToAnsi(Utility::NewGuidString());
    return BuildCommands(prefix, ramdisk, loader, Utility::GetWindowsDriveLetter(), sdi, pe);
}

HeldBootFiles HoldBootFiles(const std::wstring& peDir, const ResourceMap& resources) {
    HeldBootFiles held;
    held.folder = protected_folder::Open(peDir, protected_folder::FolderUse::kExisting);
    const std::string& ramdisk = resources.at("boot").file_name;
    const std::string& image = resources.at(PePackageName()).file_name;
    if (!BLLUtil::IsSafeServerFileName(ramdisk) || !BLLUtil::IsSafeServerFileName(image))
        throw std::runtime_error("unsafe resource file name");
    held.ramdisk = protected_folder::OpenFile(held.folder, Utf8ToWide(ramdisk));
    held.image = protected_folder::OpenFile(held.folder, Utf8ToWide(image));
    if (!held)
        QMLOG_ERROR(L"WinPE启动文件不可用：{}", peDir);
    return held;
}

std::string CreatedEntryId(const std::string& line) {
    const std::string create = "/create ";
    const size_t at = line.find(create);
    if (line.rfind("bcdedit ", 0) != 0 || at == std::string::npos)
        return {};
    const size_t start = at + create.size();
    if (start >= line.size() || line[start] != '{')
        return {};
    const size_t end = line.find('}', start);
    return end == std::string::npos ? std::string() : line.substr(start, end - start + 1);
}

std::string DeleteLineFor(const std::string& createLine) {
    const std::string id = CreatedEntryId(createLine);
    if (id.empty())
        return {};
    // The store part (empty or "/store <path> ") stands between the program and the command.
    const size_t tool = std::string("bcdedit ").size();
    const std::string store = createLine.substr(tool, createLine.find("/create ") - tool);
    return "bcdedit " + store + "/delete " + id + " /f";
}

namespace {

// Waits for a started line up to the limit; a line still running then is
// ended, and its exit code reads 1.
int32_t WaitForLine(command_interaction::CommandChannel& channel, const std::string& line, DWORD limitMs) {
    if (!channel.Wait(limitMs)) {
        QMLOG_ERROR(L"命令{}在{}毫秒内未结束，已终止", AnsiToWide(line), limitMs);
        channel.Close();
    }
    return channel.GetExitCode();
}

// Starts one line with the system folder's bcdedit.exe as the application,
// so that no bcdedit of the current folder or the path runs elevated; a line
// for any other program is not run.
command_interaction::CommandChannel* StartLine(command_interaction::CommandInteractor& interactor,
                                               const std::string& line) {
    const std::wstring tool = SystemFilePath(L"bcdedit.exe");
    if (line.rfind("bcdedit ", 0) != 0 || tool.empty()) {
        QMLOG_ERROR(L"不是bcdedit命令，未执行：{}", AnsiToWide(line));
        ::SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    return interactor.Execute(std::wstring_view(tool), AnsiToWide(line));
}

// Deletes the entries of the create lines, last first; each step is logged.
void DeleteEntriesOf(command_interaction::CommandInteractor& interactor,
                     const std::vector<std::string>& createLines, DWORD limitMs) {
    for (auto it = createLines.rbegin(); it != createLines.rend(); ++it) {
        const std::string line = DeleteLineFor(*it);
        QMLOG_INFO(L"删除本次创建的启动项：{}", AnsiToWide(line));
        command_interaction::CommandChannel* channel = StartLine(interactor, line);
        if (!channel) {
            QMLOG_ERROR(L"命令{}执行失败!", AnsiToWide(line));
            continue;
        }
        const int32_t code = WaitForLine(*channel, line, limitMs);
        if (code != 0)
            QMLOG_ERROR(L"命令{}执行失败，退出码：{}", AnsiToWide(line), code);
        else
            QMLOG_INFO(L"已删除启动项：{}", AnsiToWide(CreatedEntryId(*it)));
    }
}

}  // namespace

RunResult RunCommands(const std::vector<std::string>& lines, std::string* failedLine,
                      const std::function<bool()>& cancelled, DWORD lineLimitMs) {
    ScopedWow64RedirectionOff redirection;
    command_interaction::CommandInteractor interactor;
    std::vector<std::string> created;
    auto stop = [&](RunResult result, const std::string& line) {
        if (failedLine)
            *failedLine = line;
        DeleteEntriesOf(interactor, created, lineLimitMs);
        return result;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        // A stopped flow sets no boot entry: what this run made goes again.
        if (cancelled && cancelled()) {
            QMLOG_INFO(L"启动项设置已取消，未执行：{}", AnsiToWide(lines[i]));
            return stop(RunResult::kCancelled, lines[i]);
        }
        command_interaction::CommandChannel* channel = StartLine(interactor, lines[i]);
        if (!channel) {
            QMLOG_ERROR(L"命令{}执行失败!", AnsiToWide(lines[i]));
            return stop(RunResult::kNotStarted, lines[i]);
        }
        const int32_t code = WaitForLine(*channel, lines[i], lineLimitMs);
        if (i > 0 && code != 0) {
            QMLOG_ERROR(L"命令{}执行失败，退出码：{}", AnsiToWide(lines[i]), code);
            return stop(RunResult::kFailed, lines[i]);
        }
        if (code == 0 && !CreatedEntryId(lines[i]).empty())
            created.push_back(lines[i]);
    }
    return RunResult::kDone;
}

void DeleteCreatedEntries(const std::vector<std::string>& lines, DWORD lineLimitMs) {
    std::vector<std::string> created;
    for (const std::string& line : lines)
        if (!CreatedEntryId(line).empty())
            created.push_back(line);
    if (created.empty())
        return;
    ScopedWow64RedirectionOff redirection;
    command_interaction::CommandInteractor interactor;
    DeleteEntriesOf(interactor, created, lineLimitMs);
}

}  // namespace online_boot_entry
