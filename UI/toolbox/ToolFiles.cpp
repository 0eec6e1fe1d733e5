#include "UI/toolbox/ToolFiles.h"

#include "Share/WinApi.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "Share/CodePage.h"
#include "Share/CommandLineArgs.h"
#include "Share/RandomText.h"
#include "Share/RegKeyHelper.h"
#include "Share/UserProcess.h"
#include "Share/Win32Helpers.h"
#include "Utility/FileOperations.h"
#include "Utility/Processes.h"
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

struct MadeFolder {
    std::wstring path;
    FolderId id;
};
std::mutex g_folderLock;
// The folders this process created, each while it is the one at its path.
std::vector<MadeFolder> g_made;

// Opens the folder itself, never what a reparse point at its place leads to,
// with the rights to read its attributes and security. Others may read and
// write in it but neither rename nor delete it while this handle is open.
handles::UniqueHandle OpenFolder(const std::wstring& path) {
    return handles::UniqueHandle(::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::optional<DWORD> AttributesOf(HANDLE object) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(object, FileAttributeTagInfo, &tag, sizeof tag))
        return std::nullopt;
    return tag.FileAttributes;
}

std::optional<FolderId> IdOf(HANDLE object) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(object, &info))
        return std::nullopt;
    return FolderId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                    info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime};
}

// The path the system gives the open file or folder (links resolved), without
// the "\\?\" in front; empty when it cannot be had.
std::wstring FinalPathOf(HANDLE object) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(object, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            std::wstring path(buffer.data(), n);
            if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
                return L"\\\\" + path.substr(8);
            if (path.rfind(L"\\\\?\\", 0) == 0)
                return path.substr(4);
            return path;
        }
        buffer.resize(n);
    }
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    return folder + L"\\" + name;
}

enum class FolderState { kSound, kLink, kNotFolder, kForeign, kUnreadable };

const wchar_t* StateText(FolderState state) {
    switch (state) {
        case FolderState::kSound:
            return L"sound";
        case FolderState::kLink:
            return L"a reparse point or reached through one";
        case FolderState::kNotFolder:
            return L"no folder";
        case FolderState::kForeign:
            return L"not protected";
        case FolderState::kUnreadable:
            break;
    }
    return L"unreadable";
}

// What the open folder is, read from its handle alone. Call with
// g_folderLock held.
FolderState CheckFolder(HANDLE folder, const std::wstring& path) {
    const std::optional<DWORD> attributes = AttributesOf(folder);
    if (!attributes)
        return FolderState::kUnreadable;
    if (*attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return FolderState::kLink;
    if (!(*attributes & FILE_ATTRIBUTE_DIRECTORY))
        return FolderState::kNotFolder;
    const std::optional<FolderId> id = IdOf(folder);
    if (!id)
        return FolderState::kUnreadable;
    // Reached through a link further up, the folder is somewhere else.
    if (!SamePath(FinalPathOf(folder), path))
        return FolderState::kLink;
    for (const MadeFolder& made : g_made)
        if (SamePath(made.path, path) && made.id == *id)
            return FolderState::kSound;
    if (IsTrusted(folder, path))
        return FolderState::kSound;
    return FolderState::kForeign;
}

// The SID of an allow entry of any kind, checked to lie inside the entry;
// null for an entry that is no allow entry or does not hold a whole SID.
const SID* AllowedSid(const ACE_HEADER* header) {
    const auto* start = reinterpret_cast<const BYTE*>(header);
    const BYTE* sid = nullptr;
    switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
            sid =
                reinterpret_cast<const BYTE*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->SidStart);
            break;
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
            const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(header);
            sid = reinterpret_cast<const BYTE*>(&ace->ObjectType);
            if (ace->Flags & ACE_OBJECT_TYPE_PRESENT)
                sid += sizeof(GUID);
            if (ace->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT)
                sid += sizeof(GUID);
            break;
        }
        default:
            return nullptr;
    }
    const size_t room = header->AceSize;
    const size_t at = static_cast<size_t>(sid - start);
    // The fixed part of a SID (revision, count, authority) first, then its
    // sub-authorities.
    if (at + 8 > room)
        return nullptr;
    const size_t length = 8 + 4 * static_cast<size_t>(sid[1]);
    if (at + length > room)
        return nullptr;
    return reinterpret_cast<const SID*>(sid);
}

bool IsAdministratorsOrSystem(const SID* sid) {
    auto* s = const_cast<SID*>(sid);
    return ::IsWellKnownSid(s, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(s, WinLocalSystemSid);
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

// Starts the held program file itself (no verb of any class key, no search):
// its own path as the application, in its folder.
handles::UniqueHandle StartHeldProgram(const std::wstring& path, const std::wstring& folder,
                                       const std::wstring& arguments) {
    std::wstring line = command_line::Quote(path);
    if (!arguments.empty())
        line += L" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                          &pi)) {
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

void SetTrust(IToolFileTrust* trust) {
    g_trust = trust;
}

bool IsOwnedByAdministratorsOrSystem(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = ::GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, &sd);
    if (rc != ERROR_SUCCESS) {
        QMLOG_WARN(L"cannot read the owner of a toolbox file: {}", rc);
        return false;
    }
    const bool trusted = owner && (::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                   ::IsWellKnownSid(owner, WinLocalSystemSid));
    ::LocalFree(sd);
    return trusted;
}

bool AclLetsOnlyAdministratorsChange(const ACL* dacl) {
    if (!dacl)
        return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(const_cast<ACL*>(dacl), i, &entry))
            return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        switch (header->AceType) {
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_OBJECT_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
                continue;  // denials take rights away
            case ACCESS_ALLOWED_ACE_TYPE:
            case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
                break;
            default:
                return false;  // a kind that has no place in an access list
        }
        // Every allow entry has its mask right after its header.
        const ACCESS_MASK mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->Mask;
        if (!(mask & kChangeRights))
            continue;
        const SID* sid = AllowedSid(header);
        if (!sid || !IsAdministratorsOrSystem(sid))
            return false;
    }
    return true;
}

bool OnlyAdministratorsMayChange(HANDLE object) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = ::GetSecurityInfo(object, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       &dacl, nullptr, &sd);
    if (rc != ERROR_SUCCESS) {
        QMLOG_WARN(L"cannot read the access list of a toolbox file: {}", rc);
        return false;
    }
    const bool onlyAdministrators = AclLetsOnlyAdministratorsChange(dacl);
    ::LocalFree(sd);
    return onlyAdministrators;
}

bool IsTrusted(HANDLE object, const std::wstring& path) {
    if (IToolFileTrust* trust = g_trust.load())
        return trust->IsTrusted(object, path);
    return IsOwnedByAdministratorsOrSystem(object) && OnlyAdministratorsMayChange(object);
}

DWORD CreateProtectedFolder(const std::wstring& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderAccess, SDDL_REVISION_1, &sd,
                                                                nullptr)) {
        const DWORD error = ::GetLastError();
        QMLOG_ERROR(L"cannot build the toolbox folder's access list: {}", error);
        return error ? error : ERROR_INVALID_SECURITY_DESCR;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
    const int rc = ::SHCreateDirectoryExW(nullptr, path.c_str(), &attributes);
    ::LocalFree(sd);
    if (rc == ERROR_FILE_EXISTS)
        return ERROR_ALREADY_EXISTS;
    return static_cast<DWORD>(rc);
}

ToolFolder OpenToolFolder(FolderUse use) {
    const std::wstring path = GetToolFolder();
    if (path.empty()) {
        QMLOG_ERROR(L"no program data folder for the toolbox");
        return {};
    }
    return OpenProtectedFolder(path, use);
}

ToolFolder OpenProtectedFolder(const std::wstring& path, FolderUse use) {
    std::lock_guard<std::mutex> guard(g_folderLock);
    if (use == FolderUse::kExisting) {
        handles::UniqueHandle folder = OpenFolder(path);
        if (!folder || CheckFolder(folder.get(), path) != FolderState::kSound)
            return {};
        return ToolFolder(std::move(folder), path);
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD created = CreateProtectedFolder(path);
        if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS) {
            QMLOG_ERROR(L"cannot create the toolbox folder {}: {}", path, created);
            return {};
        }
        handles::UniqueHandle folder = OpenFolder(path);
        if (!folder) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                continue;  // gone again meanwhile: made anew
            QMLOG_ERROR(L"cannot open the toolbox folder {}: {}", path, error);
            return {};
        }
        if (created == ERROR_SUCCESS) {
            std::erase_if(g_made, [&](const MadeFolder& made) { return SamePath(made.path, path); });
            if (const std::optional<FolderId> id = IdOf(folder.get()))
                g_made.push_back({path, *id});
        }
        const FolderState state = CheckFolder(folder.get(), path);
        if (state == FolderState::kSound)
            return ToolFolder(std::move(folder), path);
        if (state == FolderState::kLink || state == FolderState::kUnreadable) {
            // A junction or link could send the tools anywhere: refused, and
            // left as it is.
            QMLOG_ERROR(L"toolbox folder {} is {}: refused", path, StateText(state));
            return {};
        }
        // Another's folder (or a file): what it holds is never used. Set
        // aside, not deleted: deleting could follow links inside it.
        folder.reset();
        const std::wstring aside = path + L".set-aside-" + RandomString(8);
        QMLOG_WARN(L"toolbox folder {} is {}: set aside as {}", path, StateText(state), aside);
        if (!::MoveFileExW(path.c_str(), aside.c_str(), 0)) {
            QMLOG_ERROR(L"cannot set aside {}: {}", path, ::GetLastError());
            return {};
        }
    }
    return {};
}

bool IsSoundToolFile(const ToolFolder& folder, const std::wstring& name, HANDLE file) {
    if (!folder || !file || file == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring path = Join(folder.Path(), name);
    const std::optional<DWORD> attributes = AttributesOf(file);
    if (!attributes || (*attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        QMLOG_WARN(L"toolbox file {} is no plain file: refused", path);
        return false;
    }
    // The file the handle holds is the one in the held folder under this name.
    const std::wstring folderPath = FinalPathOf(folder.Handle());
    const std::wstring filePath = FinalPathOf(file);
    if (folderPath.empty() || !SamePath(filePath, Join(folderPath, name))) {
        QMLOG_WARN(L"toolbox file {} is {}: refused", path, filePath.empty() ? L"(unknown)" : filePath);
        return false;
    }
    if (!IsTrusted(file, path)) {
        QMLOG_WARN(L"toolbox file {} may be changed by others: refused", path);
        return false;
    }
    return true;
}

handles::UniqueHandle OpenToolFile(const ToolFolder& folder, const std::wstring& name) {
    if (!folder)
        return {};
    const std::wstring path = Join(folder.Path(), name);
    handles::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            QMLOG_WARN(L"cannot hold toolbox file {}: {}", path, error);
        return {};
    }
    if (!IsSoundToolFile(folder, name, file.get()))
        return {};
    return file;
}

handles::UniqueHandle StartToolFile(const ToolFolder& folder, const std::wstring& name,
                                    handles::UniqueHandle file, ToolStart how,
                                    const std::wstring& arguments) {
    if (!folder)
        return {};
    {
        std::lock_guard<std::mutex> guard(g_folderLock);
        const FolderState state = CheckFolder(folder.Handle(), folder.Path());
        if (state != FolderState::kSound) {
            QMLOG_ERROR(L"toolbox folder {} is {}: nothing started", folder.Path(), StateText(state));
            return {};
        }
    }
    if (!file)
        file = OpenToolFile(folder, name);
    else if (!IsSoundToolFile(folder, name, file.get()))
        file.reset();
    if (!file)
        return {};
    // Both stay held until the program has started: nobody can rename the
    // folder or change, rename or delete the file meanwhile.
    const std::wstring path = Join(folder.Path(), name);
    if (how == ToolStart::kInstaller) {
        handles::UniqueHandle process(
            Utility::RunAsActiveConsoleUser(command_line::Quote(path), false, true, 0));
        if (!process)
            QMLOG_ERROR(L"cannot start the installer {}: {}", path, ::GetLastError());
        return process;
    }
    return StartHeldProgram(path, folder.Path(), arguments);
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
        StartToolFile(folder, GetToolFileName(tool.click_url), {}, ToolStart::kProgram);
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

void DropUnsoundFile(const ToolFolder& folder, const std::wstring& name) {
    if (!folder)
        return;
    const std::wstring path = Join(folder.Path(), name);
    // The entry itself (a link as a link), with the right to delete it.
    handles::UniqueHandle file(
        ::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES | DELETE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file || IsSoundToolFile(folder, name, file.get()))
        return;
    QMLOG_WARN(L"toolbox file not administrators' own, removed: {}", path);
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (!::SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose))
        QMLOG_ERROR(L"cannot remove {}: {}", path, ::GetLastError());
}

int64_t HeldFileSize(HANDLE file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size))
        return -1;
    return size.QuadPart;
}

}  // namespace toolbox_files
