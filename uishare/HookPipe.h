#pragma once
// The hook pipe between a client that watches a window of another process and
// the server in that process: the one record it carries (both ways), the
// pipe's name and the bounded overlapped write both ends use.
#include <cstdint>
#include <string>

#include "Share/WinApi.h"

#pragma pack(push, 1)
struct HookPipeRecord {
    static constexpr uint32_t kHook = 0;    // hook request, or its reply
    static constexpr uint32_t kNotify = 1;  // a message the window received
    static constexpr uint32_t kUnhook = 2;  // unhook request, or its reply

    uint32_t type = 0;
    int32_t result = 0;  // the server's hook result in a hook reply; 0 otherwise
    uint64_t hwnd = 0;   // zero-extended window handle
    uint32_t message = 0;
    uint64_t wParam = 0;
    uint64_t lParam = 0;

    static HookPipeRecord Make(uint32_t type, int32_t result, HWND hwnd, UINT message = 0, WPARAM wParam = 0,
                               LPARAM lParam = 0);
    HWND Window() const { return reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd)); }
    bool operator==(const HookPipeRecord&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(HookPipeRecord) == 36, "the hook pipe carries 36-byte records");

// "\\.\pipe\<decimal process id>_hookpipe": the pipe of the process that owns the window.
std::wstring HookPipeName(DWORD processId);

// Write limit of one record, at both ends of the pipe.
inline constexpr DWORD kHookWriteWaitMs = 2000;

// Writes one record with an overlapped write that may take `ms` milliseconds;
// a write still pending then is cancelled (and waited for). True only when all
// 36 bytes were written.
bool OverlappedWrite(HANDLE pipe, const HookPipeRecord& record, DWORD ms);

// Waits up to `ms` for one of the handles while serving messages sent to this
// thread by other threads (posted messages stay queued). Answers the index of
// the signalled handle, or -1 on time-out or failure.
int WaitServingSentMessages(const HANDLE* handles, DWORD count, DWORD ms);
