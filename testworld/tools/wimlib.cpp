// Stand-in of wimlib-imagex.exe: "apply <wim> <index> <dir>" records its run
// and prints the three phases of an apply with their percentages, one write
// each, like the real tool's progress lines. A missing image file ends with 18.
#include "ToolCommon.h"

int wmain() {
    const std::vector<std::wstring> args = tools::Arguments();
    tools::Record(L"wimlib-imagex", args);
    if (args.size() < 4 || !tools::EqualsNoCase(args[0], L"apply"))
        return 1;
    if (::GetFileAttributesW(args[1].c_str()) == INVALID_FILE_ATTRIBUTES) {
        tools::WriteOut("ERROR: Failed to open \"" + tools::ToUtf8(args[1]) +
                        "\": No such file or directory\r\n");
        return 18;
    }
    tools::WriteOut("Applying image " + tools::ToUtf8(args[2]) + " from \"" + tools::ToUtf8(args[1]) +
                    "\" to \"" + tools::ToUtf8(args[3]) + "\"\r\n");
    const struct {
        const char* text;
    } kLines[] = {
        {"Creating files: 10 of 20 (50%) done\r"},
        {"Creating files: 20 of 20 (100%) done\r\n"},
        {"Extracting file data: 5 MiB of 10 MiB (50%) done\r"},
        {"Extracting file data: 10 MiB of 10 MiB (100%) done\r\n"},
        {"Applying metadata to files: 20 of 20 (100%) done\r\n"},
    };
    for (const auto& line : kLines) {
        ::Sleep(60);
        tools::WriteOut(line.text);
    }
    ::Sleep(60);
    tools::WriteOut("Done applying WIM image.\r\n");
    return tools::FailCode(L"wimlib-imagex");
}
