/*
 * Fills the pipe's records, names the pipe and bounds two kinds of waiting: for an overlapped
 * write to finish, and for handles while the thread still answers messages sent to it.
 */
#include "uishare/HookPipe.h"

#include "Share/Handles.h"

HookPipeRecord HookPipeRecord::Make(uint32_t type, int32_t result, HWND hwnd, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
    HookPipeRecord r;
    r.type = type;
    r.result = result;
    // Through uintptr_t, so a 32-bit handle is zero-extended, not sign-extended.
    r.hwnd = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd));
    r.message = message;
    r.wParam = static_cast<uint64_t>(wParam);
    r.lParam = static_cast<uint64_t>(lParam);
    return r;
}

std::wstring HookPipeName(DWORD processId) {
    return L"\\\\.\\pipe\\" + std::to_wstring(processId) + L"_hookpipe";
}

bool OverlappedWrite(HANDLE pipe, const HookPipeRecord& record, DWORD ms) {
    if (pipe == INVALID_HANDLE_VALUE || pipe == nullptr)
        return false;
    handles::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        return false;
    HookPipeRecord buffer = record;
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    DWORD written = 0;
    // Even a write that completes at once reports its byte count through the OVERLAPPED.
    if (::WriteFile(pipe, &buffer, sizeof buffer, nullptr, &ov)) {
        if (!::GetOverlappedResult(pipe, &ov, &written, FALSE))
            return false;
        return written == sizeof buffer;
    }
    if (::GetLastError() != ERROR_IO_PENDING)
        return false;
    if (::WaitForSingleObject(event.get(), ms) != WAIT_OBJECT_0) {
        // The system still owns the buffer and the OVERLAPPED until the
        // cancelled write has finished.
        ::CancelIoEx(pipe, &ov);
        ::GetOverlappedResult(pipe, &ov, &written, TRUE);
        return false;
    }
    if (!::GetOverlappedResult(pipe, &ov, &written, FALSE))
        return false;
    return written == sizeof buffer;
}

int WaitServingSentMessages(const HANDLE* handles, DWORD count, DWORD ms) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        // Each round waits only for what is left: with ms 2000 and 1500 gone, 500. Past the end it
        // is 0, as the unsigned difference would wrap.
        const DWORD left = now >= end ? 0 : static_cast<DWORD>(end - now);
        const DWORD r = ::MsgWaitForMultipleObjectsEx(count, handles, left, QS_SENDMESSAGE, 0);
        if (r < WAIT_OBJECT_0 + count)
            return static_cast<int>(r - WAIT_OBJECT_0);
        // With two handles, 0 and 1 name a handle and 2 means a sent message is waiting.
        if (r != WAIT_OBJECT_0 + count)
            return -1;  // time-out or failure
        // The peek itself runs the window procedures for pending sent messages; its result is not
        // needed.
        MSG m;
        ::PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}
