/*
 * Answers questions about the running Windows from the registry, kernel32's version resource and
 * the process token, and carries out small per-user or session actions. Most functions stand alone
 * and open their own key or token for the length of one call. The exceptions build on each other:
 * the D3DCompiler test needs the kernel32 version, which joins the file's version resource with
 * the registry's UBR, and the shortcut maker first builds the link's folder. The one state kept
 * between calls is that kernel32 version, computed once.
 */
#include "Utility/SystemHelpers.h"

#include <mutex>
#include <vector>

#include <shlobj.h>
#include <shlwapi.h>

#include "Share/Handles.h"
#include "Share/ShellLink.h"

namespace Utility {

namespace {

const wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Type and size are both checked, so a string value that happens to fit in four bytes is refused.
// On false `value` may already be overwritten, so use it only after true.
bool ReadDword(HKEY key, const wchar_t* name, DWORD& value) {
    DWORD type = 0, size = sizeof value;
    return ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof value;
}

}  // namespace

int ArchKindOf(WORD a) {
    switch (a) {
        case PROCESSOR_ARCHITECTURE_INTEL:
            return 0;
        case PROCESSOR_ARCHITECTURE_AMD64:
            return 1;
        case 12:  // PROCESSOR_ARCHITECTURE_ARM64
            return 3;
        default:
            return 4;
    }
}

// The native query matters for a 32-bit process on 64-bit Windows: GetSystemInfo would report x86
// there and give 0, while this gives 1 on an x64 machine.
int GetNativeArchKind() {
    SYSTEM_INFO si{};
    ::GetNativeSystemInfo(&si);
    return ArchKindOf(si.wProcessorArchitecture);
}

bool IsWindows10OrLaterByRegistry() {
    handles::UniqueHKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    DWORD major = 0;
    // Read first because Windows 10 and later still hold "6.3" in the CurrentVersion string; the
    // text below decides only where this number is absent.
    if (ReadDword(key.get(), L"CurrentMajorVersionNumber", major))
        return major >= 10;
    wchar_t text[32] = {};
    // One character is held back (62 of 64 bytes), so the zeroed last element ends the text even
    // when the stored string has no terminator.
    DWORD size = sizeof text - sizeof(wchar_t);
    if (::RegQueryValueExW(key.get(), L"CurrentVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                           &size) != ERROR_SUCCESS)
        return false;
    return ::_wtof(text) >= 10.0;
}

bool HasD3DCompilerDll() {
    // Tries D3DCompiler_30.dll to D3DCompiler_99.dll and stops at the first that loads. Loading,
    // unlike a file test, also shows that the DLL suits this process's bitness.
    for (int n = 30; n <= 99; ++n) {
        std::wstring name = L"D3DCompiler_" + std::to_wstring(n) + L".dll";
        if (handles::UniqueModule(::LoadLibraryW(name.c_str())))
            return true;
    }
    return false;
}

bool IsD3DCompilerUsable() {
    if (!HasD3DCompilerDll())
        return false;
    FileVersion v = GetKernel32Version();
    // Major and build are tested separately: 10.0.19041 passes, 10.0.17763 does not.
    return v.major >= 10 && v.build >= 18362;
}

FileVersion QueryFileVersion(const std::wstring& file) {
    FileVersion v;
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (!size)
        return v;
    std::vector<BYTE> data(size);
    if (!::GetFileVersionInfoW(file.c_str(), 0, size, data.data()))
        return v;
    // `info` points into `data`, so the numbers are copied out before the buffer goes. Each DWORD
    // packs two parts: 0x000A0000 gives 10 and 0, 0x4A610001 gives build 19041 and revision 1.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info)
        return v;
    v.major = HIWORD(info->dwFileVersionMS);
    v.minor = LOWORD(info->dwFileVersionMS);
    v.build = HIWORD(info->dwFileVersionLS);
    v.revision = LOWORD(info->dwFileVersionLS);
    return v;
}

FileVersion ApplyUpdateRevision(FileVersion file, bool hasUbr, DWORD ubr) {
    // With file 10.0.19041.1 and UBR 3000 the revision becomes 3000; a UBR of 0, or one not read,
    // leaves it at 1.
    if (file.major >= 10 && hasUbr && ubr > file.revision)
        file.revision = ubr;
    return file;
}

FileVersion GetKernel32Version() {
    static std::once_flag once;
    static FileVersion cached;
    // Concurrent first callers wait here until `cached` is filled, and it is not written again. A
    // failed query is kept too: its major 0 skips the registry and later calls get the same zeros.
    std::call_once(once, [] {
        FileVersion v = QueryFileVersion(L"kernel32");
        if (v.major > 9) {
            handles::UniqueHKey key;
            DWORD ubr = 0;
            bool hasUbr = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, KEY_READ, key.put()) ==
                              ERROR_SUCCESS &&
                          ReadDword(key.get(), L"UBR", ubr);
            v = ApplyUpdateRevision(v, hasUbr, ubr);
        }
        cached = v;
    });
    return cached;
}

std::wstring RemoveFileSpec(const std::wstring& path) {
    // A root such as "C:\" has nothing to remove, and a path of MAX_PATH characters or more would
    // not fit the buffer; both come back unchanged.
    if (path.size() <= 3 || path.size() >= MAX_PATH)
        return path;
    wchar_t buf[MAX_PATH] = {};
    // copy writes no terminator; the zeroed buffer supplies it, since at most 259 of its 260
    // characters are filled.
    path.copy(buf, path.size());
    ::PathRemoveFileSpecW(buf);
    return buf;
}

bool CreateDirectoryTree(const std::wstring& folder) {
    // Creates each parent before its child: for "C:\a\b" the loop handles "C:\" and "C:\a\", and
    // the step after it handles the last part, which has no separator behind it.
    for (size_t i = 0; i < folder.size(); ++i) {
        if (folder[i] != L'\\' && folder[i] != L'/')
            continue;
        std::wstring part = folder.substr(0, i + 1);
        if (!::PathFileExistsW(part.c_str()))
            ::CreateDirectoryW(part.c_str(), nullptr);
    }
    if (!::PathFileExistsW(folder.c_str()))
        ::CreateDirectoryW(folder.c_str(), nullptr);
    // Single creation results are ignored; this final test decides, so a folder that someone else
    // made meanwhile still counts.
    return ::PathFileExistsW(folder.c_str()) == TRUE;
}

bool CreateShortcutEx(const std::wstring& linkPath, const std::wstring& target, const std::wstring& arguments,
                      const std::wstring& description, const std::wstring& iconPath, unsigned iconIndex) {
    std::wstring folder = RemoveFileSpec(linkPath);
    if (!::PathFileExistsW(folder.c_str()))
        CreateDirectoryTree(folder);
    if (!::PathFileExistsW(folder.c_str()))
        return false;
    shell_link::LinkSpec spec;
    spec.target = target;
    // The link starts its program in the link's own folder, not in the target's.
    spec.workingDirectory = folder;
    spec.arguments = arguments;
    spec.description = description;
    spec.iconPath = iconPath;
    spec.iconIndex = static_cast<int>(iconIndex);
    return shell_link::Save(linkPath, spec);
}

bool SetRunAtStartup(bool add, const std::wstring& valueName, const std::wstring& command) {
    // An empty name would address the key's default value.
    if (valueName.empty())
        return false;
    handles::UniqueHKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS)
        return false;
    if (add)
        return ::RegSetValueExW(key.get(), valueName.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(command.c_str()),
                                static_cast<DWORD>(command.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
    return ::RegDeleteValueW(key.get(), valueName.c_str()) == ERROR_SUCCESS;
}

bool IsRunAtStartup(const std::wstring& valueName) {
    handles::UniqueHKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    BYTE data[1024];
    DWORD size = sizeof data;
    return ::RegQueryValueExW(key.get(), valueName.c_str(), nullptr, nullptr, data, &size) == ERROR_SUCCESS;
}

bool EnablePrivilege(const wchar_t* privilegeName) {
    handles::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put()))
        return false;
    TOKEN_PRIVILEGES tp{};
    // The privilege's LUID is looked up by name because such ids hold only for the running system.
    if (!::LookupPrivilegeValueW(nullptr, privilegeName, &tp.Privileges[0].Luid))
        return false;
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    return ::AdjustTokenPrivileges(token.get(), FALSE, &tp, sizeof tp, nullptr, nullptr) != FALSE;
}

bool ExitSystem(int mode, bool force, const std::function<BOOL(UINT, DWORD)>& exitWindows) {
    static const UINT kModes[] = {EWX_LOGOFF, EWX_SHUTDOWN, EWX_REBOOT};
    // Keeps the index inside kModes, whose order is the meaning of `mode`.
    if (mode < 0 || mode > 2)
        return false;
    // The result is not needed: logging off takes no privilege, and a shutdown without it fails in
    // the call below. Mode 2 without force passes EWX_REBOOT | EWX_FORCEIFHUNG, 0x12.
    EnablePrivilege(SE_SHUTDOWN_NAME);
    return exitWindows(kModes[mode] | (force ? EWX_FORCE : EWX_FORCEIFHUNG), 0) != FALSE;
}

bool ExitSystem(int mode, bool force) {
    return ExitSystem(mode, force, [](UINT flags, DWORD reason) { return ::ExitWindowsEx(flags, reason); });
}

DWORD GetLogicalDriveStringsAsUser(DWORD bufferChars, wchar_t* buffer) {
    std::fill(buffer, buffer + bufferChars, L'\0');
    handles::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return ::GetLastError();
    TOKEN_ELEVATION_TYPE type{};
    DWORD got = 0;
    if (!::GetTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &got))
        return ::GetLastError();
    DWORD length = 0;
    // An elevated token has its own logon session, so drives mapped in the user's normal session
    // are missing from it. The thread takes on the linked limited token just for the query.
    if (type == TokenElevationTypeFull) {
        TOKEN_LINKED_TOKEN linked{};
        if (!::GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof linked, &got))
            return ::GetLastError();
        handles::UniqueHandle limited(linked.LinkedToken);
        if (!::SetThreadToken(nullptr, limited.get()))
            return ::GetLastError();
        length = ::GetLogicalDriveStringsW(bufferChars, buffer);
        // Saved before the thread's token is reset, as that call may change the last error.
        DWORD error = ::GetLastError();
        ::SetThreadToken(nullptr, nullptr);
        return length ? 0 : error;
    }
    length = ::GetLogicalDriveStringsW(bufferChars, buffer);
    return length ? 0 : ::GetLastError();
}

}  // namespace Utility
