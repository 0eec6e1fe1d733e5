/*
 * Wraps single Windows tasks in free functions, several of which report failure as an empty text,
 * zero or false. The path splitters cut a path into folder, title and extension, and the
 * unique-name builder joins the pieces again. Opening a target goes to the desktop shell first; a
 * message box follows when that fails. The state kept between calls is the naming lock, the DPI
 * scale, the sequence counter and the instance mutex.
 */
#include "Share/Win32Helpers.h"
#include "log/ExeDirectory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <mutex>

#include <netlistmgr.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/UserProcess.h"
#include "log/QMLog.h"

namespace win32_helpers {

namespace {

std::mutex& UniquePathLock() {
    static std::mutex lock;
    return lock;
}

// Each pass rebuilds the name from the original path, so markers do not pile up. Without the
// suffix the first pass gives the original path again and numbering starts on the second: a.mp4,
// then a(0).mp4. The lock spans both the test and the creation, so that two threads of this
// process do not find the same name free.
std::wstring MakeUniquePath(const std::wstring& path, bool addSuffix, const wchar_t* suffixText) {
    std::lock_guard<std::mutex> guard(UniquePathLock());
    std::wstring candidate = path;
    const std::wstring suffix = addSuffix ? suffixText : L"";
    for (int i = 0; i != std::numeric_limits<int>::max() && ::PathFileExistsW(candidate.c_str()); ++i) {
        std::wstring title = GetFileTitle(path) + suffix;
        if (i > 0)
            title += L"(" + std::to_wstring(i - 1) + L")";
        candidate = GetFileDirectory(path) + title + L"." + GetFileExtension(path);
    }
    // The empty file makes the next PathFileExistsW see the name as taken. The name is returned
    // even when the file could not be made.
    if (FILE* f = ::_wfopen(candidate.c_str(), L"wb"))
        std::fclose(f);
    return candidate;
}

std::wstring ShellFolder(int csidl) {
    wchar_t buf[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, buf, csidl, FALSE))
        return std::wstring();
    return buf;
}

struct DpiScale {
    double x = 0.0, y = 0.0;
};

// Zero marks a scale not yet measured. The first call reads the screen's DPI and later calls reuse
// it: 144 DPI gives 144 / 96 = 1.5.
DpiScale& Dpi() {
    static DpiScale dpi;
    if (dpi.x == 0.0 || dpi.y == 0.0) {
        HDC screen = ::GetDC(nullptr);
        dpi.x = ::GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
        dpi.y = ::GetDeviceCaps(screen, LOGPIXELSY) / 96.0;
        ::ReleaseDC(nullptr, screen);
    }
    return dpi;
}

}  // namespace

// Formats into a wide buffer of its own, then converts. `size` counts characters in the first step
// and bytes in the second: three Chinese characters pass FormatMessageW with a size of 8 but need
// 9 + 1 bytes, so the answer is 0 with ERROR_INSUFFICIENT_BUFFER and the caller's buffer stays
// untouched.
DWORD FormatMessageUtf8(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer,
                        DWORD size, va_list* arguments) {
    std::vector<wchar_t> wide;
    if (buffer)
        wide.assign(size, L'\0');
    // The allocate flag is masked out because with it FormatMessageW would take the buffer
    // argument as the address of a pointer to fill in.
    DWORD chars = ::FormatMessageW(flags & ~FORMAT_MESSAGE_ALLOCATE_BUFFER, source, messageId, languageId,
                                   buffer ? wide.data() : nullptr, size, arguments);
    DWORD error = ::GetLastError();
    DWORD bytes = 0;
    if (chars && buffer) {
        // The bytes with their terminating zero must fit the caller's buffer.
        const std::string utf8 = WideToUtf8(wide.data());
        if (utf8.empty() || utf8.size() + 1 > size) {
            error = utf8.empty() ? ERROR_NO_UNICODE_TRANSLATION : ERROR_INSUFFICIENT_BUFFER;
        } else {
            std::copy(utf8.c_str(), utf8.c_str() + utf8.size() + 1, buffer);
            bytes = static_cast<DWORD>(utf8.size() + 1);
        }
    }
    ::SetLastError(error);
    return bytes;
}

// EnumDisplayMonitors runs the callback before it returns, so the address of the local vector
// passed through LPARAM stays valid.
std::vector<MONITORINFO> EnumMonitorInfos() {
    std::vector<MONITORINFO> out;
    ::EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR m, HDC, LPRECT, LPARAM p) -> BOOL {
            MONITORINFO mi{};
            mi.cbSize = sizeof mi;
            ::GetMonitorInfoW(m, &mi);
            reinterpret_cast<std::vector<MONITORINFO>*>(p)->push_back(mi);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

int GetMonitorCount() {
    int count = 0;
    ::EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, LPRECT, LPARAM p) -> BOOL {
            ++*reinterpret_cast<int*>(p);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

void SetTaskbarButton(HWND window, bool show) {
    // COM must already be initialised on the calling thread; otherwise the creation fails and the
    // button stays as it was.
    handles::ComPtr<ITaskbarList> list;
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                  list.put_void())))
        return;
    // ITaskbarList requires HrInit before its other methods.
    list->HrInit();
    if (show)
        list->AddTab(window);
    else
        list->DeleteTab(window);
}

bool DeleteFilesInFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW fd{};
    handles::UniqueFindHandle find(::FindFirstFileW((folder + L"*").c_str(), &fd));
    if (!find)
        return true;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ::DeleteFileW((folder + fd.cFileName).c_str());
    } while (::FindNextFileW(find.get(), &fd));
    return true;
}

// The null module means the executable itself, so a resource held in a DLL is not found. An
// existing file is truncated only once the resource is loaded; a failed write can leave a partial
// file.
bool WriteResourceToFile(WORD resourceId, const wchar_t* resourceType, const std::wstring& path) {
    // A missing resource is a failure: no empty file is left behind to look like a result.
    HRSRC res = ::FindResourceW(nullptr, MAKEINTRESOURCEW(resourceId), resourceType);
    if (!res)
        return false;
    HGLOBAL loaded = ::LoadResource(nullptr, res);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    DWORD size = ::SizeofResource(nullptr, res);
    if (!data)
        return false;
    handles::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_ALL, FILE_SHARE_WRITE, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    DWORD written = 0;
    return ::WriteFile(file.get(), data, size, &written, nullptr) && written == size;
}

double GetDpiScaleY() {
    return Dpi().y;
}
double GetDpiScaleX() {
    return Dpi().x;
}

std::wstring MakeUniqueConvertPath(const std::wstring& path, bool addSuffix) {
    return MakeUniquePath(path, addSuffix, L"_convert");
}
std::wstring MakeUniqueTinrevoPath(const std::wstring& path, bool addSuffix) {
    return MakeUniquePath(path, addSuffix, L"_Tinrevo");
}

// GetSystemTime gives UTC, so this can differ from the user's local date.
std::wstring GetDateText() {
    SYSTEMTIME t;
    ::GetSystemTime(&t);
    return FormatString(L"%04d / %02d / %02d", t.wYear, t.wMonth, t.wDay);
}

std::wstring GetTimestampText() {
    SYSTEMTIME t;
    ::GetSystemTime(&t);
    return FormatString(L"%04d-%02d-%02d-%02d-%02d-%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                        t.wSecond);
}

// Packs the time as yymmddhhmmss, so numbers from the same century sort by time: 2024-03-05
// 14:07:09 gives 240305140709. The LL factors keep the sum in 64 bits, which it needs.
int64_t TimeNumberOf(const SYSTEMTIME& t) {
    return (t.wYear % 100) * 10000000000LL + t.wMonth * 100000000LL + t.wDay * 1000000LL + t.wHour * 10000LL +
           t.wMinute * 100LL + t.wSecond;
}

int64_t GetTimeNumber() {
    SYSTEMTIME t;
    ::GetSystemTime(&t);
    return TimeNumberOf(t);
}

// The width must not be zero, since it divides. 800 x 600 has r = 0.75: height 295 gives width
// 393.3, which fits. 1000 x 500 would give width 590, so the width becomes 395 and the height
// 197.5. The second block is for sizes that are only too wide: 500 x 100 becomes 395 x 79.
void FitSizeToBox(double& width, double& height) {
    double w = width, h = height;
    const double r = h / w;
    if (h >= 295) {
        h = 295;
        w = h / r;
        if (w > 395) {
            w = 395;
            h = w * r;
        }
    }
    if (w >= 395) {
        w = 395;
        h = w * r;
        if (h >= 295) {
            h = 295;
            w = h / r;
        }
    }
    width = w;
    height = h;
}

std::wstring GetFileExtension(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? path : path.substr(dot + 1);
}

// Only a backslash separates folders, and only the last dot is cut: dir\a.b.mp4 gives a.b.
std::wstring GetFileTitle(const std::wstring& path) {
    size_t slash = path.rfind(L'\\');
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring GetFileDirectory(const std::wstring& path) {
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Holds the low 32 bits only: a 5 GiB file gives 1073741824. Zero can mean an empty file or none
// found.
DWORD GetFileSizeLow(const std::wstring& path) {
    WIN32_FIND_DATAW fd{};
    handles::UniqueFindHandle find(::FindFirstFileW(path.c_str(), &fd));
    return find ? fd.nFileSizeLow : 0;
}

std::wstring NextSequenceText() {
    static std::atomic<int> counter{0};
    return std::to_wstring(counter.fetch_add(1));
}

void AsciiLower(std::wstring& text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
}

// Keeps what stands before the last quote and drops the first character, whatever it is:
// "C:\a.exe" -x becomes C:\a.exe. The text is already cut when a pair of quotes with nothing
// between them answers false.
bool StripQuotes(std::wstring& text) {
    if (text.empty())
        return false;
    size_t last = text.rfind(L'"');
    if (last == std::wstring::npos)
        return false;
    text.resize(last);
    if (!text.empty())
        text.erase(0, 1);
    return !text.empty();
}

bool IsNetworkConnectedToInternet() {
    if (FAILED(::CoInitialize(nullptr)))
        return false;
    bool connected = false;
    {
        // This scope releases the manager before CoUninitialize, while COM is still up on the
        // thread.
        handles::ComPtr<INetworkListManager> manager;
        if (SUCCEEDED(::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL,
                                         IID_INetworkListManager, manager.put_void()))) {
            VARIANT_BOOL answer = VARIANT_FALSE;
            connected = SUCCEEDED(manager->IsConnectedToInternet(&answer)) && answer == VARIANT_TRUE;
        }
    }
    ::CoUninitialize();
    return connected;
}

uint64_t GetVolumeFreeBytes(const std::wstring& path) {
    ULARGE_INTEGER avail{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(path.c_str(), &avail, &total, &free))
        return 0;
    // The volume's whole free space, which can exceed what a disk quota leaves this user (avail).
    return free.QuadPart;
}

bool ShellOpen(HWND owner, const std::wstring& target) {
    // Not this program's own ShellExecute: it runs elevated, and the verbs
    // it would follow come from the user's own class keys.
    if (user_process::OpenAsShellUser(target))
        return true;
    TellOpenFailed(owner, target);
    return false;
}

// The desktop window is replaced by no owner, because a modal box disables its owner while it is
// open.
void TellOpenFailed(HWND owner, const std::wstring& target) {
    const std::wstring text = L"无法打开：\n" + target + L"\n\n请在浏览器或资源管理器中手动打开。";
    ::MessageBoxW(owner == ::GetDesktopWindow() ? nullptr : owner, text.c_str(), L"提示",
                  MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

bool RelaunchElevated() {
    if (::IsUserAnAdmin())
        return false;
    const std::wstring self = GetExeFilePath();
    ::ShellExecuteW(nullptr, L"runas", self.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return true;
}

// Looks for the group's SID without regard to its attributes, so an administrator's unelevated UAC
// token, which holds the group as deny-only, counts too. IsUserAnAdmin answers false for such a
// token.
bool IsMemberOfAdministrators() {
    handles::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    alignas(TOKEN_GROUPS) BYTE buffer[1024];
    DWORD got = 0;
    if (!::GetTokenInformation(token.get(), TokenGroups, buffer, sizeof buffer, &got))
        return false;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                    0, 0, &admins))
        return false;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
    bool member = false;
    for (DWORD i = 0; i < groups->GroupCount && !member; ++i)
        member = ::EqualSid(groups->Groups[i].Sid, admins);
    ::FreeSid(admins);
    return member;
}

// Claims a named mutex and, when the name already existed, raises the main window; true only if
// that window was found. A second call in the same process also finds the name, through the handle
// kept by the first.
bool ActivateExistingMainWindow(const std::wstring& title) {
    static HANDLE mutex = nullptr;  // kept for the life of the process
    HANDLE m = ::CreateMutexW(nullptr, FALSE, L"QMVelmoraReNew.exe");
    // Must directly follow CreateMutexW, before another call can overwrite the last error.
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (!mutex)
        mutex = m;
    else if (m)
        ::CloseHandle(m);
    if (!existed)
        return false;
    HWND w = ::FindWindowW(L"CMainDlg", title.c_str());
    if (!w)
        return false;
    ::SetForegroundWindow(w);
    ::ShowWindow(w, SW_SHOW);
    ::SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOOWNERZORDER | SWP_NOMOVE | SWP_NOSIZE);
    return true;
}

// Going topmost and back lifts the window over the others without leaving it always on top; a
// window that was topmost before loses that.
int ForceWindowToFront(HWND window) {
    if (!::IsWindow(window))
        return 0;
    if (::IsIconic(window))
        ::SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    ::ShowWindow(window, SW_SHOW);
    ::SetActiveWindow(window);
    ::SetFocus(window);
    ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetForegroundWindow(window);
    return 1;
}

std::wstring GetLocalAppDataPath() {
    return ShellFolder(CSIDL_LOCAL_APPDATA);
}
std::wstring GetMyVideoDir() {
    return ShellFolder(CSIDL_MYVIDEO);
}
void GetDesktopDir(wchar_t* buffer) {
    buffer[0] = L'\0';
    if (!::SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_DESKTOP, FALSE))
        buffer[0] = L'\0';
}

std::wstring GetProductLocalAppDataDir() {
    return GetLocalAppDataPath() + L"\\QMVelmoraReNew\\";
}

bool SetCurrentDirToProductDataDir() {
    return ::SetCurrentDirectoryW(GetProductLocalAppDataDir().c_str()) != FALSE;
}

// The current directory belongs to the whole process, so relative paths used by other threads
// change too.
bool SetCurrentDirToModuleDir() {
    const std::wstring dir = GetExeDirectory().wstring();
    return ::SetCurrentDirectoryW((dir + L"\\").c_str()) != FALSE;
}

}  // namespace win32_helpers
