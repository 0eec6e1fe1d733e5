// Stand-in of diskpart.exe: prints its banner and prompt, and answers each
// line it reads on standard input, after a short pause, with a line of text
// and the prompt "DISKPART> " again; "exit" ends it. Every line is recorded.
// Like diskpart reading its commands from a pipe, a command that fails only
// prints its error: diskpart goes on, and its exit code at "exit" stays 0
// (VELMORA_TOOLS_FAIL "diskpart=<code>" sets one).
//   VELMORA_DISKPART_FAIL=<command>   the first line that begins with the
//                                     command (case ignored) fails
//   VELMORA_DISKPART_HANG             it reads and records but never answers
#include <string>

#include "ToolCommon.h"

namespace {

const char kPrompt[] = "\r\nDISKPART> ";

bool Fails(const std::wstring& line, std::wstring& failing) {
    if (failing.empty() || !tools::StartsWithNoCase(line, failing))
        return false;
    failing.clear();  // only the first such line
    return true;
}

}  // namespace

int wmain() {
    tools::Record(L"diskpart", tools::Arguments());
    const bool hang = !tools::EnvText(L"VELMORA_DISKPART_HANG").empty();
    std::wstring failing = tools::EnvText(L"VELMORA_DISKPART_FAIL");
    if (!hang)
        tools::WriteOut(std::string("\r\nMicrosoft DiskPart version 10.0.19041.964\r\n") + kPrompt);
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    char buffer[512];
    DWORD got = 0;
    while (::ReadFile(in, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const std::wstring text = tools::FromUtf8(line);
            tools::Record(L"diskpart>", {text});
            if (tools::EqualsNoCase(text, L"exit")) {
                if (!hang)
                    tools::WriteOut("\r\nLeaving DiskPart...\r\n");
                return tools::FailCode(L"diskpart");
            }
            if (hang)
                continue;
            ::Sleep(100);
            if (Fails(text, failing))
                tools::WriteOut(
                    "\r\nDiskPart has encountered an error: The parameter is incorrect.\r\n"
                    "See the System Event Log for more information.\r\n" +
                    std::string(kPrompt));
            else
                tools::WriteOut("\r\nDiskPart successfully processed the command.\r\n" +
                                std::string(kPrompt));
        }
    }
    return tools::FailCode(L"diskpart");
}
