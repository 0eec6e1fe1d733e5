#include "Utility/Processes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <aclapi.h>
#include <propkey.h>
#include <propsys.h>
#include <rpc.h>
#include <shlobj.h>
#include <userenv.h>
#include <winioctl.h>
#include <wtsapi32.h>

#include "Share/CSysInfo.h"
#include "Share/ChildEnvironment.h"
#include "Share/ChildStart.h"
#include "Share/ProcAddress.h"
#include "Share/Handles.h"
#include "Share/ProtectedFolder.h"
#include "Share/Wow64Redirection.h"
#include "Utility/FileOperations.h"
#include "log/QMLog.h"

namespace Utility {

namespace {

class Win32Tokens : public IUserTokenSource {
public:
    HANDLE QueryUserToken(DWORD sessionId) override {
        HANDLE token = nullptr;
        return ::WTSQueryUserToken(sessionId, &token) ? token : nullptr;
    }
    HANDLE LinkedToken(HANDLE token) override {
        TOKEN_LINKED_TOKEN linked{};
        DWORD got = 0;
        if (!::GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &got))
            return nullptr;
        return linked.LinkedToken;
    }
};

// Starts the command line's program by its full path, under the token (null:
// the program's own) with the user's entries of `userBlock`.
HANDLE StartAs(HANDLE token, const std::wstring& commandLine, DWORD flags, const wchar_t* userBlock,
               const std::wstring& temp, STARTUPINFOW& si) {
    child_start::Options options;
    options.token = token;
    options.userBlock = userBlock;
    options.flags = flags;
    options.temp = temp;
    options.startup = &si;
    PROCESS_INFORMATION pi{};
    if (!child_start::Start(child_start::ProgramOfCommandLine(commandLine), commandLine, options, pi))
        return nullptr;
    ::CloseHandle(pi.hThread);
    return pi.hProcess;
}

handles::UniqueHandle MakeKillOnCloseJob() {
    handles::UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job)
        return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

enum class JobState { Empty, Running, Unknown };

// Running also when the list overflows the fixed buffer (more than 17 processes).
JobState QueryJobState(HANDLE job) {
    std::vector<DWORD> ids;
    if (GetJobProcessIds(job, ids))
        return JobState::Running;
    DWORD error = ::GetLastError();
    if (error == ERROR_MORE_DATA)
        return JobState::Running;
    if (error == ERROR_SUCCESS)
        return JobState::Empty;
    return JobState::Unknown;
}

// The 144-byte list: two counts and room for 17 ids.
struct JobIdList {
    DWORD assigned;
    DWORD listed;
    ULONG_PTR ids[17];
};

class Win32Probe : public IVolumeProbe {
public:
    bool ReadProtectionProperty(const std::wstring& root, int& value) override {
        HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        bool ok = false;
        handles::ComPtr<IShellItem2> item;
        if (SUCCEEDED(
                ::SHCreateItemFromParsingName(root.c_str(), nullptr, IID_IShellItem2, item.put_void()))) {
            PROPERTYKEY key{};
            PROPVARIANT pv;
            ::PropVariantInit(&pv);
            if (SUCCEEDED(::PSGetPropertyKeyFromName(L"System.Volume.BitLockerProtection", &key)) &&
                SUCCEEDED(item->GetProperty(key, &pv)) && pv.vt == VT_I4) {
                value = pv.lVal;
                ok = true;
            }
            ::PropVariantClear(&pv);
        }
        if (SUCCEEDED(init))
            ::CoUninitialize();
        return ok;
    }
    DWORD CreateProbeFolder(const std::wstring& path) override {
        return ::CreateDirectoryW(path.c_str(), nullptr) ? 0 : ::GetLastError();
    }
    void RemoveProbeFolder(const std::wstring& path) override {
        // Another process may have put something in it meanwhile: that goes
        // too, a link as a link.
        if (!::RemoveDirectoryW(path.c_str()))
            protected_folder::RemoveTree(path);
    }
    void Pause(DWORD ms) override { ::Sleep(ms); }
};

std::wstring ProbeFolderName(const std::wstring& root) {
    std::wstring path = L"\\\\?\\" + root;
    UUID uuid{};
    RPC_WSTR text = nullptr;
    if (::UuidCreate(&uuid) == RPC_S_OK && ::UuidToStringW(&uuid, &text) == RPC_S_OK) {
        path += reinterpret_cast<wchar_t*>(text);
        ::RpcStringFreeW(&text);
    }
    path += std::to_wstring(static_cast<long long>(::time(nullptr)));
    return path;
}

bool QueryDescriptorHead(const std::wstring& devicePath, BYTE (&head)[40]) {
    std::wstring path = devicePath;
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    handles::UniqueHandle h(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    if (!h)
        return false;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    std::memset(head, 0, sizeof head);
    DWORD got = 0;
    return ::DeviceIoControl(h.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, head, sizeof head,
                             &got, nullptr) != FALSE;
}

const wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

}  // namespace

IUserTokenSource& Win32UserTokenSource() {
    static Win32Tokens tokens;
    return tokens;
}

std::wstring SystemFoldersPath() {
    return child_environment::SystemFoldersPath();
}

HANDLE RunAsActiveConsoleUser(std::wstring commandLine, bool hideWindow, bool useLinkedToken,
                              DWORD creationFlags, const std::wstring& tempFolder, IUserTokenSource& tokens) {
    if (tempFolder.empty()) {
        QMLOG_ERROR(L"RunAsActiveConsoleUser: no temporary folder of the run, nothing started");
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ScopedWow64RedirectionOff redirection;
    DWORD session = ::WTSGetActiveConsoleSessionId();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (hideWindow) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
    }
    const DWORD flags = creationFlags | NORMAL_PRIORITY_CLASS;
    handles::UniqueHandle userToken(tokens.QueryUserToken(session));
    if (userToken && useLinkedToken) {
        handles::UniqueHandle linked(tokens.LinkedToken(userToken.get()));
        void* environment = nullptr;
        if (linked && ::CreateEnvironmentBlock(&environment, linked.get(), FALSE)) {
            HANDLE started = StartAs(linked.get(), commandLine, flags,
                                     static_cast<const wchar_t*>(environment), tempFolder, si);
            const DWORD error = ::GetLastError();
            ::DestroyEnvironmentBlock(environment);
            ::SetLastError(error);
            return started;
        }
    }
    // The program's own token: the normal path for this administrator program.
    return StartAs(nullptr, commandLine, flags, nullptr, tempFolder, si);
}

bool GetJobProcessIds(HANDLE job, std::vector<DWORD>& ids) {
    JobIdList list{};
    ::SetLastError(ERROR_SUCCESS);
    if (!::QueryInformationJobObject(job, JobObjectBasicProcessIdList, &list, sizeof list, nullptr))
        return false;
    for (DWORD i = 0; i < list.listed && i < 17; ++i)
        ids.push_back(static_cast<DWORD>(list.ids[i]));
    ::SetLastError(ERROR_SUCCESS);
    return list.listed > 0;
}

bool RunProcessInJob(HANDLE process, DWORD timeoutMs, const std::function<bool()>& keepWaiting) {
    if (!process)
        return false;
    handles::UniqueHandle owned(process);
    handles::UniqueHandle job = MakeKillOnCloseJob();
    if (!job)
        return false;
    // A process that cannot join the job is watched through its own handle;
    // an empty job would otherwise look like a finished one.
    const bool inJob = ::AssignProcessToJobObject(job.get(), owned.get()) != FALSE;
    if (!inJob)
        QMLOG_WARN(L"RunProcessInJob: AssignProcessToJobObject failed {}", ::GetLastError());
    for (;;) {
        for (DWORD left = timeoutMs; left > 0; left = left > 100 ? left - 100 : 0) {
            if (inJob) {
                JobState state = QueryJobState(job.get());
                if (state == JobState::Empty)
                    return true;
                if (state == JobState::Unknown) {
                    QMLOG_ERROR(L"RunProcessInJob: job process list unreadable {}", ::GetLastError());
                    return false;
                }
                ::Sleep(100);
            } else if (::WaitForSingleObject(owned.get(), 100) == WAIT_OBJECT_0) {
                return true;
            }
        }
        if (!keepWaiting()) {
            if (!inJob)
                ::TerminateProcess(owned.get(), 1);
            return false;
        }
    }
}

void WaitProcessInJob(HANDLE process) {
    if (!process)
        return;
    handles::UniqueHandle owned(process);
    handles::UniqueHandle job = MakeKillOnCloseJob();
    if (!job)
        return;
    if (!::AssignProcessToJobObject(job.get(), owned.get())) {
        ::WaitForSingleObject(owned.get(), INFINITE);
        return;
    }
    while (QueryJobState(job.get()) == JobState::Running)
        ::Sleep(200);
}

bool SetFileOnlyAdminSecurity(const std::wstring& path) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                    0, 0, &admins)) {
        QMLOG_ERROR(L"Utility::SetFileOnlyAdminSecurity AllocateAndInitializeSid Error {}", ::GetLastError());
        return false;
    }
    EXPLICIT_ACCESS_W ea{};
    ea.grfAccessPermissions = GENERIC_READ | GENERIC_WRITE | DELETE;
    ea.grfAccessMode = SET_ACCESS;
    ea.grfInheritance = NO_INHERITANCE;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    ea.Trustee.ptstrName = static_cast<LPWSTR>(admins);
    PACL acl = nullptr;
    bool ok = false;
    DWORD rc = ::SetEntriesInAclW(1, &ea, nullptr, &acl);
    if (rc != ERROR_SUCCESS) {
        QMLOG_ERROR(L"Utility::SetFileOnlyAdminSecurity SetEntriesInAcl Error {}", rc);
    } else {
        SECURITY_DESCRIPTOR sd;
        if (!::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION)) {
            QMLOG_ERROR(L"Utility::SetFileOnlyAdminSecurity InitializeSecurityDescriptor Error {}",
                        ::GetLastError());
        } else if (!::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE)) {
            QMLOG_ERROR(L"Utility::SetFileOnlyAdminSecurity SetSecurityDescriptorDacl Error {}",
                        ::GetLastError());
        } else if (!::SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, &sd)) {
            QMLOG_ERROR(L"Utility::SetFileOnlyAdminSecurity SetFileSecurity Error {}", ::GetLastError());
        } else {
            ok = true;
        }
    }
    if (acl)
        ::LocalFree(acl);
    ::FreeSid(admins);
    return ok;
}

bool IsCompatModeSet(const std::wstring& programPath) {
    static const wchar_t kLayers[] =
        L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    const struct {
        HKEY root;
        REGSAM view;
    } places[] = {{HKEY_CURRENT_USER, KEY_WOW64_64KEY},
                  {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
                  {HKEY_CURRENT_USER, KEY_WOW64_32KEY},
                  {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};
    for (const auto& p : places) {
        handles::UniqueHKey key;
        if (::RegOpenKeyExW(p.root, kLayers, 0, KEY_QUERY_VALUE | p.view, key.put()) != ERROR_SUCCESS)
            continue;
        if (::RegQueryValueExW(key.get(), programPath.c_str(), nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS)
            return true;
    }
    return false;
}

bool IsLaptopFrom(const SYSTEM_POWER_STATUS& s) {
    return s.BatteryFlag != 128 && s.BatteryFlag != 255;
}

bool IsOnACPowerFrom(const SYSTEM_POWER_STATUS& s) {
    if (!IsLaptopFrom(s))
        throw std::runtime_error("is not notebook");
    return s.ACLineStatus == 1;
}

namespace {
SYSTEM_POWER_STATUS PowerStatus() {
    SYSTEM_POWER_STATUS s{};
    if (!::GetSystemPowerStatus(&s))
        throw std::runtime_error("Error GetSystemPowerStatus error: " + std::to_string(::GetLastError()));
    return s;
}
}  // namespace

bool IsLaptop() {
    return IsLaptopFrom(PowerStatus());
}
bool IsOnACPower() {
    return IsOnACPowerFrom(PowerStatus());
}

DWORD GetRtlVersion() {
    using Fn = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);
    HMODULE ntdll = ::GetModuleHandleA("ntdll");
    auto fn = ntdll ? GetProcAs<Fn>(ntdll, "RtlGetVersion") : nullptr;
    if (!fn)
        return 0;
    RTL_OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    fn(&info);
    return info.dwMajorVersion;
}

bool GetWindowsVersionFromRegistry(OSVERSIONINFOW& info) {
    info = OSVERSIONINFOW{};
    info.dwOSVersionInfoSize = sizeof info;
    handles::UniqueHKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return false;
    wchar_t build[64] = {};
    DWORD type = 0, size = sizeof build - sizeof(wchar_t);
    if (::RegQueryValueExW(key.get(), L"CurrentBuild", nullptr, &type, reinterpret_cast<BYTE*>(build),
                           &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    info.dwBuildNumber = static_cast<DWORD>(::_wtoi(build));
    DWORD major = 0, minor = 0, bytes = 4;
    if (::RegGetValueW(key.get(), nullptr, L"CurrentMajorVersionNumber", RRF_RT_REG_DWORD, nullptr, &major,
                       &bytes) != ERROR_SUCCESS)
        return false;
    info.dwMajorVersion = major;
    bytes = 4;
    if (::RegGetValueW(key.get(), nullptr, L"CurrentMinorVersionNumber", RRF_RT_REG_DWORD, nullptr, &minor,
                       &bytes) != ERROR_SUCCESS)
        return false;
    info.dwMinorVersion = minor;
    return true;
}

void GetNativeSystemInfoSafe(SYSTEM_INFO* info) {
    CSysInfo::GetNativeSystemInfo(info);
}

int GetOSBitness() {
    SYSTEM_INFO si{};
    GetNativeSystemInfoSafe(&si);
    WORD a = si.wProcessorArchitecture;
    return a == PROCESSOR_ARCHITECTURE_AMD64 || a == PROCESSOR_ARCHITECTURE_IA64 ? 64 : 32;
}

bool Is64BitOS() {
    return GetOSBitness() == 64;
}

IVolumeProbe& Win32VolumeProbe() {
    static Win32Probe probe;
    return probe;
}

int IsVolumeBitLockerProtected(const std::wstring& root, IVolumeProbe& probe) {
    constexpr DWORD kLockedVolume = 0x80310000;  // FVE_E_LOCKED_VOLUME
    constexpr int kNameClashTries = 5;
    for (int attempt = 0; attempt < kNameClashTries; ++attempt) {
        int value = 0;
        if (probe.ReadProtectionProperty(root, value))
            return value == 1 || value == 3 || value == 5 ? 1 : 0;
        // No answer from the shell: a volume that takes a new folder is not locked.
        std::wstring folder = ProbeFolderName(root);
        DWORD error = probe.CreateProbeFolder(folder);
        if (error == 0) {
            probe.RemoveProbeFolder(folder);
            return 0;
        }
        if (error == kLockedVolume)
            return 1;
        if (error != ERROR_DUP_NAME) {
            QMLOG_WARN(L"IsVolumeBitLockerProtected: cannot tell, CreateDirectory error {}", error);
            return -1;
        }
        probe.Pause(1000);
    }
    QMLOG_WARN(L"IsVolumeBitLockerProtected: cannot tell, probe names keep clashing");
    return -1;
}

bool DescriptorIsVirtual(const BYTE* head, size_t size) {
    if (size < sizeof(STORAGE_DEVICE_DESCRIPTOR))
        return false;
    STORAGE_DEVICE_DESCRIPTOR d;
    std::memcpy(&d, head, sizeof d);
    return d.BusType == BusTypeVirtual;
}

bool DescriptorIsRemovableOrUsb(const BYTE* head, size_t size) {
    if (size < sizeof(STORAGE_DEVICE_DESCRIPTOR))
        return false;
    STORAGE_DEVICE_DESCRIPTOR d;
    std::memcpy(&d, head, sizeof d);
    return d.RemovableMedia || d.BusType == BusTypeUsb;
}

bool IsVirtualDisk(const std::wstring& devicePath) {
    BYTE head[40];
    return QueryDescriptorHead(devicePath, head) && DescriptorIsVirtual(head, sizeof head);
}

bool IsRemovableOrUsbDisk(const std::wstring& devicePath) {
    BYTE head[40];
    return QueryDescriptorHead(devicePath, head) && DescriptorIsRemovableOrUsb(head, sizeof head);
}

HBITMAP CaptureScreenRect(int left, int top, int right, int bottom) {
    HDC screen = ::GetDC(nullptr);
    if (!screen)
        return nullptr;
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, right - left, bottom - top);
    if (mem && bmp) {
        HGDIOBJ old = ::SelectObject(mem, bmp);
        ::BitBlt(mem, 0, 0, right - left, bottom - top, screen, left, top, SRCCOPY);
        ::SelectObject(mem, old);
    }
    if (mem)
        ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    return bmp;
}

}  // namespace Utility
