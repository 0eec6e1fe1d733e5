// Stand-in of a Windows tool that only has to be run: shutdown, bootsect,
// bcdboot, format and wpeutil. It records its arguments, prints a short
// confirmation and ends with 0 (or the code VELMORA_TOOLS_FAIL names). It
// never shuts anything down. The tool's name is its own file name.
// With VELMORA_TOOLS_HOLD naming a file, a run holds after its record until
// that file exists (a minute at most), so that a test can act while the
// program waits for the tool.
#include "ToolCommon.h"

int wmain() {
    std::wstring name = tools::OwnPath();
    name = name.substr(name.find_last_of(L"\\/") + 1);
    name = name.substr(0, name.find_last_of(L'.'));
    tools::Record(name.c_str(), tools::Arguments());
    tools::HoldWhileAsked();
    const int code = tools::FailCode(name.c_str());
    tools::WriteOut(code == 0 ? "The operation completed successfully.\r\n" : "The operation failed.\r\n");
    return code;
}
