/*
 * Works out which Windows is running, turns that into names, a build number and a bitness, and
 * resolves shell folders to paths. GetOSName gathers the facts (cached RtlGetVersion result,
 * registry build, native architecture, a system metric) and hands them to OSNameFor, which decides
 * from its argument alone. QueryVersion and GetVersionInfo share one version cache behind a mutex.
 * Folder lookups answer an empty string on failure, so test for empty before appending to a
 * result.
 */
#include "Share/CSysInfo.h"

#include <mutex>

#include <shlobj.h>
#include <knownfolders.h>

#include "Share/ProcAddress.h"
#include "Share/CRegistryEx.h"
#include "Share/PathUtils.h"

namespace {

constexpr DWORD kWin11FirstBuild = 21996;
const wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);

// `lock` guards the other three fields; `info` holds a real version only while `ok` is true.
struct VersionCache {
    std::mutex lock;
    RTL_OSVERSIONINFOEXW info{};
    RtlGetVersionFn fn = nullptr;
    bool ok = false;
};

VersionCache& Cache() {
    static VersionCache cache;
    return cache;
}

std::wstring ReadCurrentVersion(const wchar_t* name) {
    CRegistryEx reg(HKEY_LOCAL_MACHINE, L"", L"", true);
    reg.Key(kCurrentVersionKey).SetValueName(name);
    return reg.GetSz(L"");
}

}  // namespace

const std::map<std::wstring, std::wstring>& OSShortNameMap() {
    // The keys must match the texts OSNameFor returns, character for character. Its fallback
    // L"unknown" is not a key, so a lookup has to allow for a miss.
    static const std::map<std::wstring, std::wstring> map{
        {L"Microsoft Windows Unknown", L"Win Unknown"},
        {L"Microsoft Windows NT 4.0", L"Win NT4"},
        {L"Microsoft Windows 95", L"Win 95"},
        {L"Microsoft Windows 98", L"Win 98"},
        {L"Microsoft Windows Me", L"Win Me"},
        {L"Microsoft Windows 2000", L"Win 2000"},
        {L"Microsoft Windows XP", L"Win XP"},
        {L"Microsoft Windows XP Professional x64 Edition", L"Win XP"},
        {L"Microsoft Windows Server 2003", L"Win 2003"},
        {L"Microsoft Windows Server 2003 R2", L"Win 2003 R2"},
        {L"Microsoft Windows Vista", L"Win Vista"},
        {L"Microsoft Windows Server 2008", L"Win 2008"},
        {L"Microsoft Windows 7", L"Win 7"},
        {L"Microsoft Windows Server 2008 R2", L"Win 2008 R2"},
        {L"Microsoft Windows 8", L"Win 8"},
        {L"Microsoft Windows Server 2012", L"Win 2012"},
        {L"Microsoft Windows 8.1", L"Win 8.1"},
        {L"Microsoft Windows Server 2012 R2", L"Win 2012 R2"},
        {L"Microsoft Windows 10", L"Win 10"},
        {L"Microsoft Windows Server 2016 Technical Preview", L"Win 2016 TP"},
        {L"Microsoft Windows 11", L"Win 11"},
    };
    return map;
}

bool CSysInfo::QueryVersion() {
    VersionCache& c = Cache();
    std::lock_guard<std::mutex> guard(c.lock);
    // Only success is cached: after a failure the next call asks again.
    if (c.fn && c.ok)
        return true;
    c.info = RTL_OSVERSIONINFOEXW{};
    // The size tells RtlGetVersion that the extended structure was passed; without it
    // wProductType, which separates client from server names, would not be filled.
    c.info.dwOSVersionInfoSize = sizeof(RTL_OSVERSIONINFOEXW);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    c.fn = ntdll ? GetProcAs<RtlGetVersionFn>(ntdll, "RtlGetVersion") : nullptr;
    // Zero is STATUS_SUCCESS; the && keeps a null pointer from being called.
    c.ok = c.fn && c.fn(&c.info) == 0;
    return c.ok;
}

bool CSysInfo::GetVersionInfo(RTL_OSVERSIONINFOEXW& info) {
    // Cleared first, so a failed query leaves zeros; GetCurrentBuild relies on this and then
    // answers 0.
    info = RTL_OSVERSIONINFOEXW{};
    if (!QueryVersion())
        return false;
    // QueryVersion has released the lock by now. std::mutex is not recursive, so holding it across
    // that call would deadlock.
    std::lock_guard<std::mutex> guard(Cache().lock);
    info = Cache().info;
    return true;
}

int CSysInfo::GetCurrentBuild() {
    try {
        return ::_wtoi(ReadCurrentVersion(L"CurrentBuild").c_str());
    } catch (...) {
        // Reached only when the registry read throws.
        RTL_OSVERSIONINFOEXW info;
        GetVersionInfo(info);
        return static_cast<int>(info.dwBuildNumber);
    }
}

// The class's IsWin... tests compare these texts exactly and OSShortNameMap uses them as keys, so
// a changed literal must change there too. The build test comes before the switch because Windows
// 11 still reports version 10.0: a workstation with 10.0 and build 22000 stops at it, while build
// 19045 goes on to case 10 and becomes Windows 10.
std::wstring CSysInfo::OSNameFor(const VersionFacts& f) {
    if (f.build >= kWin11FirstBuild)
        return L"Microsoft Windows 11";
    const bool workstation = f.productType == VER_NT_WORKSTATION;
    // Whatever is not a workstation takes the server name, domain controllers included.
    auto pick = [&](const wchar_t* ws, const wchar_t* server) {
        return std::wstring(workstation ? ws : server);
    };
    switch (f.major) {
        case 4:
            // Version 4.0 belongs to both NT 4.0 and Windows 95; only the platform id tells them
            // apart.
            if (f.minor == 0 && f.platformId == VER_PLATFORM_WIN32_NT)
                return L"Microsoft Windows NT 4.0";
            if (f.minor == 0 && f.platformId == VER_PLATFORM_WIN32_WINDOWS)
                return L"Microsoft Windows 95";
            if (f.minor == 10)
                return L"Microsoft Windows 98";
            if (f.minor == 90)
                return L"Microsoft Windows Me";
            break;
        case 5:
            if (f.minor == 0)
                return L"Microsoft Windows 2000";
            if (f.minor == 1)
                return L"Microsoft Windows XP";
            // 5.2 is shared by XP x64 and Server 2003, so it takes both the workstation type and
            // AMD64 to choose XP. The two server releases have the same version number, and only
            // the serverR2 flag separates them.
            if (f.minor == 2) {
                if (workstation && f.architecture == PROCESSOR_ARCHITECTURE_AMD64)
                    return L"Microsoft Windows XP Professional x64 Edition";
                return f.serverR2 ? L"Microsoft Windows Server 2003 R2" : L"Microsoft Windows Server 2003";
            }
            break;
        // Client and server share each minor number: 6.1 is Windows 7 on a workstation and Server
        // 2008 R2 otherwise.
        case 6:
            if (f.minor == 0)
                return pick(L"Microsoft Windows Vista", L"Microsoft Windows Server 2008");
            if (f.minor == 1)
                return pick(L"Microsoft Windows 7", L"Microsoft Windows Server 2008 R2");
            if (f.minor == 2)
                return pick(L"Microsoft Windows 8", L"Microsoft Windows Server 2012");
            if (f.minor == 3)
                return pick(L"Microsoft Windows 8.1", L"Microsoft Windows Server 2012 R2");
            break;
        case 10:
            if (f.minor == 0)
                return pick(L"Microsoft Windows 10", L"Microsoft Windows Server 2016 Technical Preview");
            break;
        default:
            break;
    }
    // A known major with an unlisted minor, such as 6.4, also ends here through its break.
    return L"unknown";
}

std::wstring CSysInfo::GetOSName() {
    SYSTEM_INFO si{};
    // Unqualified, so this is the class's own wrapper with its fallback, not the Win32 function.
    GetNativeSystemInfo(&si);
    RTL_OSVERSIONINFOEXW info;
    if (!GetVersionInfo(info))
        return L"unknown";
    VersionFacts f;
    f.major = info.dwMajorVersion;
    f.minor = info.dwMinorVersion;
    f.platformId = info.dwPlatformId;
    f.productType = info.wProductType;
    f.architecture = si.wProcessorArchitecture;
    f.build = static_cast<DWORD>(GetCurrentBuild());
    f.serverR2 = ::GetSystemMetrics(SM_SERVERR2) != 0;
    return OSNameFor(f);
}

// The registry's ProductName still says Windows 10 on Windows 11, hence the composed name: build
// 22631 with edition "Professional" gives "Windows 11 Professional".
std::wstring CSysInfo::ProductNameFor(DWORD build, const std::wstring& productName,
                                      const std::wstring& editionId) {
    return build < kWin11FirstBuild ? productName : L"Windows 11 " + editionId;
}

std::wstring CSysInfo::GetProductName() {
    try {
        DWORD build = static_cast<DWORD>(::_wtoi(ReadCurrentVersion(L"CurrentBuild").c_str()));
        if (build < kWin11FirstBuild)
            return ReadCurrentVersion(L"ProductName");
        // The build is at or above the limit here, so ProductNameFor ignores the product name and
        // an empty one will do.
        return ProductNameFor(build, L"", ReadCurrentVersion(L"EditionID"));
    } catch (const std::exception&) {
        return L"unknown";
    }
}

// In a 32-bit process on 64-bit Windows, GetSystemInfo describes the emulated x86 processor, while
// the native call describes the real one. GetSystemBits needs the latter; the plain call serves
// only where the export is absent.
void CSysInfo::GetNativeSystemInfo(SYSTEM_INFO* info) {
    using Fn = void(WINAPI*)(SYSTEM_INFO*);
    HMODULE k32 = ::GetModuleHandleW(L"kernel32");
    auto fn = k32 ? GetProcAs<Fn>(k32, "GetNativeSystemInfo") : nullptr;
    if (fn)
        fn(info);
    else
        ::GetSystemInfo(info);
}

int CSysInfo::BitsOf(WORD architecture) {
    return architecture == PROCESSOR_ARCHITECTURE_AMD64 || architecture == PROCESSOR_ARCHITECTURE_IA64 ? 64
                                                                                                       : 32;
}

int CSysInfo::GetSystemBits() {
    SYSTEM_INFO si{};
    GetNativeSystemInfo(&si);
    return BitsOf(si.wProcessorArchitecture);
}

void CSysInfo::GetScreenSize(int& width, int& height) {
    width = ::GetSystemMetrics(SM_CXSCREEN);
    height = ::GetSystemMetrics(SM_CYSCREEN);
}

// Tries the older shell call first and the second only if that fails; neither is asked to create
// the folder.
std::wstring CSysSpecialFolder::GetFolderPath(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    std::wstring path;
    if (::SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE)) {
        path = buffer;
    } else if (SUCCEEDED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
        path = buffer;
    }
    if (path.empty())
        return path;  // never a lone backslash
    NormalizeDirPath(path);
    return path;
}

std::wstring CSysSpecialFolder::GetMyDocuments() {
    std::wstring docs = GetFolderPath(CSIDL_PERSONAL);
    if (!docs.empty())
        return docs;
    std::wstring profile = GetUserProfile();
    // The profile path already ends in a backslash, so no separator is added. Without the empty
    // test a lost profile would yield the relative path "Documents".
    return profile.empty() ? std::wstring() : profile + L"Documents";
}

std::wstring CSysSpecialFolder::GetDownloads() {
    PWSTR raw = nullptr;
    std::wstring path;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &raw)) && raw)
        path = raw;
    // The shell allocates the string and the caller owns it, so it is freed after the copy, and
    // also when the call failed but set the pointer.
    if (raw)
        ::CoTaskMemFree(raw);
    return path;
}
