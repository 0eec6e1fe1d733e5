/*
 * Runs the console 7-Zip as a child process, turns its output into percentages for a callback, and
 * separately hands a text to a window's thread. An extraction goes from building the command line
 * through a check that the program exists to a loop that reads output piece by piece. The loop
 * ends when the process exits, the deadline passes, the success text appears or the callback
 * declines; a last wait then decides between the exit code and kStillRunning. All of it blocks the
 * calling thread, which is also where the callback runs.
 */
#include "UI/udisk/SevenZip.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>

#include "Share/CodePage.h"
#include "Share/CommandInteractor.h"
#include "Share/CommandLineArgs.h"
#include "Share/ToolWait.h"
#include "UI/common/UiTextCall.h"
#include "frame/RunOnUiThread.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"

namespace SevenZip {
namespace {

// The name the command line begins with; the program started is always the
// one beside the program (ProgramPath).
const std::wstring& ProgramName() {
    static const std::wstring name = L"7z.exe";
    return name;
}

constexpr std::string_view kAllOk = "Everything is Ok";

}  // namespace

std::wstring BuildExtractCommandLine(std::wstring_view archive, std::wstring_view outFolder,
                                     std::wstring_view extraSwitches) {
    const std::wstring quotedArchive = command_line::QuoteForSevenZip(archive);
    const std::wstring quotedFolder = command_line::QuoteForSevenZip(outFolder);
    if (quotedArchive.empty() || quotedFolder.empty())
        return std::wstring();
    // The switch -bsp1 sends the progress to standard output, where the reading loop can find the
    // percentages, and -y answers the questions that nobody could answer in a hidden run.
    return ProgramName() + L" x " + quotedArchive + L" -o" + quotedFolder + L" -bsp1 -y" +
           std::wstring(extraSwitches);
}

std::wstring ProgramPath() {
    const std::filesystem::path folder = GetExeDirectory();
    // An unknown folder gives an empty string and not the bare file name, which Windows would
    // resolve against the current folder; ExtractWith answers an empty path with
    // ERROR_FILE_NOT_FOUND.
    return folder.empty() ? std::wstring() : (folder / ProgramName()).wstring();
}

uint32_t Extract(std::wstring_view archive, std::wstring_view outFolder, std::wstring_view extraSwitches,
                 const ProgressCallback& progress) {
    return ExtractWith(ProgramPath(), archive, outFolder, extraSwitches, progress);
}

uint32_t ExtractWith(const std::wstring& sevenZip, std::wstring_view archive, std::wstring_view outFolder,
                     std::wstring_view extraSwitches, const ProgressCallback& progress) {
    const std::wstring cmdLine = BuildExtractCommandLine(archive, outFolder, extraSwitches);
    if (cmdLine.empty()) {
        QMLOG_ERROR(L"7z.exe cannot be given the path {} or {}", archive, outFolder);
        ::SetLastError(ERROR_INVALID_NAME);
        return ERROR_INVALID_NAME;
    }
    // Never searched for: a 7z.exe of the current folder or the path would
    // run elevated.
    const DWORD attributes =
        sevenZip.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(sevenZip.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        QMLOG_ERROR(L"7z.exe is missing beside the program: {}", sevenZip);
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return ERROR_FILE_NOT_FOUND;
    }
    tool_wait::Waiting waiting(L"7-Zip");
    auto runner = std::make_unique<command_interaction::CommandInteractor>();
    command_interaction::CommandChannel* ch = runner->Execute(std::wstring_view(sevenZip), cmdLine);
    if (!ch) {
        // Read before the log call, which may change the thread's last error.
        const DWORD err = ::GetLastError();
        QMLOG_ERROR(L"7z.exe could not be started, error {}", err);
        return err;
    }
    // 7-Zip is never stopped half-way: a partly written folder is worse than
    // waiting for it. Past the limit it is left to finish on its own.
    const ULONGLONG deadline = ::GetTickCount64() + tool_wait::ImageToolLimitMs();
    bool go = true;
    // The time left is worked out anew on each pass from one fixed deadline, so a program that
    // keeps printing cannot extend the limit. Neither a declining callback nor the success text
    // sets the result; they only end the reading.
    while (go && !ch->IsExited() && tool_wait::Remaining(deadline) > 0) {
        ch->WaitForOutput(tool_wait::Remaining(deadline));
        const std::string piece = ch->ReadOutput();
        go = ParseProgress(piece, progress);
        if (IsAllOk(piece))
            break;
    }
    // Whatever ended the loop, the process may still be running. It gets what remains of the same
    // deadline, and only a process that ended within it has its exit code passed on.
    if (!tool_wait::WaitOrLeave(runner, *ch, tool_wait::Remaining(deadline))) {
        QMLOG_ERROR(L"7z.exe 超过{}毫秒未结束，不再等待", tool_wait::ImageToolLimitMs());
        return kStillRunning;
    }
    return static_cast<uint32_t>(ch->GetExitCode());
}

uint32_t Extract(std::wstring_view archive, std::wstring_view outFolder, const ProgressCallback& progress) {
    return Extract(archive, outFolder, std::wstring_view{}, progress);
}

bool ParseProgress(std::string_view piece, const ProgressCallback& progress) {
    if (IsAllOk(piece))
        return progress ? progress(100) : true;
    const size_t pct = piece.find('%');
    // A percentage is taken from the three characters before the sign, so one that starts the
    // piece with fewer, such as "45%", is passed over and the reading goes on.
    if (pct == std::string_view::npos || pct < 3)
        return true;
    if (!progress)
        return true;
    // In " 45%" the sign is at 3, so the start is 0, moves past the space to 1 and leaves "45". In
    // "100%" the start stays at 0 and gives 100. In "  7%" one space remains, which strtoll skips.
    size_t from = pct - 3;
    if (piece[from] == ' ')
        ++from;
    // The piece ends at the '%' at the latest, so the number stops there.
    const std::string digits(piece.substr(from, pct - from));
    const char* begin = digits.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    // Text without a number, as in "abc%", leaves the end pointer at the beginning. Such a piece,
    // or a number outside 32 bits, is not reported and does not stop the reading.
    if (end == begin || errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        return true;
    }
    return progress(static_cast<int32_t>(value));
}

bool IsAllOk(std::string_view piece) {
    return piece.find(kAllOk) != std::string_view::npos;
}

}  // namespace SevenZip

void RunOnUiThreadWithText(HWND wnd, const std::string& text,
                           std::function<void(const std::string&)> callback) {
    if (!::IsWindow(wnd)) {
        // Nobody would free the record.
        std::wstring wide;
        Acsi2WideByte(text, wide);
        QMLOG_ERROR(L"RunOnUiThreadWithText: no window for \"{}\"", wide);
        return;
    }
    // Text and callable are captured by value, so the queued call holds nothing that belongs to
    // the caller's stack. An empty callable is accepted and does nothing.
    const WPARAM id = QueueUiCall(wnd, UM_RUN_ON_UI_TEXT, [text = std::string(text.c_str()), callback] {
        if (callback)
            callback(text);
    });
    ::SendMessageW(wnd, UM_RUN_ON_UI_TEXT, id, 0);
    // Still queued: the window did not take it.
    WithdrawUiCall(id);
}
