#pragma once
// Shared pieces of the hook tests: a window of this thread whose procedure
// records what reaches it, the helper process that owns a window of another
// process, and a thread-safe record of handler calls.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Share/Handles.h"
#include "Share/WinApi.h"
#include "tests/support/TestSupport.h"
#include "tests/support/StartProcess.h"

namespace hooktest {

inline constexpr UINT kQueryOwnProc = WM_APP + 1;  // the helper's window: 1 with its own procedure
inline constexpr UINT kStopServer = WM_APP + 2;    // the helper stops its server; answers extra threads
inline constexpr UINT kLendPipe = WM_APP + 3;      // "lend": a new instance of the helper's hook pipe

// One call of a handler or window procedure.
struct Call {
    char who;  // 'b' before-handler, 'w' window procedure, 'a' after-handler (or a tag of the test)
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
    bool operator==(const Call&) const = default;
};

class CallLog {
public:
    void Add(char who, HWND h, UINT m, WPARAM w, LPARAM l) {
        std::lock_guard<std::mutex> lock(lock_);
        calls_.push_back({who, h, m, w, l, ::GetCurrentThreadId()});
    }
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(lock_);
        return calls_;
    }
    size_t Count(UINT message) {
        std::lock_guard<std::mutex> lock(lock_);
        size_t n = 0;
        for (const Call& c : calls_)
            n += c.message == message;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(lock_);
        calls_.clear();
    }

private:
    std::mutex lock_;
    std::vector<Call> calls_;
};

// A plain window of this thread; its procedure logs 'w' calls of messages
// from WM_APP up and answers 42 for them.
class TestWindow {
public:
    explicit TestWindow(CallLog* log) {
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &TestWindow::Proc;
            wc.hInstance = ::GetModuleHandleW(nullptr);
            wc.lpszClassName = L"VelmoraHookTestWindow";
            return ::RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        hwnd_ = ::CreateWindowExW(0, L"VelmoraHookTestWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(log));
    }
    ~TestWindow() { ::DestroyWindow(hwnd_); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND hwnd() const { return hwnd_; }
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m >= WM_APP) {
            if (auto* log = reinterpret_cast<CallLog*>(::GetWindowLongPtrW(h, GWLP_USERDATA)))
                log->Add('w', h, m, w, l);
            return 42;
        }
        return ::DefWindowProcW(h, m, w, l);
    }

private:
    HWND hwnd_ = nullptr;
};

// The helper program with its window; ended (closed, or killed) on destruction.
class HookHelperProcess {
public:
    explicit HookHelperProcess(const std::wstring& mode) : title_(testsupport::UniqueName(L"hookhelper")) {
        const std::wstring exe = (testsupport::ExeDir() / L"hook_helper.exe").wstring();
        std::wstring cmd = L"\"" + exe + L"\" " + mode + L" " + title_;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!testsupport::StartProcess(exe.c_str(), cmd.data(), FALSE, 0, nullptr, nullptr, &si, &pi)) {
            ADD_FAILURE() << "CreateProcessW failed " << ::GetLastError();
            return;
        }
        process_.reset(pi.hProcess);
        ::CloseHandle(pi.hThread);
        pid_ = pi.dwProcessId;
        const ULONGLONG end = ::GetTickCount64() + 30000;
        while (!(hwnd_ = ::FindWindowW(L"VelmoraHookHelper", title_.c_str())) && ::GetTickCount64() < end)
            ::Sleep(20);
        if (!hwnd_)
            ADD_FAILURE() << "the helper's window did not appear";
    }
    ~HookHelperProcess() {
        if (!process_)
            return;
        if (::IsWindow(hwnd_))
            ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        if (::WaitForSingleObject(process_.get(), 5000) != WAIT_OBJECT_0)
            Kill();
    }
    HookHelperProcess(const HookHelperProcess&) = delete;
    HookHelperProcess& operator=(const HookHelperProcess&) = delete;

    // In mode "lend": a new server end of the helper's own hook pipe, moved
    // into this process; the helper stays its server process. Null on failure.
    HANDLE LendPipe() const {
        DWORD_PTR value = 0;
        if (!::SendMessageTimeoutW(hwnd_, kLendPipe, 0, 0, SMTO_NORMAL, 10000, &value) || !value ||
            value == reinterpret_cast<DWORD_PTR>(INVALID_HANDLE_VALUE))
            return nullptr;
        HANDLE mine = nullptr;
        if (!::DuplicateHandle(process_.get(), reinterpret_cast<HANDLE>(value), ::GetCurrentProcess(), &mine,
                               0, FALSE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE))
            return nullptr;
        return mine;
    }
    void Kill() {
        ::TerminateProcess(process_.get(), 9);
        ::WaitForSingleObject(process_.get(), 5000);
    }
    HWND hwnd() const { return hwnd_; }
    // Mode "serve2": the second window, titled "<title>_2".
    HWND SecondWindow() const { return ::FindWindowW(L"VelmoraHookHelper", (title_ + L"_2").c_str()); }
    DWORD pid() const { return pid_; }
    const std::wstring& title() const { return title_; }
    HANDLE process() const { return process_.get(); }

private:
    std::wstring title_;
    handles::UniqueHandle process_;
    DWORD pid_ = 0;
    HWND hwnd_ = nullptr;
};

}  // namespace hooktest
