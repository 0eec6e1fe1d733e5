/*
 * Repeats failed disk writes with a pause in between. RetryWrite owns the counting and waiting,
 * and the callback decides through its WriteTry result whether another try makes sense.
 * WriteFileWithRetry supplies a callback that rewinds the handle and writes the whole block again.
 */
#include "diskbase/DiskBase.h"
#include "diskbase/DiskIo.h"

namespace diskbase {

namespace {
constexpr DWORD kRetryDelaySeconds = 5;
}  // namespace

bool RetryWrite(DWORD attempts, bool announce, const std::function<WriteTry(DWORD attempt)>& tryOnce) {
    if (attempts == 0)
        attempts = 1;
    for (DWORD attempt = 1; attempt <= attempts; ++attempt) {
        // The pause comes before a retry, never after the last failure: three failed tries wait
        // twice, 10 seconds in all.
        if (attempt > 1) {
            if (announce)
                DiskLog("Retrying in %d seconds...", static_cast<int>(kRetryDelaySeconds));
            Clock().Sleep(kRetryDelaySeconds * 1000);
        }
        switch (tryOnce(attempt)) {
            case WriteTry::Done:
                return true;
            case WriteTry::Abort:
                return false;
            case WriteTry::Failed:
                break;
        }
    }
    return false;
}

bool WriteFileWithRetry(HANDLE h, const void* buf, DWORD size, DWORD* written, DWORD attempts) {
    IDeviceIo& io = Devices();
    if (written)
        *written = 0;
    LARGE_INTEGER zero{}, start{};
    // Moving by zero from the current position only reads the pointer.
    const bool haveStart = io.SetFilePointerEx(h, zero, &start, FILE_CURRENT) != FALSE;
    if (!haveStart)
        DiskLog("Warning: Could not read file pointer %s", GetLastErrorText());
    // Repeats RetryWrite's rule that 0 counts as 1, because that function adjusts only its own
    // copy.
    const DWORD last = attempts == 0 ? 1 : attempts;

    return RetryWrite(attempts, true, [&](DWORD attempt) {
        // A partial write has already moved the pointer: after 100 bytes from 512 it stands at
        // 612, and a retry from there would shift the data.
        if (attempt > 1 && !io.SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) {
            DiskLog("Could not set file pointer - Aborting");
            return WriteTry::Abort;
        }
        DWORD done = 0;
        const BOOL ok = io.WriteFile(h, buf, size, &done);
        if (written)
            *written = done;
        if (ok && done == size)
            return WriteTry::Done;
        if (ok)
            DiskLog("Wrote %d bytes but requested %d", static_cast<int>(done), static_cast<int>(size));
        else
            DiskLog("Write error %s", GetLastErrorText());
        // Without the starting position a retry would write somewhere else.
        return haveStart && attempt < last ? WriteTry::Failed : WriteTry::Abort;
    });
}

}  // namespace diskbase
