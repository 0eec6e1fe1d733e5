/*
 * Enters the program into the running Windows and copies the machine id between the registry and a
 * config.ini. Registry keys are opened in the 64-bit view, and values are written through SetSz
 * and SetDword; the config.ini is reached through CFileIni, section App. The two machine id
 * functions meet in the default value of kMachineIdKey: SaveMachineIdToRegistry writes it, and
 * mode 1 of SyncMachineIdToConfig reads it back.
 */
#include "BLL/BLLWin.h"

#include <filesystem>
#include <memory>
#include <shlobj.h>
#include <shlwapi.h>

#include "Share/CFileIni.h"
#include "Share/CSysInfo.h"
#include "Share/FileUtils.h"
#include "Share/Handles.h"
#include "Share/WinApi.h"
#include "Utility/FileOperations.h"
#include "Utility/Folders.h"
#include "Utility/ShortcutsAndNetwork.h"
#include "frame/CSrvProduct.h"
#include "log/QMLog.h"

namespace BLLWin {

namespace {

const wchar_t kProductName[] = L"Velmora一键重装";
const wchar_t kCompanyName[] = L"Tessivo信息科技有限公司";
const wchar_t kProductPageUrl[] = L"https://www.tessivo.com/velmora/";
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QMVelmoraReNew";
const wchar_t kApplicationKey[] = L"Applications\\QMVelmoraReNew.App";
const wchar_t kMachineIdKey[] = L"Software\\TvMid";

// REG_SZ with the terminating zero counted in the size.
bool SetSz(HKEY key, const wchar_t* name, const std::wstring& text) {
    // The size is in bytes, so L"2" is stored as 4: one character and its terminator, two bytes
    // each. A null name sets the key's default value.
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool SetDword(HKEY key, const wchar_t* name, DWORD value) {
    return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
           ERROR_SUCCESS;
}

// Opens the key when it exists and creates it otherwise. KEY_WOW64_64KEY makes a 32-bit process
// reach the same HKLM\SOFTWARE keys as a 64-bit one.
LONG CreateKey(HKEY root, const wchar_t* path, handles::UniqueHKey& key) {
    return ::RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
}

// The direct-child lookup runs first; the lambda after || walks all descendants only when that
// finds nothing.
bool FindShellView(HWND parent) {
    return ::FindWindowExW(parent, nullptr, L"SHELLDLL_DefView", nullptr) != nullptr || [&] {
        // FindWindowEx looks at direct children only; search the whole tree.
        struct Search {
            bool found = false;
        } search;
        ::EnumChildWindows(
            parent,
            [](HWND hwnd, LPARAM lp) -> BOOL {
                // A Windows callback must be a plain function, so the lambda captures nothing and
                // the result travels through lp. search can live on the stack because
                // EnumChildWindows returns only after the walk has ended.
                wchar_t cls[64] = {};
                ::GetClassNameW(hwnd, cls, 64);
                if (std::wstring(cls) == L"SHELLDLL_DefView") {
                    reinterpret_cast<Search*>(lp)->found = true;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }();
}

// Makes one level only, which is why AddShortcuts calls it for the company folder before the
// product folder. The last test accepts a folder that another process made between the first two
// calls.
bool EnsureFolder(const std::wstring& folder) {
    return ::PathIsDirectoryW(folder.c_str()) || ::CreateDirectoryW(folder.c_str(), nullptr) ||
           ::GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

bool IsDesktopReady() {
    if (HWND progman = ::FindWindowW(L"Progman", nullptr); progman && FindShellView(progman))
        return true;
    HWND worker = nullptr;
    // Each call continues after the WorkerW found last, and null starts from the top. Several such
    // windows can exist, and one that holds the view is enough.
    while ((worker = ::FindWindowExW(nullptr, worker, L"WorkerW", nullptr)) != nullptr) {
        if (FindShellView(worker))
            return true;
    }
    return false;
}

std::wstring GetChannelIdFrom(const std::wstring& configPath) {
    std::wstring id = L"661350";
    if (!FileExists(configPath))
        return id + L"001";
    CFileIni ini;
    ini.SetFile(configPath);
    ini.SetSection(L"App");
    // A sid of "014" gives "661350014".
    return id + ini.GetString(L"sid", L"001");
}

std::wstring GetChannelId() {
    return GetChannelIdFrom(CSrvProduct::GetConfigPath());
}

// The parts do not depend on each other: a key that cannot be created is logged as a warning and
// the next part still runs. Writing under HKEY_LOCAL_MACHINE normally needs administrator rights.
void AddProductToRegistry() {
    const std::wstring folder = Utility::GetModuleDir();
    const std::wstring folderSlash = folder + L"\\";
    const std::wstring program = folderSlash + L"QMVelmoraReNew.exe";

    handles::UniqueHKey uninstall;
    if (LONG rc = CreateKey(HKEY_LOCAL_MACHINE, kUninstallKey, uninstall); rc != ERROR_SUCCESS) {
        QMLOG_WARN(L"Registry create key of uninstall is Error. Error code: {}", rc);
    } else {
        QMLOG_TRACE(L"Registry create key of uninstall is OK");
        HKEY key = uninstall.get();
        SetSz(key, L"DisplayName", kProductName);
        SetSz(key, L"InstallLocation", folderSlash);
        SetSz(key, L"Path", folder);
        SetSz(key, L"UninstallString", folderSlash + L"removara.exe");
        SetSz(key, L"DisplayIcon", program);
        SetSz(key, L"DisplayVersion", L"3.5.0.0");
        SetSz(key, L"Publisher", kCompanyName);
        SetSz(key, L"URLInfoAbout", kProductPageUrl);
        SetSz(key, L"URLUpdateInfo", kProductPageUrl);
        SetSz(key, L"Ver", L"2");
        SetDword(key, L"NoModify", 1);
        // EstimatedSize is in kilobytes, so the byte count is shifted by 10: 5,242,880 bytes
        // become 5120.
        SetDword(key, L"EstimatedSize", static_cast<DWORD>(Utility::GetDirectorySizeLongPath(folder) >> 10));
        uninstall.reset();
    }

    handles::UniqueHKey application;
    if (LONG rc = CreateKey(HKEY_CLASSES_ROOT, kApplicationKey, application); rc != ERROR_SUCCESS) {
        QMLOG_WARN(L"Registry create key of applications is Error. Error code: {}", rc);
    } else {
        QMLOG_TRACE(L"Registry create key of applications is OK");
        SetSz(application.get(), nullptr, kProductName);
        SetSz(application.get(), L"FriendlyAppName", kProductName);
        SetSz(application.get(), L"DefaultIcon", program);
        application.reset();
    }

    if (CSysInfo::GetCurrentBuild() < 21996) {
        const struct {
            const wchar_t* path;
            const wchar_t* value;
        } kImeValues[] = {
            {L"SOFTWARE\\Microsoft\\Input\\TSF\\Tsf3Override\\{81d4e9c9-1d3b-41bc-9e6c-4b40bf79e35e}",
             L"NoTsf3Override2"},
            {L"SOFTWARE\\Microsoft\\CTF\\TIP\\{81D4E9C9-1D3B-41BC-9E6C-4B40BF79E35E}", L"DummyValue"},
        };
        for (const auto& ime : kImeValues) {
            // The key is opened, not created, so one that the user does not have stays absent and
            // its value is skipped.
            handles::UniqueHKey key;
            if (::RegOpenKeyExW(HKEY_CURRENT_USER, ime.path, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.put()) ==
                ERROR_SUCCESS)
                SetDword(key.get(), ime.value, 1);
        }
    }
}

// The desktop shortcut comes first and needs none of the Start menu folders, so an early return
// further down does not cost the user that one.
void AddShortcuts() {
    const std::filesystem::path folder(Utility::GetModuleDir());
    const std::wstring program = folder.wstring() + L"\\QMVelmoraReNew.exe";
    const std::wstring uninstaller = (folder.parent_path() / L"removara.exe").wstring();
    QMLOG_TRACE(L"Main Product Path: {}", program);
    QMLOG_TRACE(L"Uninstall Path: {}", uninstaller);

    const std::wstring desktop = Utility::GetFolderPathCsidl(CSIDL_COMMON_DESKTOPDIRECTORY);
    QMLOG_TRACE(L"All Desktop Path: {}", desktop);
    Utility::CreateShortcut(program, desktop, kProductName, kProductName);

    std::wstring programs = Utility::GetFolderPathCsidl(CSIDL_COMMON_PROGRAMS);
    QMLOG_TRACE(L"Programs Path: {}", programs);
    if (programs.empty())
        return;
    // No separator is put before the company name, so the path from GetFolderPathCsidl has to end
    // with one already.
    programs += std::wstring(kCompanyName) + L"\\";
    if (!EnsureFolder(programs))
        return;
    QMLOG_TRACE(L"Add compname Path OK: {}", programs);
    programs += std::wstring(kProductName) + L"\\";
    if (!EnsureFolder(programs))
        return;
    QMLOG_TRACE(L"Add product Path OK: {}", programs);
    Utility::CreateShortcut(program, programs, kProductName, kProductName);
    const std::wstring uninstallName = std::wstring(L"卸载 ") + kProductName;
    Utility::CreateShortcut(uninstaller, programs, uninstallName, uninstallName);
}

void SaveMachineIdToRegistry(const std::wstring& configPath) {
    if (!FileExists(configPath))
        return;
    CFileIni ini;
    ini.SetFile(configPath);
    ini.SetSection(L"App");
    const std::wstring id = ini.GetString(L"tvmid", L"");
    // An empty id must not replace one that was saved in the registry earlier.
    if (id.empty())
        return;
    handles::UniqueHKey key;
    if (CreateKey(HKEY_CURRENT_USER, kMachineIdKey, key) == ERROR_SUCCESS)
        SetSz(key.get(), nullptr, id);
}

// True means that the file and the mode were accepted, not that an id was copied. A missing
// registry key, an unreadable value and a refused id return true as well.
bool SyncMachineIdToConfig(const std::wstring& configPath, int mode) {
    if (!FileExists(configPath) || (mode != 1 && mode != 2))
        return false;
    CFileIni ini;
    ini.SetFile(configPath);
    ini.SetSection(L"App");
    // Mode 2 does not touch the registry, so an id saved there survives the clearing and a later
    // mode 1 call can bring it back.
    if (mode == 2) {
        ini.WriteString(L"userid", L"");
        ini.WriteString(L"tvmid", L"");
        return true;
    }
    handles::UniqueHKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kMachineIdKey, 0, KEY_READ | KEY_WOW64_64KEY, key.put()) !=
        ERROR_SUCCESS)
        return true;
    wchar_t data[260] = {};
    // One wide character of the 520 bytes is held back, so 518 are offered and data stays
    // terminated. A longer value fails the query, and the config.ini keeps what it has.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
        ERROR_SUCCESS)
        return true;
    // The whole value as stored, its terminators aside: any process of the
    // user may write it. A NUL inside is refused here rather than cut off,
    // and a line break by the writer (which logs it) rather than written as
    // more lines.
    std::wstring id(data, size / sizeof(wchar_t));
    // size counts bytes, stored terminators included. "abc" with one terminator is 8 bytes, hence
    // 4 characters, and loses the last one here; a value stored without a terminator passes
    // unchanged.
    while (!id.empty() && id.back() == L'\0')
        id.pop_back();
    if (id.find(L'\0') != std::wstring::npos) {
        QMLOG_ERROR(L"the machine id of HKCU\\{} holds a NUL: not written to {}", kMachineIdKey, configPath);
        return true;
    }
    if (!ini.WriteString(L"tvmid", id.c_str()))
        QMLOG_ERROR(L"the machine id of HKCU\\{} is not written to {}", kMachineIdKey, configPath);
    return true;
}

}  // namespace BLLWin
