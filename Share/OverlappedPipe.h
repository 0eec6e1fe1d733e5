#pragma once
// One-way named pipe whose ends can be opened for overlapped I/O, so a child's
// output can be read with completion routines (anonymous pipes cannot).
#include "Share/WinApi.h"

namespace command_interaction {

// Makes "\\.\Pipe\RemoteExeAnon.<pid>.<serial>" (both eight lower-case hex digits;
// the serial counts up from 1 per process) with one instance, byte mode and
// `size` bytes of buffer each way (0 means 4096). The read end is the server end
// (inbound), the write end the client end. Each flag word may hold nothing but
// FILE_FLAG_OVERLAPPED; anything else fails with ERROR_INVALID_PARAMETER. On
// failure nothing stays open and the Win32 error is the thread's last error.
bool CreateOverlappedPipe(HANDLE* readEnd, HANDLE* writeEnd, SECURITY_ATTRIBUTES* security, DWORD size,
                          DWORD readFlags, DWORD writeFlags);

}  // namespace command_interaction
