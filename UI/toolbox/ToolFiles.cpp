#include "UI/toolbox/ToolFiles.h"

#include "Share/Win32Helpers.h"
#include "Share/WinApi.h"
#include <shellapi.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "Share/CodePage.h"
#include "Share/RandomText.h"
#include "Share/RegKeyHelper.h"
#include "Utility/FileOperations.h"
#include "log/QMLog.h"

namespace toolbox_files {

namespace {

std::atomic<IToolFileTrust*> g_trust{nullptr};

// The toolbox folder's access list, given when it is created: Administrators
// and SYSTEM full, Users read and run (an installer may run under the user's
// own token), inherited by files and folders; not inherited from above.
constexpr wchar_t kFolderAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// Rights that change a file or folder, its contents or who may use it.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                      FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Identity of a folder: its volume, file index and creation time (a file
// system may give a new folder the index of a removed one).
struct FolderId {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    DWORD createdHigh = 0;
    DWORD createdLow = 0;
    bool operator==(const FolderId&) const = default;
};

std::mutex g_folderLock;
// The folder this process created, while it is the one at the path.
std::wstring g_madePath;
std::optional<FolderId> g_madeId;

// The identity of a real folder at the path; nothing for a missing path, a
// file, or a reparse point (junction, symbolic link), which is not followed.
std::optional<FolderId> RealFolderAt(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::nullopt;
    handles::UniqueHandle folder(::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder)
        return std::nullopt;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !::GetFileInformationByHandle(folder.get(), &info))
        return std::nullopt;
    return FolderId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                    info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime};
}

// Creates the folder with the toolbox's access list; false when it could
// not be created (ERROR_ALREADY_EXISTS when something is at the path).
bool CreateProtectedFolder(const std::wstring& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderAccess, SDDL_REVISION_1, &sd,
                                                                nullptr)) {
        QMLOG_ERROR(L"cannot build the toolbox folder's access list: {}", ::GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
    const BOOL made = ::CreateDirectoryW(path.c_str(), &attributes);
    const DWORD error = ::GetLastError();
    ::LocalFree(sd);
    ::SetLastError(error);
    return made != FALSE;
}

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

bool OnlyAdministratorsMayChange(const std::wstring& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, &dacl, nullptr, &sd);
    if (rc != ERROR_SUCCESS) {
        QMLOG_WARN(L"cannot read the access list of {}: {}", path, rc);
        return false;
    }
    bool onlyAdministrators = dacl != nullptr;
    for (DWORD i = 0; onlyAdministrators && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) {
            onlyAdministrators = false;
            break;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;  // denials, and entries only for what is made inside
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        auto* sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & kChangeRights) && !::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) &&
            !::IsWellKnownSid(sid, WinLocalSystemSid))
            onlyAdministrators = false;
    }
    ::LocalFree(sd);
    return onlyAdministrators;
}

bool IsTrusted(const std::wstring& path) {
    if (IToolFileTrust* trust = g_trust.load())
        return trust->IsTrusted(path);
    return IsOwnedByAdministratorsOrSystem(path) && OnlyAdministratorsMayChange(path);
}

bool PrepareToolFolder() {
    const std::wstring folder = GetToolFolder();
    if (folder.empty()) {
        QMLOG_ERROR(L"no program data folder for the toolbox");
        return false;
    }
    std::lock_guard<std::mutex> guard(g_folderLock);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (CreateProtectedFolder(folder)) {
            g_madePath = folder;
            g_madeId = RealFolderAt(folder);
            return g_madeId.has_value();
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            QMLOG_ERROR(L"cannot create the toolbox folder {}: {}", folder, error);
            return false;
        }
        // A junction or link there could send the tools anywhere: refused,
        // and left as it is.
        const DWORD attributes = ::GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            QMLOG_ERROR(L"toolbox folder {} is a reparse point: refused", folder);
            return false;
        }
        const std::optional<FolderId> id = RealFolderAt(folder);
        if (!id && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            QMLOG_ERROR(L"toolbox folder {} cannot be examined: refused", folder);
            return false;
        }
        if (id && ((g_madeId && g_madePath == folder && *g_madeId == *id) || IsTrusted(folder)))
            return true;
        // Another's folder (or a file): what it holds is never used. Set
        // aside, not deleted: deleting could follow links inside it.
        const std::wstring aside = folder + L".set-aside-" + RandomString(8);
        QMLOG_WARN(L"toolbox folder {} is {}: set aside as {}", folder, id ? L"not protected" : L"no folder",
                   aside);
        if (!::MoveFileExW(folder.c_str(), aside.c_str(), 0)) {
            QMLOG_ERROR(L"cannot set aside {}: {}", folder, ::GetLastError());
            return false;
        }
    }
    return false;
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
        win32_helpers::ShellOpen(nullptr, path);
        return;
    }
    if (!IsTrusted(path))
        return;
    handles::UniqueHandle hold = HoldForRun(path);
    if (!hold)
        return;
    win32_helpers::ShellOpen(nullptr, path);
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
