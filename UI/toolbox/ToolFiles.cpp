#include "UI/toolbox/ToolFiles.h"

#include "Share/WinApi.h"

#include <thread>
#include <vector>

#include "Share/ChildStart.h"
#include "Share/CodePage.h"
#include "Share/CommandLineArgs.h"
#include "Share/PathUtils.h"
#include "Share/RandomText.h"
#include "Share/RegKeyHelper.h"
#include "Share/UserProcess.h"
#include "Share/Win32Helpers.h"
#include "Utility/FileOperations.h"
#include "Utility/Processes.h"
#include "log/QMLog.h"

namespace toolbox_files {

namespace {

bool HasExeExtension(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return false;
    return _wcsicmp(path.c_str() + dot, L".exe") == 0;
}

// The "DisplayIcon" of the key when it names an existing ".exe"; empty otherwise.
std::wstring DisplayIconOf(const std::wstring& keyPath) {
    if (!RegistryKeyExists(keyPath))
        return {};
    try {
        RegKeyHelper key(keyPath);
        RegValueHelper value = key.GetValue(L"DisplayIcon");
        if (!value.ValueExists())
            return {};
        std::wstring path = value.GetString();
        if (HasExeExtension(path) && Utility::FileExistsNoRedirect(path))
            return path;
    } catch (const std::exception&) {
    }
    return {};
}

// Starts the held program file itself (no verb of any class key, no search):
// its own path as the application, in its folder, with the run's TEMP and
// the system's PATH.
handles::UniqueHandle StartHeldProgram(const std::wstring& path, const std::wstring& folder,
                                       const std::wstring& arguments, const std::wstring& temp) {
    std::wstring line = command_line::Quote(path);
    if (!arguments.empty())
        line += L" " + arguments;
    child_start::Options options;
    options.folder = folder;
    options.temp = temp;
    PROCESS_INFORMATION pi{};
    if (!child_start::Start(path, line, options, pi)) {
        QMLOG_ERROR(L"cannot start {}: {}", path, ::GetLastError());
        return {};
    }
    ::CloseHandle(pi.hThread);
    return handles::UniqueHandle(pi.hProcess);
}

}  // namespace

const wchar_t* const kUninstallRoots[3] = {
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

ToolFolder OpenToolFolder(FolderUse use) {
    const std::wstring path = GetToolFolder();
    if (path.empty()) {
        QMLOG_ERROR(L"no program data folder for the toolbox");
        return {};
    }
    return protected_folder::Open(path, use);
}

bool IsSoundToolFile(const ToolFolder& folder, const std::wstring& name, HANDLE file) {
    return protected_folder::IsSoundFile(folder, name, file);
}

handles::UniqueHandle OpenToolFile(const ToolFolder& folder, const std::wstring& name) {
    return protected_folder::OpenFile(folder, name);
}

RunTemp::RunTemp(RunTemp&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

RunTemp& RunTemp::operator=(RunTemp&& other) noexcept {
    if (this != &other) {
        Remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

RunTemp::~RunTemp() {
    Remove();
}

void RunTemp::Remove() {
    if (path_.empty())
        return;
    if (!protected_folder::RemoveTree(path_).complete)
        QMLOG_ERROR(L"cannot remove all of the run's temporary folder {}", path_);
    path_.clear();
}

void RunTemp::RemoveWhenEnded(HANDLE process) {
    if (path_.empty())
        return;
    HANDLE watched = nullptr;
    if (!process || !::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), &watched,
                                       SYNCHRONIZE, FALSE, 0)) {
        Remove();
        return;
    }
    std::thread([watched, temp = std::move(*this)]() mutable {
        ::WaitForSingleObject(watched, INFINITE);
        ::CloseHandle(watched);
        temp.Remove();
    }).detach();
}

StartedTool StartToolFile(const ToolFolder& folder, const std::wstring& name, handles::UniqueHandle file,
                          ToolStart how, const std::wstring& arguments) {
    if (!folder)
        return {};
    if (!protected_folder::IsSound(folder)) {
        QMLOG_ERROR(L"folder {} is not sound: nothing started", folder.Path());
        return {};
    }
    if (!file)
        file = OpenToolFile(folder, name);
    else if (!IsSoundToolFile(folder, name, file.get()))
        file.reset();
    if (!file)
        return {};
    // Both stay held until the program has started: nobody can rename the
    // folder or change, rename or delete the file meanwhile.
    const std::wstring path = folder.PathOf(name);
    // The program runs elevated and unpacks into its TEMP: a folder of this
    // run inside the held folder, made now with the folder's access list,
    // never the user's temporary folder.
    StartedTool started;
    const std::wstring temp = JoinPath(folder.Path(), L"temp-" + RandomString(12));
    if (const DWORD made = CreateProtectedFolder(temp); made != ERROR_SUCCESS) {
        QMLOG_ERROR(L"cannot make the temporary folder {} to start {}: {}", temp, path, made);
        return {};
    }
    started.temp = RunTemp(temp);
    if (how == ToolStart::kInstaller) {
        started.process.reset(
            Utility::RunAsActiveConsoleUser(command_line::Quote(path), false, true, 0, temp));
        if (!started.process)
            QMLOG_ERROR(L"cannot start the installer {}: {}", path, ::GetLastError());
    } else {
        started.process = StartHeldProgram(path, folder.Path(), arguments, temp);
    }
    if (!started.process)
        return {};
    return started;
}

std::wstring GetInstalledPath(const ToolInfo& tool) {
    if (tool.click_type == kToolClickPortable)
        return GetToolLocalPath(tool);
    const std::wstring config = Utf8ToWide(tool.config);
    for (const wchar_t* root : kUninstallRoots) {
        const std::wstring key = config.empty() ? std::wstring(root) : std::wstring(root) + L"\\" + config;
        std::wstring path = DisplayIconOf(key);
        if (!path.empty())
            return path;
    }
    return {};
}

bool IsInstalled(const ToolInfo& tool) {
    if (tool.click_type == kToolClickPortable) {
        const ToolFolder folder = OpenToolFolder(FolderUse::kExisting);
        return folder && OpenToolFile(folder, GetToolFileName(tool.click_url));
    }
    const std::wstring path = GetInstalledPath(tool);
    return !path.empty() && Utility::FileExistsNoRedirect(path);
}

void OpenInstalled(const ToolInfo& tool) {
    if (tool.click_type == kToolClickPortable) {
        const ToolFolder folder = OpenToolFolder(FolderUse::kExisting);
        StartedTool started = StartToolFile(folder, GetToolFileName(tool.click_url), {}, ToolStart::kProgram);
        started.temp.RemoveWhenEnded(started.process.get());
        return;
    }
    const std::wstring path = GetInstalledPath(tool);
    if (path.empty() || !Utility::FileExistsNoRedirect(path))
        return;
    // Any unelevated process may write the Uninstall keys (the user's own
    // root above all): what they name is opened by the desktop shell, with
    // the user's rights, asking for more itself when it needs more.
    if (!user_process::OpenAsShellUser(path))
        win32_helpers::TellOpenFailed(nullptr, path);
}

}  // namespace toolbox_files
