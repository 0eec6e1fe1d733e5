/*
 * Finds image mounts in dism's registry records, discards them, and holds callers back while the
 * start-up clean-up runs. StartStartupSettle sets a flag and runs the given work on a thread once
 * the first window is shown; WaitForStartupSettle blocks until that flag is cleared.
 * DiscardMountsUnder waits in this way, then hands each recorded mount below a folder to
 * DiscardAndRemove and checks the records again.
 */
#include "UI/common/DismMount.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/ProtectedFolder.h"
#include "Share/WinApi.h"
#include "Utility/FileOperations.h"
#include "frame/FirstWindow.h"
#include "log/QMLog.h"

namespace dism_mount {

namespace {

// The tool's exit code; -1 when it could not be run.
int RunDism(const wchar_t* what, const std::wstring& mountDir, const std::function<int()>& run) {
    try {
        const int code = run();
        if (code != 0)
            QMLOG_ERROR(L"{}失败：{} 退出码：{}", what, mountDir, code);
        return code;
    } catch (const std::exception& e) {
        QMLOG_ERROR(L"{}失败：{} 原因：{}", what, mountDir, Utf8ToWide(e.what()));
        return -1;
    }
}

constexpr wchar_t kMountedImages[] = L"SOFTWARE\\Microsoft\\WIMMount\\Mounted Images";

std::wstring WithoutTrailingSlash(std::wstring path) {
    // Stops at three characters so that a drive root keeps its backslash: "C:\mount\" becomes
    // "C:\mount", while "C:\" stays as it is.
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path;
}

bool EqualNoCase(const std::wstring& a, size_t length, const std::wstring& b) {
    // Compares the first length characters of a with the whole of b, so callers check first that a
    // is long enough.
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(length), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// The mount paths of dism's records, as it wrote them.
std::vector<std::wstring> ListedMounts() {
    std::vector<std::wstring> paths;
    handles::UniqueHKey mounts;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMountedImages, 0, KEY_READ | KEY_WOW64_64KEY, mounts.put()) !=
        ERROR_SUCCESS)
        return paths;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // Set again on each pass, because RegEnumKeyExW overwrites it with the length of the name
        // it returned.
        DWORD length = 256;
        const LSTATUS enumerated =
            ::RegEnumKeyExW(mounts.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (enumerated == ERROR_MORE_DATA)
            continue;
        if (enumerated != ERROR_SUCCESS)
            break;
        wchar_t path[MAX_PATH * 2] = {};
        DWORD bytes = sizeof(path) - sizeof(wchar_t);
        if (::RegGetValueW(mounts.get(), name, L"Mount Path", RRF_RT_REG_SZ, nullptr, path, &bytes) ==
            ERROR_SUCCESS)
            paths.push_back(WithoutTrailingSlash(path));
    }
    return paths;
}

}  // namespace

std::vector<std::wstring> MountsUnder(const std::wstring& folder) {
    // The closing backslash keeps neighbours out: "C:\work" matches "C:\work\pe" but not
    // "C:\work2\pe". The folder itself is not matched either.
    const std::wstring prefix = WithoutTrailingSlash(folder) + L"\\";
    std::vector<std::wstring> inside;
    for (const std::wstring& path : ListedMounts())
        if (path.size() > prefix.size() && EqualNoCase(path, prefix.size(), prefix))
            inside.push_back(path);
    return inside;
}

bool IsMounted(const std::wstring& mountDir) {
    const std::wstring wanted = WithoutTrailingSlash(mountDir);
    for (const std::wstring& path : ListedMounts())
        if (path.size() == wanted.size() && EqualNoCase(path, path.size(), wanted))
            return true;
    return false;
}

namespace {

std::mutex g_settleLock;
std::condition_variable g_settleEnded;
bool g_settling = false;

}  // namespace

void BeginStartupSettle() {
    std::lock_guard<std::mutex> hold(g_settleLock);
    g_settling = true;
}

void EndStartupSettle() {
    {
        std::lock_guard<std::mutex> hold(g_settleLock);
        g_settling = false;
    }
    g_settleEnded.notify_all();
}

void WaitForStartupSettle() {
    std::unique_lock<std::mutex> hold(g_settleLock);
    if (g_settling)
        QMLOG_INFO(L"等待启动时的挂载清理结束");
    // Returns at once when no clean-up is running; the predicate also guards against spurious
    // wake-ups.
    g_settleEnded.wait(hold, [] { return !g_settling; });
}

namespace {

std::thread g_settleThread;

}  // namespace

void StartStartupSettle(std::function<void()> settle) {
    // Set before the thread exists, so a caller that waits right after this function returns
    // cannot slip past the clean-up.
    BeginStartupSettle();
    g_settleThread = std::thread([settle = std::move(settle)] {
        first_window::WaitShown();
        // An exception leaving the thread would end the program, and one that skipped
        // EndStartupSettle would leave waiters blocked for good.
        try {
            settle();
        } catch (...) {
            QMLOG_ERROR(L"启动时的挂载清理发生异常");
        }
        EndStartupSettle();
    });
}

void JoinStartupSettle() {
    // A std::thread that is still joinable when destroyed terminates the program, so this has to
    // run before exit. It does nothing if no thread was started.
    if (g_settleThread.joinable())
        g_settleThread.join();
}

bool DiscardMountsUnder(const std::wstring& folder) {
    // The work given to StartStartupSettle must not call this function: the flag is cleared only
    // after that work returns, so it would wait for itself.
    WaitForStartupSettle();
    bool clean = true;
    for (const std::wstring& mount : MountsUnder(folder)) {
        QMLOG_INFO(L"清理上次遗留的挂载：{}", mount);
        DiscardAndRemove(mount);
        // The records decide, not the result of DiscardAndRemove, which is also true when merely
        // the folder is gone.
        if (IsMounted(mount)) {
            QMLOG_ERROR(L"上次遗留的挂载：{} 未能卸载", mount);
            clean = false;
        }
    }
    return clean;
}

bool DiscardAndRemove(const std::wstring& mountDir, const ImageProgress& progress) {
    const std::string folder = WideToAnsi(mountDir);
    auto discard = [&] { return Dism::UnmountImage(folder, false, progress); };
    QMLOG_INFO(L"放弃挂载的PE：{}", mountDir);
    bool discarded = RunDism(L"卸载PE", mountDir, discard) == 0;
    if (!discarded) {
        QMLOG_INFO(L"清理失效的挂载：{}", mountDir);
        // Its exit code is not used; the second discard decides whether the clean-up helped.
        RunDism(L"清理挂载点", mountDir, [&] { return Dism::CleanupMountpoints(); });
        discarded = RunDism(L"卸载PE", mountDir, discard) == 0;
    }
    if (!Utility::DirectoryExistsNoRedirect(mountDir))
        return true;
    if (discarded) {
        // Removed entry by entry, a link inside removed as the link it is,
        // never walked through.
        if (!protected_folder::RemoveTree(mountDir).complete) {
            QMLOG_ERROR(L"删除挂载目录：{} 失败", mountDir);
            // Still true: the image is unmounted, and only the folder's remains are left behind.
            return true;
        }
        QMLOG_INFO(L"已删除挂载目录：{}", mountDir);
        return true;
    }
    // Perhaps still mounted: only an empty folder goes.
    if (!::RemoveDirectoryW(mountDir.c_str())) {
        QMLOG_ERROR(L"挂载目录：{} 未能卸载，保留不删，错误码：{}", mountDir, ::GetLastError());
        return false;
    }
    QMLOG_INFO(L"已删除挂载目录：{}", mountDir);
    return true;
}

}  // namespace dism_mount
