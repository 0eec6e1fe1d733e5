#pragma once
// Owner of the server end of a named pipe.
#include "Share/WinApi.h"

class CNamedPipeServer {
public:
    CNamedPipeServer() = default;
    ~CNamedPipeServer() { Close(); }
    CNamedPipeServer(const CNamedPipeServer&) = delete;
    CNamedPipeServer& operator=(const CNamedPipeServer&) = delete;

    // CreateNamedPipeW with these values; on failure the handle stays
    // INVALID_HANDLE_VALUE (writes to it then fail, and callers ignore that).
    void Create(const wchar_t* name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                DWORD inBufferSize, DWORD defaultTimeout, SECURITY_ATTRIBUTES* security);
    // The pipe handle, used for all reads and writes.
    HANDLE Handle() const { return listening_; }
    // For a pipe opened with FILE_FLAG_OVERLAPPED: waits up to ms for a client
    // and answers the pipe handle once one is connected, else INVALID_HANDLE_VALUE.
    // No caller in the program: kept as a named interface.
    HANDLE WaitConnect(DWORD ms);
    void Close();

private:
    HANDLE listening_ = INVALID_HANDLE_VALUE;
    HANDLE connected_ = INVALID_HANDLE_VALUE;
};
