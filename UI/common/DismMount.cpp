#include "UI/common/DismMount.h"

#include <exception>
#include <functional>

#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "Utility/FileOperations.h"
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

}  // namespace

bool DiscardAndRemove(const std::wstring& mountDir, const ImageProgress& progress) {
    const std::string folder = WideToAnsi(mountDir);
    auto discard = [&] { return Dism::UnmountImage(folder, false, progress); };
    QMLOG_INFO(L"放弃挂载的PE：{}", mountDir);
    bool discarded = RunDism(L"卸载PE", mountDir, discard) == 0;
    if (!discarded) {
        QMLOG_INFO(L"清理失效的挂载：{}", mountDir);
        RunDism(L"清理挂载点", mountDir, [&] { return Dism::CleanupMountpoints(); });
        discarded = RunDism(L"卸载PE", mountDir, discard) == 0;
    }
    if (!Utility::DirectoryExistsNoRedirect(mountDir))
        return true;
    if (discarded) {
        if (const int code = Utility::DeletePathShell(mountDir)) {
            QMLOG_ERROR(L"删除挂载目录：{} 失败，错误码：{}", mountDir, code);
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
