#include "Share/OverlappedPipe.h"

#include <atomic>

#include "frame/log/QMLog.h"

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
    if (size == 0) size = 4096;

    wchar_t name[64];
    ::wsprintfW(name, L"\\\\.\\Pipe\\RemoteExeAnon.%08x.%08x", ::GetCurrentProcessId(),
                static_cast<unsigned>(++g_pipeSerial));

    HANDLE read = ::CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | readFlags, PIPE_TYPE_BYTE | PIPE_WAIT, 1, size,
                                     size, 0, security);
    if (read == INVALID_HANDLE_VALUE) {
        QMLOG_ERROR(L"CreateNamedPipeW failed, error: {}", ::GetLastError());
        return false;
    }
    HANDLE write = ::CreateFileW(name, GENERIC_WRITE, 0, security, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | writeFlags,
                                 nullptr);
    if (write == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        QMLOG_ERROR(L"CreateFileW on the pipe failed, error: {}", err);
        ::CloseHandle(read);
        ::SetLastError(err);
        return false;
    }
    *readEnd = read;
    *writeEnd = write;
    return true;
}

}  // namespace command_interaction
