#pragma once
// Starting a helper process from a test. Under a busy Wine a start now and
// then fails with ERROR_INTERNAL_ERROR because the new process ended before
// its start-up was done (nothing of it ran); the tests' own starts take the
// same retry as the program's tool runners, so such a start is not a failed
// test. The arguments are CreateProcessW's, without the security attributes.
#include <windows.h>

#include "Share/ProcessStart.h"

namespace testsupport {

inline BOOL StartProcess(const wchar_t* application, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                         void* environment, const wchar_t* currentDirectory, STARTUPINFOW* startup,
                         PROCESS_INFORMATION* process) {
    return process_start::StartWithRetry([&] {
        return ::CreateProcessW(application, commandLine, nullptr, nullptr, inheritHandles, flags,
                                environment, currentDirectory, startup, process) != FALSE;
    })
               ? TRUE
               : FALSE;
}

// The same start under a primary token of the test's choosing.
inline BOOL StartProcessAsUser(HANDLE token, const wchar_t* application, wchar_t* commandLine,
                               BOOL inheritHandles, DWORD flags, void* environment,
                               const wchar_t* currentDirectory, STARTUPINFOW* startup,
                               PROCESS_INFORMATION* process) {
    return process_start::StartWithRetry([&] {
        return ::CreateProcessAsUserW(token, application, commandLine, nullptr, nullptr, inheritHandles,
                                      flags, environment, currentDirectory, startup, process) != FALSE;
    })
               ? TRUE
               : FALSE;
}

}  // namespace testsupport
