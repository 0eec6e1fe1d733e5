#pragma once
// The single-instance guard: a named mutex plus the class and title of the
// running instance's main window. A process that finds the mutex already
// created brings the running instance's window to the front and gives up; a
// second instance started for the desktop coupon also hands that request over
// with WM_COPYDATA.
#include <cstdint>
#include <string>

#include "Share/Handles.h"
#include "Share/WinApi.h"

// The names the program's start-up gives the guard.
inline constexpr wchar_t kSingleExeMutexName[] = L"MUTEX_QMVELMORARENEW";
inline constexpr wchar_t kSingleExeWindowClass[] = L"MainClsQMDuvEzOdu";
inline constexpr wchar_t kSingleExeWindowTitle[] = L"Velmora一键重装";
inline constexpr int32_t kSingleExeStartupWaitMs = 3000;

class CSingleExe {
public:
    CSingleExe();
    CSingleExe(const std::wstring& mutexName, const std::wstring& windowClass,
               const std::wstring& windowTitle);
    CSingleExe(const CSingleExe&) = delete;
    CSingleExe& operator=(const CSingleExe&) = delete;
    virtual ~CSingleExe();

    // True when this process now holds a newly created mutex. When another instance
    // holds it (the mutex exists, or exists beyond this process's access: another
    // session or elevation) the running instance's window is brought to the front
    // (when enabled) and the answer is false. Any other failure to create the mutex
    // is logged and the process goes on as the first instance.
    virtual bool IsFirstInstance();
    // Closes the held mutex handle; always true.
    virtual bool Release();
    // No caller in the program: kept as a named interface.
    virtual bool Uninit();
    // Empties the mutex name and window class, drops the handle, activation on, wait 120000 ms.
    virtual void Reset();
    virtual void DoRelease();

    // Waits for the running instance's window and brings it to the front.
    void ActivateExisting();

    void SetMutexName(const std::wstring& name) { mutexName_ = name; }
    void SetWindowClass(const std::wstring& cls) { windowClass_ = cls; }
    void SetWindowTitle(const std::wstring& title) { windowTitle_ = title; }
    void SetWaitTime(int32_t ms) { waitMs_ = ms; }
    void SetActivateExisting(bool on) { activateExisting_ = on; }
    const std::wstring& GetMutexName() const { return mutexName_; }
    const std::wstring& GetWindowClass() const { return windowClass_; }
    std::wstring GetWindowTitle() const { return windowTitle_; }
    int32_t GetWaitTime() const { return waitMs_; }
    bool IsActivateExisting() const { return activateExisting_; }
    HANDLE GetMutexHandle() const { return mutex_.get(); }

private:
    std::wstring mutexName_;
    std::wstring windowClass_;
    std::wstring windowTitle_;
    handles::UniqueHandle mutex_;
    bool activateExisting_ = true;
    int32_t waitMs_ = 120000;
};

// True when the command line carries "/action" (any letter case) with the
// value "deskcoupon" (exact; surrounding quotes removed): the program was
// started for the desktop coupon.
bool IsDeskCouponAction(const std::wstring& commandLine);
// The same over the process's full command line.
bool IsDeskCouponAction();

// Sends the running instance's window the hand-over record asking for the desktop
// coupon (command 20004). The reply is not used.
void ActivateRunningInstance(HWND window);
