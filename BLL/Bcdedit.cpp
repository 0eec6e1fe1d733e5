/*
 * Runs bcdedit.exe through a CommandInteractor and turns its text output into entry ids and
 * descriptions. The two Get calls switch the WOW64 redirection off, start the tool, wait through
 * WaitBounded and pass what was printed to a Parse function; the deletion takes the same path but
 * reads nothing. The Parse functions work on text alone, so they can be used without starting the
 * tool.
 */
#include "BLL/Bcdedit.h"

#include <algorithm>

#include "Share/CodePage.h"
#include "Share/CommandInteractor.h"
#include "Share/PathUtils.h"
#include "Share/Wow64Redirection.h"
#include "log/QMLog.h"

namespace Bcdedit {

namespace {

// The system folder's path is plain ASCII: its wide text narrowed as it is.
std::string ToolPath() {
    return WideToAnsi(SystemFilePath(L"bcdedit.exe"));
}

// The views point into `text` and must not outlive it. Only the LF is cut off, so a CR stays at
// the end of its line: "a\r\n\r\nb" gives "a\r", "\r" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Everything from the first "{" up to the first "}" after it; empty without "{".
std::string IdOf(std::string_view line) {
    const size_t open = line.find('{');
    if (open == std::string_view::npos)
        return std::string();
    const size_t close = line.find('}', open);
    // Without a "}" the rest of the line is taken, a trailing CR included; otherwise the + 1 keeps
    // the closing brace.
    return std::string(
        line.substr(open, close == std::string_view::npos ? std::string_view::npos : close - open + 1));
}

// Waits until `ready` answers true, at most kRunLimitMs, asking `stop` every
// 50 ms. False when the limit passed or `stop` ended the wait.
bool WaitBounded(const std::function<bool(DWORD)>& ready, const Stop& stop) {
    const ULONGLONG deadline = ::GetTickCount64() + kRunLimitMs;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        // `stop` is asked before `ready`, so a stop wins even when the tool has already finished.
        if (stop && stop())
            return false;
        if (now >= deadline) {
            QMLOG_ERROR(L"bcdedit {}毫秒内未结束", kRunLimitMs);
            return false;
        }
        // The last slice is cut to the time left: with 20 ms to go it waits 20, not 50.
        if (ready(static_cast<DWORD>(std::min<ULONGLONG>(50, deadline - now))))
            return true;
    }
}

}  // namespace

std::vector<std::string> ParseDisplayOrder(std::string_view output) {
    std::vector<std::string> ids;
    const std::vector<std::string_view> lines = SplitLines(output);
    size_t i = 0;
    while (i < lines.size() && lines[i].substr(0, 12) != "displayorder")
        ++i;
    if (i == lines.size())
        return ids;
    ids.push_back(IdOf(lines[i]));
    for (++i; i < lines.size(); ++i) {
        // Further ids stand on indented lines; the blank line after the block is "\r" or empty and
        // ends it.
        if (lines[i].empty() || lines[i][0] != ' ')
            break;
        ids.push_back(IdOf(lines[i]));
    }
    return ids;
}

std::string ParseDescription(std::string_view output) {
    std::string description;
    for (std::string_view line : SplitLines(output)) {
        if (line.substr(0, 11) != "description")
            continue;
        // The value starts at column 24. A later match overwrites an earlier one, even with an
        // empty value.
        description = line.size() > 24 ? std::string(line.substr(24)) : std::string();
    }
    if (!description.empty() && description.back() == '\r')
        description.pop_back();
    return description;
}

std::vector<std::string> GetDisplayOrder(const Stop& stop) {
    // In a 32-bit process on 64-bit Windows, System32 would otherwise lead to SysWOW64.
    ScopedWow64RedirectionOff redirection;
    command_interaction::CommandInteractor runner;
    const std::string tool = ToolPath();
    command_interaction::CommandChannel* channel = runner.Execute(std::string_view(tool));
    if (!channel)
        return {};
    // Bare bcdedit answers at once; what has arrived 50 ms after its first
    // bytes is the whole listing.
    if (!WaitBounded([channel](DWORD ms) { return channel->WaitForOutput(ms) || channel->IsExited(); }, stop))
        return {};
    return ParseDisplayOrder(channel->ReadOutputAfter(50));
}

std::string GetDescription(const std::string& id, const Stop& stop) {
    ScopedWow64RedirectionOff redirection;
    command_interaction::CommandInteractor runner;
    command_interaction::CommandChannel* channel =
        runner.Execute(std::string_view(ToolPath()), std::vector<std::string>{"/enum", id});
    if (!channel)
        return std::string();
    // Waits for the end of the process, not for its first output, so that the text is complete
    // when it is read.
    if (!WaitBounded([channel](DWORD ms) { return channel->Wait(ms); }, stop))
        return std::string();
    return ParseDescription(channel->ReadOutput());
}

// A failed start, a timeout and a stop all look the same to the caller as a finished run.
void DeleteEntry(const std::string& id, const Stop& stop) {
    ScopedWow64RedirectionOff redirection;
    command_interaction::CommandInteractor runner;
    command_interaction::CommandChannel* channel =
        runner.Execute(std::string_view(ToolPath()), std::vector<std::string>{"/delete", id});
    if (channel)
        WaitBounded([channel](DWORD ms) { return channel->Wait(ms); }, stop);
}

}  // namespace Bcdedit
