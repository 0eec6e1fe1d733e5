/*
 * Renames a finished file onto its final path and repeats the rename while another handle blocks
 * it. A failed try leads through the error test, the test hook and a pause, which is cut into
 * slices so that a stop request is noticed soon. The stop function is first asked after a failure,
 * so one move is tried even when it already answers true.
 */
#include "net/MoveIntoPlace.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "log/QMLog.h"

namespace verified_download {

namespace {

constexpr DWORD kFirstPauseMs = 50;
constexpr DWORD kLongestPauseMs = 1000;
// The pauses together; the move gives up after the try that follows them.
constexpr DWORD kAllPausesMs = 5000;
constexpr DWORD kSliceMs = 50;

std::mutex g_hookLock;
std::shared_ptr<const MoveRetryHook> g_hook;

// The caller gets a share of the hook and runs it without the lock, so the hook may be replaced,
// even by itself, while it runs.
std::shared_ptr<const MoveRetryHook> CurrentHook() {
    std::lock_guard<std::mutex> lock(g_hookLock);
    return g_hook;
}

// What another program's open handle answers, on Windows and under Wine.
bool HeldByOthers(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

bool Stopped(const std::function<bool()>& stop) {
    return stop && stop();
}

// False when `stop` ended the pause.
bool Pause(DWORD milliseconds, const std::function<bool()>& stop) {
    for (DWORD slept = 0; slept < milliseconds; slept += kSliceMs) {
        if (Stopped(stop))
            return false;
        ::Sleep(std::min(kSliceMs, milliseconds - slept));
    }
    return !Stopped(stop);
}

}  // namespace

DWORD MoveIntoPlace(const std::wstring& part, const std::wstring& path, const std::wstring& logTag,
                    const std::function<bool()>& stop) {
    DWORD pause = kFirstPauseMs;
    DWORD paused = 0;
    for (int tries = 1;; ++tries) {
        if (::MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            if (tries > 1)
                QMLOG_INFO(L"{} {} 第{}次移到：{}", logTag, part, tries, path);
            return ERROR_SUCCESS;
        }
        // Read at once, as the calls below could change it.
        const DWORD error = ::GetLastError();
        if (!HeldByOthers(error) || paused >= kAllPausesMs) {
            QMLOG_ERROR(L"{} 无法将下载的文件：{} 移到：{} 错误码：{} 尝试：{}次，已校验的文件保留待下次使用",
                        logTag, part, path, error, tries);
            return error;
        }
        if (tries == 1)
            QMLOG_WARN(L"{} 文件：{} 或 {} 正被占用，错误码：{}，稍后重试", logTag, part, path, error);
        if (const std::shared_ptr<const MoveRetryHook> hook = CurrentHook())
            (*hook)(error);
        if (!Pause(pause, stop)) {
            QMLOG_INFO(L"{} 文件：{} 未移到：{}，已取消，已校验的文件保留", logTag, part, path);
            return ERROR_CANCELLED;
        }
        paused += pause;
        // The pauses run 50, 100, 200, 400, 800 and then 1000 ms four times; after these nine the
        // sum is 5550, past the 5000, so a tenth failure is the last.
        pause = std::min(pause * 2, kLongestPauseMs);
    }
}

void SetMoveRetryHook(MoveRetryHook hook) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_hook = hook ? std::make_shared<const MoveRetryHook>(std::move(hook)) : nullptr;
}

}  // namespace verified_download
