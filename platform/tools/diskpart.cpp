// Stand-in of diskpart.exe: prints its prompt, and answers each line it reads
// on standard input, after a short pause, with a line of text and the prompt
// again; "exit" ends it with 0. Every line is recorded. With
// VELMORA_DISKPART_HANG set it reads and records but never answers.
#include <string>

#include "ToolCommon.h"

int wmain() {
    tools::Record(L"diskpart", tools::ArgumentText());
    const bool hang = !tools::EnvText(L"VELMORA_DISKPART_HANG").empty();
    if (!hang)
        tools::WriteOut("\r\nMicrosoft DiskPart\r\n\r\nDiskPart> ");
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
            tools::Record(L"diskpart>", tools::FromUtf8(line));
            if (line == "exit") {
                if (!hang)
                    tools::WriteOut("\r\nLeaving DiskPart...\r\n");
                return 0;
            }
            if (hang)
                continue;
            ::Sleep(100);
            tools::WriteOut("\r\nDiskPart successfully processed the command.\r\n\r\nDiskPart> ");
        }
    }
    return 0;
}
