#include "Share/OverlappedPipe.h"

#include <atomic>

#include "Share/Handles.h"
#include "log/QMLog.h"

namespace command_interaction {

namespace {
std::atomic<LONG> g_pipeSerial{0};
}

bool CreateOverlappedPipe(HANDLE* readEnd, HANDLE* writeEnd, SECURITY_ATTRIBUTES* security, DWORD size,
                          DWORD readFlags, DWORD writeFlags) {
    if ((readFlags & ~DWORD(FILE_FLAG_OVERLAPPED)) != 0 || (writeFlags & ~DWORD(FILE_FLAG_OVERLAPPED)) != 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (size == 0)
        size = 4096;

    // The name holds the process id and a counter. Process ids are reused, and a
    // pipe of an ended process lives on while a grandchild still holds it, so a
    // name that is taken is skipped: the first-instance flag makes sure the read
    // end is always a pipe of our own.
    wchar_t name[64];
    HANDLE read = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 64 && read == INVALID_HANDLE_VALUE; ++attempt) {
        ::wsprintfW(name, L"\\\\.\\Pipe\\RemoteExeAnon.%08x.%08x", ::GetCurrentProcessId(),
                    static_cast<unsigned>(++g_pipeSerial));
        read = ::CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | readFlags,
                                  PIPE_TYPE_BYTE | PIPE_WAIT, 1, size, size, 0, security);
        if (read == INVALID_HANDLE_VALUE) {
            const DWORD err = ::GetLastError();
            if (err != ERROR_ACCESS_DENIED && err != ERROR_PIPE_BUSY)
                break;
        }
    }
    if (read == INVALID_HANDLE_VALUE) {
        QMLOG_ERROR(L"CreateNamedPipeW failed, error: {}", ::GetLastError());
        return false;
    }
    handles::UniqueHandle readOwner(read);
    HANDLE write = ::CreateFileW(name, GENERIC_WRITE, 0, security, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | writeFlags, nullptr);
    if (write == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        QMLOG_ERROR(L"CreateFileW on the pipe failed, error: {}", err);
        readOwner.reset();
        ::SetLastError(err);
        return false;
    }
    *readEnd = readOwner.release();
    *writeEnd = write;
    return true;
}

}  // namespace command_interaction
