#include "UI/toolbox/ToolFiles.h"

#include "Share/WinApi.h"
#include <shellapi.h>

#include <aclapi.h>
#include <shlobj.h>

#include <atomic>

#include "Share/CodePage.h"
#include "Share/RegKeyHelper.h"
#include "Utility/FileOperations.h"
#include "Utility/ShortcutsAndNetwork.h"
#include "log/QMLog.h"

namespace toolbox_files {

namespace {

std::atomic<IToolFileTrust*> g_trust{nullptr};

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

bool ShellOpen(const std::wstring& path) {
    const auto rc = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", path.c_str(), L"", nullptr, SW_SHOWNORMAL));
    if (rc <= 32)
        QMLOG_ERROR(L"ShellExecute open {} failed: {}", path, static_cast<long long>(rc));
    return rc > 32;
}

}  // namespace

const wchar_t* const kUninstallRoots[3] = {
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

void SetTrust(IToolFileTrust* trust) {
    g_trust = trust;
}

bool IsOwnedByAdministratorsOrSystem(const std::wstring& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                             nullptr, nullptr, nullptr, &sd);
    if (rc != ERROR_SUCCESS) {
        QMLOG_WARN(L"cannot read the owner of {}: {}", path, rc);
        return false;
    }
    const bool trusted = owner && (::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                   ::IsWellKnownSid(owner, WinLocalSystemSid));
    ::LocalFree(sd);
    return trusted;
}

bool IsTrusted(const std::wstring& path) {
    if (IToolFileTrust* trust = g_trust.load())
        return trust->IsTrusted(path);
    return IsOwnedByAdministratorsOrSystem(path);
}

bool PrepareToolFolder() {
    const std::wstring folder = GetToolFolder();
    if (!Utility::DirectoryExistsNoRedirect(folder)) {
        const int rc = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS) {
            QMLOG_ERROR(L"cannot create the toolbox folder {}: {}", folder, rc);
            return false;
        }
    }
    return Utility::RestrictToAdminsAndSystem(folder);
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
    const std::wstring path = GetInstalledPath(tool);
    if (path.empty() || !Utility::FileExistsNoRedirect(path))
        return false;
    return tool.click_type != kToolClickPortable || IsTrusted(path);
}

void OpenInstalled(const ToolInfo& tool) {
    const std::wstring path = GetInstalledPath(tool);
    if (path.empty() || !Utility::FileExistsNoRedirect(path))
        return;
    if (tool.click_type != kToolClickPortable) {
        ShellOpen(path);
        return;
    }
    if (!IsTrusted(path))
        return;
    handles::UniqueHandle hold = HoldForRun(path);
    if (!hold)
        return;
    ShellOpen(path);
}

handles::UniqueHandle HoldForRun(const std::wstring& path) {
    handles::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        QMLOG_WARN(L"cannot hold {} for running: {}", path, ::GetLastError());
    return file;
}

int64_t HeldFileSize(HANDLE file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size))
        return -1;
    return size.QuadPart;
}

}  // namespace toolbox_files
