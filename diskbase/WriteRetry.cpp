#include "diskbase/DiskBase.h"

namespace diskbase {

bool WriteFileWithRetry(HANDLE h, const void* buf, DWORD size, DWORD* written, DWORD attempts) {
    constexpr DWORD kRetryDelaySeconds = 5;
    if (attempts == 0)
        attempts = 1;
    DWORD done = 0;
    if (written)
        *written = 0;

    LARGE_INTEGER zero{}, start{};
    bool haveStart = ::SetFilePointerEx(h, zero, &start, FILE_CURRENT) != FALSE;
    if (!haveStart)
        DiskLog("Warning: Could not read file pointer %s", GetLastErrorText());

    for (DWORD attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1 && !::SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) {
            DiskLog("Could not set file pointer - Aborting");
            break;
        }
        done = 0;
        BOOL ok = ::WriteFile(h, buf, size, &done, nullptr);
        if (written)
            *written = done;
        if (ok && done == size)
            return true;
        if (ok)
            DiskLog("Wrote %d bytes but requested %d", static_cast<int>(done), static_cast<int>(size));
        else
            DiskLog("Write error %s", GetLastErrorText());
        if (!haveStart || attempt == attempts)
            break;
        DiskLog("Retrying in %d seconds...", static_cast<int>(kRetryDelaySeconds));
        ::Sleep(kRetryDelaySeconds * 1000);
    }
    return false;
}

}  // namespace diskbase
