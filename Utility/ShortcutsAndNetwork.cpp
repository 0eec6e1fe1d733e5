#include "Utility/ShortcutsAndNetwork.h"

#include <algorithm>
#include <future>
#include <vector>

#include "Share/PathUtils.h"
#include "Share/WinApi.h"
#include <aclapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/CommandLineArgs.h"
#include "Share/Win32Helpers.h"
#include "Share/CommandChannel.h"
#include "Share/CommandInteractor.h"
#include "Share/ShellLink.h"
#include "Utility/FileOperations.h"
#include "Utility/Folders.h"
#include "log/QMLog.h"

namespace Utility {

namespace {

// Runs one command line, waits for it and leaves its exit code as the last
// error. False when the tool did not start.
bool RunTool(command_interaction::CommandInteractor& runner, const std::wstring& commandLine, int& exitCode) {
    command_interaction::CommandChannel* channel = runner.Execute(commandLine);
    if (!channel) {
        QMLOG_ERROR(L"cannot start: {}", commandLine);
        return false;
    }
    channel->Wait(INFINITE);
    exitCode = channel->GetExitCode();
    ::SetLastError(static_cast<DWORD>(exitCode));
    return true;
}

// netsh by its full path, quoted: the program runs elevated, and a netsh.exe
// in the folder it was started from would otherwise run in its place.
std::wstring SystemNetsh() {
    return command_line::Quote(SystemFilePath(L"netsh.exe"));
}

}  // namespace

bool CreateShortcut(std::wstring target, std::wstring folder, std::wstring linkName,
                    std::wstring description) {
    if (target.empty() || folder.empty() || linkName.empty() || !::PathIsDirectoryW(folder.c_str()))
        return false;
    std::wstring lower = ToLowerW(linkName);
    std::wstring fileName =
        lower.size() >= 4 && lower.compare(lower.size() - 4, 4, L".lnk") == 0 ? lower : linkName + L".lnk";
    std::wstring linkPath = folder;
    if (linkPath.back() != L'\\')
        linkPath += L'\\';
    linkPath += fileName;

    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
        return false;
    shell_link::LinkSpec spec;
    spec.target = target;
    spec.description = description;
    const bool saved = shell_link::Save(linkPath, spec);
    ::CoUninitialize();
    return saved;
}

PACL BuildAdminsAndSystemAcl() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr, system = nullptr;
    PACL acl = nullptr;
    if (::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                   0, 0, &admins) &&
        ::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system)) {
        EXPLICIT_ACCESS_W ea[2] = {};
        PSID sids[2] = {admins, system};
        for (int i = 0; i < 2; ++i) {
            ea[i].grfAccessPermissions = GENERIC_ALL;
            ea[i].grfAccessMode = SET_ACCESS;
            ea[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
            ea[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
            ea[i].Trustee.TrusteeType = i == 0 ? TRUSTEE_IS_GROUP : TRUSTEE_IS_USER;
            ea[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
        }
        DWORD rc = ::SetEntriesInAclW(2, ea, nullptr, &acl);
        if (rc != ERROR_SUCCESS) {
            QMLOG_ERROR(L"BuildAdminsAndSystemAcl SetEntriesInAcl Error {}", rc);
            acl = nullptr;
        }
    }
    if (admins)
        ::FreeSid(admins);
    if (system)
        ::FreeSid(system);
    return acl;
}

bool RestrictToAdminsAndSystem(const std::wstring& path) {
    PACL acl = BuildAdminsAndSystemAcl();
    if (!acl)
        return false;
    DWORD rc = ::SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, acl, nullptr);
    ::LocalFree(acl);
    if (rc != ERROR_SUCCESS)
        QMLOG_ERROR(L"RestrictToAdminsAndSystem SetNamedSecurityInfo Error {}", rc);
    return rc == ERROR_SUCCESS;
}

bool RestrictToAdminsAndSystem(HANDLE object) {
    PACL acl = BuildAdminsAndSystemAcl();
    if (!acl)
        return false;
    DWORD rc = ::SetSecurityInfo(object, SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, acl, nullptr);
    ::LocalFree(acl);
    if (rc != ERROR_SUCCESS)
        QMLOG_ERROR(L"RestrictToAdminsAndSystem SetSecurityInfo Error {}", rc);
    return rc == ERROR_SUCCESS;
}

namespace {

// The folder's own object again, with the right to change its access list
// (the held handle only reads it).
handles::UniqueHandle WithWriteDac(const protected_folder::HeldFolder& folder) {
    handles::UniqueHandle handle(::ReOpenFile(folder.Handle(), READ_CONTROL | WRITE_DAC,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              FILE_FLAG_BACKUP_SEMANTICS));
    if (!handle)
        QMLOG_ERROR(L"cannot reopen {} to restrict it: {}", folder.Path(), ::GetLastError());
    return handle;
}

// Restricts a profile file netsh wrote: opened as the entry itself (a link
// is not followed) and only when it is a plain file of the held folder.
bool RestrictProfileFile(const protected_folder::HeldFolder& folder, const std::wstring& name) {
    const std::wstring path = folder.PathOf(name);
    handles::UniqueHandle file(::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        QMLOG_ERROR(L"cannot open profile {}: {}", path, ::GetLastError());
        return false;
    }
    if (!protected_folder::IsFileOf(folder, name, file.get()))
        return false;
    return RestrictToAdminsAndSystem(file.get());
}

}  // namespace

bool ExportWifiProfiles(const protected_folder::HeldFolder& folder) {
    if (!folder || !protected_folder::IsSound(folder))
        return false;
    // The profiles carry their keys in clear text: nobody but administrators and
    // SYSTEM may read the folder or what netsh writes into it.
    handles::UniqueHandle dacl = WithWriteDac(folder);
    if (!dacl || !RestrictToAdminsAndSystem(dacl.get()))
        return false;
    command_interaction::CommandInteractor runner;
    int exitCode = -1;
    if (!RunTool(
            runner,
            SystemNetsh() + L" wlan export profile key=clear folder=" + command_line::Quote(folder.Path()),
            exitCode))
        return false;
    std::vector<std::wstring> files;
    EnumFilesRecursive(folder.Path(), files, 1, L"*.xml");
    bool restricted = true;
    for (const std::wstring& f : files) {
        const size_t slash = f.find_last_of(L"\\/");
        if (!RestrictProfileFile(folder, slash == std::wstring::npos ? f : f.substr(slash + 1)))
            restricted = false;
    }
    ::SetLastError(static_cast<DWORD>(exitCode));
    return exitCode == 0 && restricted;
}

namespace {

// The names of the folder's "*.xml" entries, in name order.
std::vector<std::wstring> ProfileNames(const protected_folder::HeldFolder& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry{};
    handles::UniqueFindHandle find(::FindFirstFileW(folder.PathOf(L"*.xml").c_str(), &entry));
    if (!find)
        return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            names.emplace_back(entry.cFileName);
    } while (::FindNextFileW(find.get(), &entry));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

bool ImportWifiProfiles(const protected_folder::HeldFolder& folder) {
    if (!folder || !protected_folder::IsSound(folder))
        return false;
    const std::vector<std::wstring> names = ProfileNames(folder);
    if (names.empty())
        return true;
    const std::wstring netsh = SystemNetsh();
    command_interaction::CommandInteractor runner;
    for (const std::wstring& name : names) {
        const std::wstring file = folder.PathOf(name);
        // Held from here to its removal: netsh reads the very file checked.
        const handles::UniqueHandle held = protected_folder::OpenFileToRemove(folder, name);
        if (!held) {
            QMLOG_WARN(L"Wi-Fi profile not administrators' own, not imported: {}", file);
            protected_folder::DropUnsoundFile(folder, name);
            continue;
        }
        int exitCode = -1;
        if (RunTool(runner, netsh + L" wlan add profile filename=" + command_line::Quote(file), exitCode) &&
            exitCode != 0)
            QMLOG_WARN(L"Wi-Fi profile import failed with {}: {}", exitCode, file);
        // The file holds the key in clear text: it goes whatever the import gave.
        protected_folder::RemoveOpenFile(held.get(), file);
        ::SetLastError(static_cast<DWORD>(exitCode));
    }
    return true;
}

bool ImportWifiBackup(const protected_folder::HeldFolder& product) {
    // Another's backup set aside keeps no keys in the clear.
    protected_folder::TreatAsSecret(L"wifi_backup");
    const protected_folder::HeldFolder backup = protected_folder::ProtectAdministratorsOwn(
        product, L"wifi_backup", protected_folder::Readers::kAdministratorsOnly);
    if (!backup)
        return false;
    return ImportWifiProfiles(backup);
}

bool PingHost(const std::wstring& host) {
    // A quote would end the quoted host and let the rest reach ping as options.
    if (host.empty() || host.find(L'"') != std::wstring::npos)
        return false;
    command_interaction::CommandInteractor runner;
    int exitCode = -1;
    return RunTool(runner, L"ping -n 1 " + command_line::Quote(host), exitCode) && exitCode == 0;
}

bool QueryConnectedToInternet() {
    return win32_helpers::IsNetworkConnectedToInternet();
}

bool IsConnectedToInternet() {
    return std::async(std::launch::async, QueryConnectedToInternet).get();
}

}  // namespace Utility
