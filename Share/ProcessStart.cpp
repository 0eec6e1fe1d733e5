/*
 * Runs a start callback in a loop and picks retry or return from the last error the callback
 * leaves set.
 */
#include "Share/ProcessStart.h"

#include "log/QMLog.h"

namespace process_start {

bool StartWithRetry(const std::function<bool()>& start) {
    for (int attempt = 1;; ++attempt) {
        if (start())
            return true;
        const DWORD err = ::GetLastError();
        // A third failure returns here, so the warning below is logged at most twice.
        if (err != ERROR_INTERNAL_ERROR || attempt >= kStartAttempts) {
            ::SetLastError(err);
            return false;
        }
        QMLOG_WARN(L"the new process ended before its start-up was done (try {} of {}): starting it again",
                   attempt, kStartAttempts);
    }
}

}  // namespace process_start
