/*
 * Holds one named pipe instance from creation to close. Create replaces an earlier pipe,
 * WaitConnect waits a limited time for a client, and Close ends both. The two members share one
 * handle: connected_ is a copy of listening_ set once a client is there, so only listening_ is
 * closed.
 */
#include "Share/NamedPipeServer.h"

#include "Share/Handles.h"
#include "log/QMLog.h"

void CNamedPipeServer::Create(const wchar_t* name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                              DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeout,
                              SECURITY_ATTRIBUTES* security) {
    Close();
    listening_ = ::CreateNamedPipeW(name, openMode, pipeMode, maxInstances, outBufferSize, inBufferSize,
                                    defaultTimeout, security);
    if (listening_ == INVALID_HANDLE_VALUE)
        QMLOG_ERROR(L"CreateNamedPipeW failed, error: {}", ::GetLastError());
}

HANDLE CNamedPipeServer::WaitConnect(DWORD ms) {
    // Without a pipe this answers INVALID_HANDLE_VALUE; with a client already connected it answers
    // the handle at once.
    if (listening_ == INVALID_HANDLE_VALUE || connected_ != INVALID_HANDLE_VALUE)
        return connected_;
    // Overlapped ConnectNamedPipe requires a manual-reset event.
    handles::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        return connected_;
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    bool connected = false;
    if (::ConnectNamedPipe(listening_, &ov)) {
        connected = true;
    } else {
        switch (::GetLastError()) {
            // The client arrived between Create and this call, so no operation is pending.
            case ERROR_PIPE_CONNECTED:
                connected = true;
                break;
            case ERROR_IO_PENDING: {
                connected = ::WaitForSingleObject(event.get(), ms) == WAIT_OBJECT_0;
                if (!connected)
                    ::CancelIoEx(listening_, &ov);
                // Let the operation end before the OVERLAPPED goes away.
                DWORD n = 0;
                // This result overrides the wait's: a client that connects just before the cancel
                // takes effect still counts.
                connected = ::GetOverlappedResult(listening_, &ov, &n, TRUE) != FALSE;
                break;
            }
            default:
                break;
        }
    }
    if (connected)
        connected_ = listening_;
    return connected_;
}

void CNamedPipeServer::Close() {
    if (listening_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(listening_);
    listening_ = INVALID_HANDLE_VALUE;
    connected_ = INVALID_HANDLE_VALUE;
}
