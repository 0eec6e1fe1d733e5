// The answer file for Windows Setup and the UTF-8 wrappers it is built on.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BLL/PeRoutines.h"
#include "Share/CodePage.h"
#include "diskbase/DiskBase.h"
#include "log/ExeDirectory.h"

namespace {

// The memory comes from Utf8ToWideAlloc and goes back through free, so it must not be released
// with delete. unique_ptr skips the deleter for a null pointer.
struct FreeDeleter {
    void operator()(wchar_t* p) const { std::free(p); }
};
using WideCopy = std::unique_ptr<wchar_t, FreeDeleter>;

WideCopy Wide(const char* utf8) {
    return WideCopy(diskbase::Utf8ToWideAlloc(utf8));
}

// Wide text into the caller's UTF-8 buffer; bytes written with the terminator, 0 on failure.
int ToUtf8(const wchar_t* wide, char* buffer, DWORD size) {
    const std::string text = WideToUtf8(wide);
    if (size == 0)  // the size asked for, as WideCharToMultiByte answers it
        return static_cast<int>(text.size() + 1);
    // Sizes count UTF-8 bytes, not characters, and the terminator needs one of them. "abc" fits a
    // size of 4 and returns 4; with a size of 3 the test 3 >= 3 fails the call and the buffer is
    // left untouched.
    if (buffer == nullptr || text.size() >= size) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size() + 1);
}

// An index outside 1 to 4 gives null, which WriteAnswerFile rejects before XmlLines would build a
// string from it.
const char* ArchitectureName(int index) {
    switch (index) {
        case 1:
            return "x86";
        case 2:
            return "amd64";
        case 3:
            return "arm";
        case 4:
            return "arm64";
        default:
            return nullptr;
    }
}

// The XML lines, each indented by two spaces a level.
class XmlLines {
public:
    explicit XmlLines(const char* architecture) : architecture_(architecture) {}

    void Line(const std::string& text) { lines_.push_back(std::string(depth_ * 2, ' ') + text); }
    void Open(const std::string& tag, const std::string& attributes = {}) {
        Line("<" + tag + attributes + ">");
        // The depth rises after the opening line and falls before the closing one, so both tags
        // share an indent. A settings tag gets two spaces, its component four and RunSynchronous
        // six.
        ++depth_;
    }
    void Close(const std::string& tag) {
        // depth_ is unsigned, so a Close without its Open would wrap it to a huge indent. The tag
        // is not compared with the opened one; callers must close in reverse order.
        --depth_;
        Line("</" + tag + ">");
    }
    void Leaf(const std::string& tag, const std::string& text) {
        Line("<" + tag + ">" + text + "</" + tag + ">");
    }
    void OpenComponent(const std::string& name) {
        Open("component",
             " name=\"" + name + "\" processorArchitecture=\"" + architecture_ +
                 "\" language=\"neutral\" xmlns:wcm=\"http://schemas.microsoft.com/WMIConfig/2002/State\""
                 " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                 " publicKeyToken=\"31bf3856ad364e35\" versionScope=\"nonSxS\"");
    }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::string architecture_;
    std::vector<std::string> lines_;
    size_t depth_ = 0;
};

// The options are a bit mask, and bits not tested here add nothing. 0x24, for instance, is 0x04
// plus 0x20: a specialize pass with two commands, then an oobeSystem pass that holds just the
// International-Core component.
std::vector<std::string> BuildAnswerXml(const char* architecture, unsigned options) {
    XmlLines xml(architecture);
    xml.Line("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    xml.Open("unattend", " xmlns=\"urn:schemas-microsoft-com:unattend\"");
    if (options & 0x04) {
        xml.Open("settings", " pass=\"specialize\"");
        xml.OpenComponent("Microsoft-Windows-Deployment");
        xml.Open("RunSynchronous");
        const char* const paths[] = {
            "reg add HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\OOBE /v BypassNRO /t REG_DWORD /d 1 "
            "/f",
            "reg add "
            "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel"
            " /v {20D04FE0-3AEA-1069-A2D8-08002B30309D} /t REG_DWORD /d 0 /f"};
        // The commands run by their Order value, counted from 1, so the entries get 1 and 2. The
        // bound is the length of paths and must change with it.
        for (int i = 0; i < 2; ++i) {
            xml.Open("RunSynchronousCommand", " wcm:action=\"add\"");
            xml.Leaf("Order", std::to_string(i + 1));
            xml.Leaf("Path", paths[i]);
            xml.Close("RunSynchronousCommand");
        }
        xml.Close("RunSynchronous");
        xml.Close("component");
        xml.Close("settings");
    }
    // The pass is opened only when at least one component follows, so no empty settings element is
    // written. A new bit for a block below has to join this mask too.
    if (options & (0x08 | 0x20 | 0x40 | 0x80)) {
        xml.Open("settings", " pass=\"oobeSystem\"");
        // Both bits share one Shell-Setup component with the time zone, logon and first command.
        // Only 0x08 adds the OOBE element, so 0x40 by itself leaves it out.
        if (options & (0x08 | 0x40)) {
            xml.OpenComponent("Microsoft-Windows-Shell-Setup");
            xml.Leaf("TimeZone", "China Standard Time");
            xml.Open("AutoLogon");
            xml.Leaf("Enabled", "true");
            xml.Leaf("Username", "Administrator");
            xml.Leaf("LogonCount", "65432");
            xml.Close("AutoLogon");
            xml.Open("FirstLogonCommands");
            xml.Open("SynchronousCommand", " wcm:action=\"add\"");
            xml.Leaf("CommandLine", "C:\\Windows\\Setup\\Scripts\\FirstLogon.cmd");
            xml.Leaf("Order", "1");
            xml.Close("SynchronousCommand");
            xml.Close("FirstLogonCommands");
            if (options & 0x08) {
                xml.Open("OOBE");
                xml.Leaf("SkipMachineOOBE", "true");
                xml.Leaf("SkipUserOOBE", "true");
                xml.Close("OOBE");
            }
            xml.Close("component");
        }
        if (options & 0x20) {
            xml.OpenComponent("Microsoft-Windows-International-Core");
            xml.Leaf("InputLocale", "00000804");
            for (const char* tag : {"SystemLocale", "UserLocale", "UILanguage", "UILanguageFallback"})
                xml.Leaf(tag, "zh-CN");
            xml.Close("component");
        }
        if (options & 0x80) {
            xml.OpenComponent("Microsoft-Windows-SecureStartup-FilterDriver");
            xml.Leaf("PreventDeviceEncryption", "true");
            xml.Close("component");
            xml.OpenComponent("Microsoft-Windows-EnhancedStorage-Adm");
            xml.Leaf("TCGSecurityActivationDisabled", "1");
            xml.Close("component");
        }
        xml.Close("settings");
    }
    xml.Close("unattend");
    return xml.Lines();
}

}  // namespace

int GetTempPathUtf8(char* buffer, DWORD size) {
    wchar_t wide[MAX_PATH + 1];
    if (::GetTempPathW(MAX_PATH + 1, wide) == 0)
        return 0;
    return ToUtf8(wide, buffer, size);
}

int GetModuleDirUtf8(char* buffer, DWORD size) {
    const std::wstring folder = GetExeDirectory().wstring();
    if (folder.empty())
        return 0;
    return ToUtf8(folder.c_str(), buffer, size);
}

int GetTempFileNameUtf8(const char* folder, const char* prefix, char* result) {
    WideCopy wideFolder = Wide(folder);
    WideCopy widePrefix = Wide(prefix);
    if (!wideFolder || !widePrefix)
        return 0;
    wchar_t name[MAX_PATH];
    // With 0 as the unique number Windows picks a free name and creates the empty file at once,
    // which reserves it. Only three characters of the prefix are used, so "QMReNew" contributes
    // "QMR".
    if (::GetTempFileNameW(wideFolder.get(), widePrefix.get(), 0, name) == 0)
        return 0;
    return ToUtf8(name, result, MAX_PATH);
}

std::string WriteAnswerFile(int architecture, unsigned options) {
    const char* name = ArchitectureName(architecture);
    if (!name || options == 0) {
        diskbase::DiskLog("Note: No Windows User Experience options selected");
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return std::string();
    }
    char folder[MAX_PATH] = {};
    // The folder is the temp folder, else the program's own, else the current directory. A failure
    // is logged and the next choice is tried, so this step does not end the call.
    if (GetTempPathUtf8(folder, sizeof(folder)) == 0) {
        diskbase::DiskLog("Could not get temp directory: %s", diskbase::GetLastErrorText());
        if (GetModuleDirUtf8(folder, sizeof(folder)) == 0) {
            diskbase::DiskLog("Could not get application directory: %s", diskbase::GetLastErrorText());
            std::strcpy(folder, ".\\");
        }
    }
    char path[MAX_PATH] = {};
    if (GetTempFileNameUtf8(folder, "QMReNew", path) == 0)
        return std::string();

    WideCopy widePath = Wide(path);
    // The wide name keeps characters that the ANSI code page lacks. Text mode turns each \n
    // written below into \r\n.
    FILE* file = widePath ? _wfopen(widePath.get(), L"wt") : nullptr;
    if (!file) {
        // An empty answer file would be installed as if it were one: leave none.
        const DWORD error = ::GetLastError();
        if (widePath)
            ::DeleteFileW(widePath.get());
        ::SetLastError(error ? error : ERROR_OPEN_FAILED);
        return std::string();
    }
    diskbase::DiskLog("Selected Windows User Experience options:");
    bool written = true;
    // After one failed line written stays false, and the && skips the remaining fprintf calls.
    for (const std::string& line : BuildAnswerXml(name, options))
        written = written && std::fprintf(file, "%s\n", line.c_str()) >= 0;
    // fclose stands first in the expression so that it runs even after a failed line. It also
    // flushes the buffer, so a full disk may show up only here.
    written = (std::fclose(file) == 0) && written;
    if (!written) {
        ::DeleteFileW(widePath.get());
        ::SetLastError(ERROR_WRITE_FAULT);
        return std::string();
    }
    return path;
}

DWORD InstallAnswerFile(char letter, int architecture, unsigned options) {
    const std::string source = WriteAnswerFile(architecture, options);
    if (source.empty()) {
        const DWORD error = ::GetLastError();
        // A 0 would tell the caller that the file was installed, so a failure without a code
        // becomes ERROR_INVALID_PARAMETER.
        return error ? error : ERROR_INVALID_PARAMETER;
    }
    wchar_t panther[32];
    std::swprintf(panther, 32, L"%c:\\Windows\\Panther", letter);
    // This creates the last level only, so the Windows folder must exist already; a Panther folder
    // that is there is accepted.
    if (!::CreateDirectoryW(panther, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS)
            return error;
    }
    const std::wstring target = std::wstring(panther) + L"\\unattend.xml";
    WideCopy wideSource = Wide(source.c_str());
    if (!wideSource)
        return ::GetLastError();
    // TRUE makes the copy fail when the target exists, so an earlier unattend.xml is kept and
    // ERROR_FILE_EXISTS is returned.
    if (!::CopyFileW(wideSource.get(), target.c_str(), TRUE))
        return ::GetLastError();
    ::SetLastError(0);
    return 0;
}
